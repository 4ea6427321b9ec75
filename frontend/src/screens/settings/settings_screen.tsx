// The settings screen: appearance, updates, local data and about. Everything shown is asked
// of the back-end each time the screen opens; leaving the screen discards it.
import { useEffect, useState } from 'preact/hooks';
import * as api from '../../api';
import { alertDialog } from '../../lib/dialogs';
import { errorText } from '../../lib/errors';
import { platformName } from '../../lib/platform';
import { formatDate } from '../../lib/format';
import type { ThemeMode, UpdateInfo } from '../../shell/contract';
import {
  builtInSupportEmail,
  privacyPolicyURL,
  refundPolicyURL,
  storeProductPageURL,
  storeReviewURL,
  termsURL,
} from './vendor';
import './settings.css';

const themeButtons: { mode: ThemeMode; label: string }[] = [
  { mode: 'dark', label: '🌙 Dark' },
  { mode: 'light', label: '☀️ Light' },
  { mode: 'system', label: '🖥️ System' },
];

function themeTooltip(mode: ThemeMode): string {
  return mode === 'system' ? "Follow this PC's light/dark setting" : 'Always use ' + mode + ' mode';
}

/** Opens an address in the default browser; not awaited, and a refusal is not shown. */
function openLink(url: string) {
  return (event: Event) => {
    event.preventDefault();
    api.App.OpenInBrowser(url).catch(() => {});
  };
}

interface Loaded {
  portable: boolean;
  storeEdition: boolean;
  dataDir: string;
  supportEmail: string;
  version: string;
}

/** The screen's facts, one call after the other; a failure ends loading with what came so far. */
async function loadSettings(update: (part: Partial<Loaded>) => void, latest: (info: UpdateInfo) => void) {
  try {
    update({ portable: await api.App.IsPortable() });
    update({ storeEdition: await api.App.IsStoreEdition() });
    update({ dataDir: await api.App.DataDir() });
    update({ supportEmail: await api.Config.SupportEmail() });
    try {
      update({ version: await api.App.AppVersion() });
    } catch {
      // The version is only decoration here.
    }
    const info = await api.Update.Latest();
    if (info) latest(info);
  } catch {
    // What was loaded so far is shown.
  }
}

