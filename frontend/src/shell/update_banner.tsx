// The update banner at the top of the main area while a reminder is pending.
import * as api from '../api';
import type { UpdateInfo } from './contract';
import '../screens/settings/settings.css';

export const defaultUpdateTitle = 'A new version of Corvalith is available';

/** "Corvalith 1.2.0 is ready — …": the banner's one line of text. */
export function reminderLine(reminder: UpdateInfo): string {
  return (
    'Corvalith ' +
    (reminder.version ?? '') +
    ' is ready' +
    (reminder.critical ? ' — this release fixes important issues' : '') +
    '. Your current version keeps working; updating is always your choice.'
  );
}

export function UpdateBanner({ reminder, onClose }: { reminder: UpdateInfo; onClose(): void }) {
  const version = reminder.version ?? '';

  const download = () => {
    // Opening the browser is not awaited and its failure is not shown; the banner stays.
    api.Update.DownloadInstaller().catch(() => {});
  };

  const later = () => {
    if (version) api.Update.Dismiss(version).catch(() => {});
    onClose();
  };

  return (
    <div class="banner banner--update update-banner" role="status">
      <span class="banner__icon" aria-hidden="true">
        ✨
      </span>
      <div class="banner__body">
        <strong class="banner__title">{reminder.title || defaultUpdateTitle}</strong>
        <div class="banner__text">{reminderLine(reminder)}</div>
      </div>
      <div class="update-banner__buttons">
        <button type="button" class="btn btn--primary" onClick={download}>
          {'Get ' + version}
        </button>
        <button type="button" class="btn btn--ghost" onClick={later}>
          Maybe later
        </button>
      </div>
    </div>
  );
}
