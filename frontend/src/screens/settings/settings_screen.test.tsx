import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { cleanup, fireEvent, render, screen, waitFor } from '@testing-library/preact';
import { FakeBridge, type Handler } from '../../lib/fake_bridge';
import { formatDate } from '../../lib/format';
import type { UpdateInfo } from '../../shell/contract';
import { updateInfo } from '../../lib/test_records';

const bridge = vi.hoisted(() => ({ current: null as unknown as FakeBridge }));
vi.mock('../../bridge', async () => {
  const { FakeBridge } = await import('../../lib/fake_bridge');
  bridge.current = new FakeBridge();
  return bridge.current.module;
});

const { SettingsScreen, installedDataPlace } = await import('./settings_screen');
const { appVersion } = await import('../../api');
const fake = () => bridge.current;

function answerAll(overrides: Record<string, Handler> = {}) {
  const answers: Record<string, Handler> = {
    'App.IsPortable': () => false,
    'App.IsStoreEdition': () => false,
    'App.DataDir': () => '/home/ann/.local/share/Corvalith',
    'Config.SupportEmail': () => 'help@corvalith.example',
    'App.AppVersion': () => appVersion,
    'Update.Latest': () => null,
    'Update.CheckNow': () => null,
    'Update.DownloadPortable': () => undefined,
    'App.OpenInBrowser': () => undefined,
    ...overrides,
  };
  for (const [name, handler] of Object.entries(answers)) fake().answer(name, handler);
}

const loadOrder = [
  'App.IsPortable',
  'App.IsStoreEdition',
  'App.DataDir',
  'Config.SupportEmail',
  'App.AppVersion',
  'Update.Latest',
];

function show(themeMode: 'light' | 'dark' | 'system' = 'light', onThemeMode = vi.fn()) {
  render(<SettingsScreen themeMode={themeMode} onThemeMode={onThemeMode} />);
  return onThemeMode;
}

async function loaded() {
  await waitFor(() => expect(fake().calls.map((c) => c.name)).toEqual(loadOrder));
}

beforeEach(() => fake().reset());
afterEach(() => {
  cleanup();
  document.body.innerHTML = '';
});

describe('SettingsScreen loading', () => {
  it('asks one thing after the other and shows it', async () => {
    answerAll();
    show();
    await loaded();
    expect(screen.getByText('Settings & Privacy')).toBeTruthy();
    expect(screen.getByText('Everything Corvalith stores on this PC, and every choice you have.')).toBeTruthy();
    await waitFor(() => expect(screen.getByText('/home/ann/.local/share/Corvalith')).toBeTruthy());
    expect(screen.getByText('help@corvalith.example').getAttribute('href')).toBe('mailto:help@corvalith.example');
    expect(screen.getByText(`v${appVersion}`)).toBeTruthy();
    expect(
      screen.getByText('Installed edition — your data lives in $XDG_DATA_HOME (by default ~/.local/share).'),
    ).toBeTruthy();
    // The system the program runs on, as the sidebar names it (happy-dom reports no Windows or Mac).
    expect(screen.getByText('Made for people who deal with too many documents. Runs on Linux.')).toBeTruthy();
  });

  it('a failing call ends the loading and keeps what came so far', async () => {
    answerAll({
      'App.DataDir': () => {
        throw 'no data folder';
      },
    });
    show();
    await waitFor(() => expect(fake().callsOf('App.DataDir')).toHaveLength(1));
    await new Promise((resolve) => setTimeout(resolve, 20));
    expect(fake().calls.map((c) => c.name)).toEqual(['App.IsPortable', 'App.IsStoreEdition', 'App.DataDir']);
    // The built-in support address stands in until the back-end's answers.
    expect(screen.getByText('support@corvalith.example')).toBeTruthy();
  });

  it('a failing version is skipped and the latest information still loads', async () => {
    answerAll({
      'App.AppVersion': () => {
        throw 'no version';
      },
      'Update.Latest': (): UpdateInfo =>
        updateInfo({ version: '1.2.0', has_update: true, released_at: '2026-03-01T10:00:00Z' }),
    });
    show();
    await loaded();
    await waitFor(() => expect(screen.getByText('1.2.0')).toBeTruthy());
    expect(screen.getByText('New version available').className).toContain('warn');
    expect(document.querySelector('.settings-latest')!.textContent).toContain(
      ' · ' + formatDate('2026-03-01T10:00:00Z'),
    );
    expect(screen.queryByText(/^v1/)).toBeNull();
  });

  it.each([
    [true, '/media/usb/data', 'Portable edition — your data travels with the executable (great for USB drives).'],
    [false, 'C:\\Users\\Ann\\AppData\\Roaming\\Corvalith', 'Installed edition — your data lives in %APPDATA%.'],
  ])('portable %s names where the data lives', async (portable, dataDir, text) => {
    answerAll({ 'App.IsPortable': () => portable, 'App.DataDir': () => dataDir });
    show();
    await loaded();
    await waitFor(() => expect(screen.getByText(text)).toBeTruthy());
  });
});