export function SettingsScreen({
  themeMode,
  onThemeMode,
}: {
  themeMode: ThemeMode;
  onThemeMode(mode: ThemeMode): void;
}) {
  const [facts, setFacts] = useState<Loaded>({
    portable: false,
    storeEdition: false,
    dataDir: '',
    supportEmail: '',
    version: '',
  });
  const [latest, setLatest] = useState<UpdateInfo | null>(null);
  const [checking, setChecking] = useState(false);

  useEffect(() => {
    let live = true;
    loadSettings(
      (part) => live && setFacts((current) => ({ ...current, ...part })),
      (info) => live && setLatest(info),
    );
    return () => {
      live = false;
    };
  }, []);

  // The shell stores and applies the mode (it also owns the sidebar's theme button).
  const pickTheme = (mode: ThemeMode) => onThemeMode(mode);

  const checkNow = async () => {
    setChecking(true);
    try {
      const info = await api.Update.CheckNow();
      setLatest(info ?? null);
      if (info && !info.has_update) {
        const shown = info.current_ver || facts.version || 'this version';
        await alertDialog('Up to date', "You're up to date — Corvalith " + shown + ' is the latest.');
      }
    } catch (error) {
      // The library's text names addresses and codes: useful, but not as the message.
      await alertDialog('Update check failed', updateFailure, 'OK', errorText(error));
    } finally {
      setChecking(false);
    }
  };

  const supportEmail = facts.supportEmail || builtInSupportEmail;

  return (
    <section class="settings">
      <header class="page-head">
        <div>
          <h1>Settings &amp; Privacy</h1>
          <p>Everything Corvalith stores on this PC, and every choice you have.</p>
        </div>
      </header>

      <div class="card settings-card">
        <h2>Appearance</h2>
        <p>Choose how Corvalith looks. Your pick is remembered on this PC.</p>
        <div class="segmented" role="group" aria-label="Color theme">
          {themeButtons.map(({ mode, label }) => (
            <button
              type="button"
              class={mode === themeMode ? 'segmented__button active' : 'segmented__button'}
              aria-pressed={mode === themeMode}
              title={themeTooltip(mode)}
              onClick={() => pickTheme(mode)}
            >
              {label}
            </button>
          ))}
        </div>
      </div>

      <div class="card settings-card">
        <h2>Updates</h2>
        {facts.storeEdition ? (
          <>
            <p>
              This copy of Corvalith came from the Microsoft Store, so it is updated through the Store itself — no
              update checks, no downloads from our website. Windows installs new versions here automatically as soon as
              they are published.
            </p>
            <p>
              See this app on the Store or leave a review:{' '}
              <a href={storeProductPageURL()} onClick={openLink(storeProductPageURL())}>
                product page
              </a>
              {' · '}
              <a href={storeReviewURL()} onClick={openLink(storeReviewURL())}>
                rate this app
              </a>
            </p>
          </>
        ) : (
          <>
            <p>
              Corvalith checks for new versions once a day and shows a dismissible reminder. It never downloads or
              installs anything automatically, and never blocks you from using the app.
            </p>
            <div class="settings-toolbar">
              <button type="button" class="btn btn--primary" disabled={checking} onClick={checkNow}>
                {checking && <span class="spinner spinner--light" aria-hidden="true" />}
                Check for updates now
              </button>
              {latest && (
                <span class="settings-latest">
                  Latest: <strong>{latest.version}</strong>
                  {latest.released_at ? ' · ' + formatDate(latest.released_at) : ''}{' '}
                  {latest.has_update ? (
                    <span class="tag warn">New version available</span>
                  ) : (
                    <span class="tag body">You're up to date</span>
                  )}
                </span>
              )}
              <button
                type="button"
                class="btn btn--ghost"
                onClick={() => {
                  api.Update.DownloadPortable().catch(() => {});
                }}
              >
                Download portable build
              </button>
            </div>
          </>
        )}
      </div>

      <div class="card settings-card">
        <h2>Local data</h2>
        <p>
          Corvalith keeps its settings and undo history in one folder on this PC and writes nothing else outside it.
        </p>
        <p class="settings-path">{facts.dataDir}</p>
        <p>
          {facts.portable
            ? 'Portable edition — your data travels with the executable (great for USB drives).'
            : 'Installed edition — your data lives in ' + installedDataPlace(facts.dataDir) + '.'}
        </p>
        <p>
          Questions about your data? Email{' '}
          <a href={'mailto:' + supportEmail} onClick={openLink('mailto:' + supportEmail)}>
            {supportEmail}
          </a>{' '}
          — see the privacy policy at{' '}
          <a href={privacyPolicyURL} onClick={openLink(privacyPolicyURL)}>
            {privacyPolicyURL}
          </a>{' '}
          for your full rights (export, correction, deletion).
        </p>
      </div>

      <div class="card settings-card">
        <h2>About</h2>
        <p>
          <strong>Corvalith</strong>
          {facts.version && <span class="settings-version">{'v' + facts.version}</span>}
        </p>
        <p>{'Made for people who deal with too many documents. Runs on ' + platformName() + '.'}</p>
        <p class="settings-links">
          <a href={termsURL} onClick={openLink(termsURL)}>
            Terms
          </a>
          {' · '}
          <a href={refundPolicyURL} onClick={openLink(refundPolicyURL)}>
            Refund policy
          </a>
        </p>
      </div>
    </section>
  );
}

export const updateFailure = 'Could not reach the update service. Check your connection and try again.';

/**
 * Where an installed copy keeps its data: the per-user application-data folder of the system
 * the back-end runs on, told by the form of the data folder's path.
 */
export function installedDataPlace(dataDir: string): string {
  return /^[A-Za-z]:[\\/]|\\/.test(dataDir) ? '%APPDATA%' : '$XDG_DATA_HOME (by default ~/.local/share)';
}
