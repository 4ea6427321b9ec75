import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/preact';
import { FakeBridge } from './lib/fake_bridge';

const bridge = vi.hoisted(() => ({ current: null as unknown as FakeBridge }));
vi.mock('./bridge', async () => {
  const { FakeBridge } = await import('./lib/fake_bridge');
  bridge.current = new FakeBridge();
  return bridge.current.module;
});
// The other screens have their own tests; here they only show what the shell gives them.
vi.mock('./screens/tools/tools_screen', () => ({
  ToolsScreen: ({ handoff }: { handoff: unknown }) => <div data-testid="tools">{JSON.stringify(handoff)}</div>,
}));
vi.mock('./screens/settings/settings_screen', () => ({
  SettingsScreen: ({ themeMode, onThemeMode }: { themeMode: string; onThemeMode(mode: string): void }) => (
    <button data-testid="settings" onClick={() => onThemeMode('system')}>
      {themeMode}
    </button>
  ),
}));

const { App } = await import('./app');
const fake = () => bridge.current;

function fakeSystem(light: boolean) {
  vi.spyOn(window, 'matchMedia').mockImplementation(
    () =>
      ({
        matches: light,
        addEventListener: () => {},
        removeEventListener: () => {},
      }) as unknown as MediaQueryList,
  );
}

const ready = () => screen.findByText('Local engine ready');
const navButton = (label: string) =>
  within(document.querySelector('nav')!).getByRole('button', { name: new RegExp(label + '$') });

beforeEach(() => {
  localStorage.clear();
  fake().reset();
  fake()
    .answer('App.StartupSearchPath', () => '')
    .answer('App.AppVersion', () => '1.2.0')
    .answer('Update.PendingReminder', () => null)
    .answer('Update.MarkShown', () => undefined)
    .answer('Config.Ad', () => null)
    .answer('Batch.Tools', () => []);
});

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

describe('start-up', () => {
  it('shows the frame at once and asks its questions together, the tool list among them', async () => {
    // Nothing answers until the test says so: the frame must not wait for any of it.
    const pending: (() => void)[] = [];
    const later = (value: unknown) => () => new Promise((resolve) => pending.push(() => resolve(value)));
    fake()
      .answer('App.StartupSearchPath', later(''))
      .answer('App.AppVersion', later('1.2.0'))
      .answer('Update.PendingReminder', later(null))
      .answer('Config.Ad', later(null))
      .answer('Batch.Tools', later([]));
    render(<App />);
    expect(screen.getByText('Local engine ready')).toBeTruthy();
    expect(screen.getByLabelText('Keyword')).toBeTruthy();
    await waitFor(() =>
      expect(new Set(fake().calls.map((entry) => entry.name))).toEqual(
        new Set(['App.StartupSearchPath', 'App.AppVersion', 'Update.PendingReminder', 'Config.Ad', 'Batch.Tools']),
      ),
    );
    expect(pending).toHaveLength(5);
    pending.forEach((answer) => answer());
    await waitFor(() => expect(document.querySelector('.side__version')!.textContent).toMatch(/^v1\.2\.0/));
    expect(document.querySelector('.side__version')!.textContent).toMatch(/^v1\.2\.0 · (Windows|Linux|macOS)$/);
    expect(screen.getByText('Workspace')).toBeTruthy();
    expect(document.querySelector('.b1')!.textContent! + document.querySelector('.b2')!.textContent).toBe('Corvalith');
    expect(navButton('Search').getAttribute('aria-current')).toBe('page');
  });

  it('skips every failing question and still becomes ready', async () => {
    fake().reset();
    render(<App />);
    await ready();
    expect(document.querySelector('.side__version')!.textContent).toMatch(/^(Windows|Linux|macOS)$/);
    expect(document.querySelector('.update-banner')).toBeNull();
  });

  it('a pending reminder is shown and marked shown at once; an announcement with a link is shown', async () => {
    fake()
      .answer('Update.PendingReminder', () => ({ version: '1.3.0' }))
      .answer('Config.Ad', () => ({ title: 'Spring offer', image: '', link: 'https://example.com/offer' }));
    render(<App />);
    await ready();
    expect(fake().callsOf('Update.MarkShown')).toHaveLength(1);
    expect(document.querySelector('.update-banner')).toBeTruthy();
    expect(screen.getByText('Spring offer')).toBeTruthy();
  });

  it('an announcement without a link is not shown', async () => {
    fake().answer('Config.Ad', () => ({ title: 'Quiet', image: '', link: '' }));
    render(<App />);
    await ready();
    expect(screen.queryByText('Quiet')).toBeNull();
  });

  it('the start-up folder and a later hand-over reach the search screen', async () => {
    fake().answer('App.StartupSearchPath', () => 'C:\\From start');
    render(<App />);
    await ready();
    expect(await screen.findByTitle('C:\\From start')).toBeTruthy();

    fireEvent.click(navButton('Settings'));
    fake().emit('app:open-search', 'D:\\Second launch');
    await screen.findByTitle('D:\\Second launch');
    expect(navButton('Search').getAttribute('aria-current')).toBe('page');
    expect(localStorage.getItem('cv:folder')).toBe('D:\\Second launch');

    fake().emit('app:open-search', '');
    expect(screen.getByTitle('D:\\Second launch')).toBeTruthy();
  });
});

describe('theme', () => {
  it('the sidebar button switches to the opposite of what is shown and stores it', async () => {
    fakeSystem(false);
    localStorage.setItem('cv:theme', 'system');
    render(<App />);
    await ready();
    const button = screen.getByTitle('Switch to light theme');
    expect(button.textContent).toContain('Light mode');
    fireEvent.click(button);
    expect(localStorage.getItem('cv:theme')).toBe('light');
    expect(document.documentElement.dataset.theme).toBe('light');
    expect(screen.getByTitle('Switch to dark theme').textContent).toContain('Dark mode');
  });

  it('the settings screen gets the mode and stores what it picks', async () => {
    fakeSystem(true);
    localStorage.setItem('cv:theme', 'dark');
    render(<App />);
    await ready();
    fireEvent.click(navButton('Settings'));
    const settings = screen.getByTestId('settings');
    expect(settings.textContent).toBe('dark');
    fireEvent.click(settings);
    expect(localStorage.getItem('cv:theme')).toBe('system');
    expect(document.documentElement.dataset.theme).toBe('light');
    await waitFor(() => expect(screen.getByTestId('settings').textContent).toBe('system'));
  });
});

it('each hand-off carries the selected paths, the tool and a growing number', async () => {
  fake()
    .answer('App.StartupSearchPath', () => 'C:\\Docs')
    .answer('Batch.Tools', () => [{ id: 'rename', name: 'Batch Rename', group: 'organize', danger: false, help: '' }])
    .answer('Search.Search', () => [{ path: 'C:\\Docs\\a.txt', name: 'a.txt', dir: 'C:\\Docs', matchName: true }]);
  render(<App />);
  await ready();
  for (const seq of [1, 2]) {
    fireEvent.input(screen.getByLabelText('Keyword'), { target: { value: 'a' } });
    fireEvent.keyDown(screen.getByLabelText('Keyword'), { key: 'Enter' });
    fireEvent.click(await screen.findByLabelText('Select a.txt'));
    fireEvent.change(screen.getByLabelText('Batch action'), { target: { value: 'rename' } });
    fireEvent.click(screen.getByText('Open in Batch Tools →'));
    expect(JSON.parse(screen.getByTestId('tools').textContent!)).toEqual({
      paths: ['C:\\Docs\\a.txt'],
      tool: 'rename',
      seq,
    });
    fireEvent.click(navButton('Search'));
  }
});
