import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { cleanup, fireEvent, render, screen, waitFor } from '@testing-library/preact';
import { FakeBridge } from '../lib/fake_bridge';
import type { UpdateInfo } from './contract';
import { updateInfo } from '../lib/test_records';

const bridge = vi.hoisted(() => ({ current: null as unknown as FakeBridge }));
vi.mock('../bridge', async () => {
  const { FakeBridge } = await import('../lib/fake_bridge');
  bridge.current = new FakeBridge();
  return bridge.current.module;
});

const { UpdateBanner } = await import('./update_banner');
const { AnnouncementSlot } = await import('./announcement');
const { useReminderWatch, firstAskAfterMs, askEveryMs } = await import('./reminder_watch');
const fake = () => bridge.current;

beforeEach(() => {
  fake().reset();
  fake().answer('Update.DownloadInstaller', () => undefined);
  fake().answer('Update.Dismiss', () => undefined);
  fake().answer('Update.MarkShown', () => undefined);
  fake().answer('App.OpenInBrowser', () => undefined);
  fake().answer('Config.AdClicked', () => undefined);
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe('UpdateBanner', () => {
  it('reads the critical sentence in full and falls back to the default title', () => {
    render(<UpdateBanner reminder={updateInfo({ version: '1.2.0', critical: true })} onClose={() => {}} />);
    expect(screen.getByText('A new version of Corvalith is available').tagName).toBe('STRONG');
    expect(
      screen.getByText(
        'Corvalith 1.2.0 is ready — this release fixes important issues. Your current version keeps working; updating is always your choice.',
      ),
    ).toBeTruthy();
    expect(screen.getByText('✨')).toBeTruthy();
  });

  it('shows the reminder title and no critical clause when not critical', () => {
    render(<UpdateBanner reminder={updateInfo({ version: '1.3.0', title: 'Faster search' })} onClose={() => {}} />);
    expect(screen.getByText('Faster search')).toBeTruthy();
    expect(
      screen.getByText('Corvalith 1.3.0 is ready. Your current version keeps working; updating is always your choice.'),
    ).toBeTruthy();
  });

  it('"Get" opens the installer download and keeps the banner', async () => {
    const onClose = vi.fn();
    render(<UpdateBanner reminder={updateInfo({ version: '1.2.0' })} onClose={onClose} />);
    fireEvent.click(screen.getByText('Get 1.2.0'));
    await waitFor(() => expect(fake().callsOf('Update.DownloadInstaller')).toEqual([[]]));
    expect(onClose).not.toHaveBeenCalled();
  });

  it.each([
    ['with a version', updateInfo({ version: '1.2.0' }), [['1.2.0']]],
    ['without a version', updateInfo({ version: '' }), []],
  ])('"Maybe later" %s', async (_, reminder: UpdateInfo, dismissed) => {
    const onClose = vi.fn();
    render(<UpdateBanner reminder={reminder} onClose={onClose} />);
    fireEvent.click(screen.getByText('Maybe later'));
    expect(onClose).toHaveBeenCalledTimes(1);
    await Promise.resolve();
    expect(fake().callsOf('Update.Dismiss')).toEqual(dismissed);
  });
});

describe('AnnouncementSlot', () => {
  it('shows nothing without a link', () => {
    const { container } = render(<AnnouncementSlot ad={{ title: 'Sale', image: 'x.png', link: '' }} />);
    expect(container.innerHTML).toBe('');
  });

  it('shows the label, the title and "Learn more", which opens the link and reports the click', async () => {
    render(
      <AnnouncementSlot
        ad={{ title: 'Spring sale', image: 'https://cdn.example/a.png', link: 'https://a.example/sale' }}
      />,
    );
    expect(screen.getByText('Ad')).toBeTruthy();
    expect(screen.getByText('Spring sale')).toBeTruthy();
    expect(document.querySelector('img')).toBeNull();
    const link = screen.getByText('Learn more');
    const click = new MouseEvent('click', { bubbles: true, cancelable: true });
    link.dispatchEvent(click);
    expect(click.defaultPrevented).toBe(true);
    await waitFor(() => expect(fake().calls.map((c) => c.name)).toEqual(['App.OpenInBrowser', 'Config.AdClicked']));
    expect(fake().callsOf('App.OpenInBrowser')).toEqual([['https://a.example/sale']]);
  });
});

describe('useReminderWatch', () => {
  function Probe({ held, show }: { held: boolean; show: (r: UpdateInfo) => void }) {
    useReminderWatch(held, show);
    return null;
  }

  it('asks after the first check, then hourly, and marks what it shows', async () => {
    vi.useFakeTimers();
    let pending: UpdateInfo | null = null;
    fake().answer('Update.PendingReminder', () => pending);
    const show = vi.fn();
    render(<Probe held={false} show={show} />);

    await vi.advanceTimersByTimeAsync(firstAskAfterMs - 1);
    expect(fake().callsOf('Update.PendingReminder')).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(fake().callsOf('Update.PendingReminder')).toHaveLength(1);
    expect(show).not.toHaveBeenCalled();

    pending = updateInfo({ version: '1.2.0', has_update: true });
    await vi.advanceTimersByTimeAsync(askEveryMs);
    expect(show).toHaveBeenCalledWith(pending);
    expect(fake().callsOf('Update.MarkShown')).toHaveLength(1);
  });

  it('does not ask while a reminder is held, and stops when unmounted', async () => {
    vi.useFakeTimers();
    fake().answer('Update.PendingReminder', () => ({ version: '1.2.0' }));
    const show = vi.fn();
    const { rerender, unmount } = render(<Probe held={true} show={show} />);
    await vi.advanceTimersByTimeAsync(firstAskAfterMs + askEveryMs);
    expect(fake().callsOf('Update.PendingReminder')).toHaveLength(0);

    rerender(<Probe held={false} show={show} />);
    await vi.advanceTimersByTimeAsync(askEveryMs);
    expect(show).toHaveBeenCalledTimes(1);

    unmount();
    await vi.advanceTimersByTimeAsync(askEveryMs * 3);
    expect(fake().callsOf('Update.PendingReminder')).toHaveLength(1);
  });
});