describe('SettingsScreen appearance', () => {
  it('offers the three modes in order, highlights the stored one and hands a pick to the shell', async () => {
    answerAll();
    const onThemeMode = show('system');
    await loaded();
    const group = screen.getByRole('group', { name: 'Color theme' });
    const buttons = Array.from(group.querySelectorAll('button'));
    expect(buttons.map((b) => b.textContent)).toEqual(['🌙 Dark', '☀️ Light', '🖥️ System']);
    expect(buttons.map((b) => b.title)).toEqual([
      'Always use dark mode',
      'Always use light mode',
      "Follow this PC's light/dark setting",
    ]);
    expect(buttons.map((b) => b.classList.contains('active'))).toEqual([false, false, true]);
    fireEvent.click(buttons[0]);
    expect(onThemeMode).toHaveBeenCalledWith('dark');
  });
});

describe('SettingsScreen updates', () => {
  it('an answer with an update shows no dialog and the tag', async () => {
    answerAll({ 'Update.CheckNow': () => ({ version: '1.2.0', has_update: true, current_ver: '1.1.5' }) });
    show();
    await loaded();
    fireEvent.click(screen.getByText('Check for updates now'));
    await waitFor(() => expect(screen.getByText('New version available')).toBeTruthy());
    expect(document.querySelector('.dialog')).toBeNull();
  });

  it.each([
    [
      'the running version of the answer',
      { version: '1.1.5', has_update: false, current_ver: '1.1.4' },
      '1.1.5',
      '1.1.4',
    ],
    ["the screen's version", { version: '1.1.5', has_update: false }, '1.1.5', '1.1.5'],
    ['"this version"', { version: '1.1.5', has_update: false }, undefined, 'this version'],
  ])('up to date names %s', async (_, answer, version, named) => {
    answerAll({
      'Update.CheckNow': () => answer,
      'App.AppVersion': () => {
        if (version === undefined) throw 'no version';
        return version;
      },
    });
    show();
    await loaded();
    fireEvent.click(screen.getByText('Check for updates now'));
    await waitFor(() => expect(screen.getByText('Up to date')).toBeTruthy());
    expect(screen.getByText("You're up to date — Corvalith " + named + ' is the latest.')).toBeTruthy();
    expect(screen.getByText("You're up to date").className).toContain('body');
  });

  it('a failed check shows the error in a dialog and keeps the latest information', async () => {
    let finish: (value: unknown) => void = () => {};
    answerAll({
      'Update.Latest': () => ({ version: '1.2.0', has_update: true }),
      'Update.CheckNow': () =>
        new Promise((_, reject) => {
          finish = reject;
        }),
    });
    show();
    await loaded();
    const button = screen.getByText('Check for updates now') as HTMLButtonElement;
    fireEvent.click(button);
    await waitFor(() => expect(button.disabled).toBe(true));
    expect(button.querySelector('.spinner')).not.toBeNull();
    finish('version check failed (HTTP 503)');
    await waitFor(() => expect(screen.getByText('Update check failed')).toBeTruthy());
    expect(screen.getByText('Could not reach the update service. Check your connection and try again.')).toBeTruthy();
    // The library's own text stays behind the disclosure.
    const detail = document.querySelector('.dialog__detail') as HTMLDetailsElement;
    expect(detail.open).toBe(false);
    expect(detail.querySelector('summary')!.textContent).toBe('Details');
    expect(detail.querySelector('pre')!.textContent).toBe('version check failed (HTTP 503)');
    expect(screen.getByText('1.2.0')).toBeTruthy();
    fireEvent.click(screen.getByText('OK'));
    await waitFor(() => expect(button.disabled).toBe(false));
  });

  it('"Download portable build" asks for the portable download', async () => {
    answerAll();
    show();
    await loaded();
    fireEvent.click(screen.getByText('Download portable build'));
    await waitFor(() => expect(fake().callsOf('Update.DownloadPortable')).toEqual([[]]));
  });

  it('the Store edition is updated by the Store and links to its pages', async () => {
    answerAll({ 'App.IsStoreEdition': () => true });
    show();
    await loaded();
    await waitFor(() => expect(screen.getByText('product page')).toBeTruthy());
    expect(screen.queryByText('Check for updates now')).toBeNull();
    expect(screen.getByText(/came from the Microsoft Store/)).toBeTruthy();
    fireEvent.click(screen.getByText('rate this app'));
    await waitFor(() => expect(fake().callsOf('App.OpenInBrowser')).toHaveLength(1));
    expect(String(fake().callsOf('App.OpenInBrowser')[0][0])).toMatch(/^https:\/\/apps\.microsoft\.com\/detail\//);
  });
});

describe('installedDataPlace', () => {
  it.each([
    ['C:\\Users\\Ann\\AppData\\Roaming\\Corvalith', '%APPDATA%'],
    ['/root/.local/share/Corvalith', '$XDG_DATA_HOME (by default ~/.local/share)'],
    ['', '$XDG_DATA_HOME (by default ~/.local/share)'],
  ])('%s', (dataDir, place) => expect(installedDataPlace(dataDir)).toBe(place));
});
