// Asking for a pending update reminder again while the page runs. The shell asks once at
// start-up, but the back-end's first check runs only 10 seconds after it starts and keeps
// its answer in memory, so a reminder it finds would otherwise wait for the next start.
// Asking again after that first check, then every hour, brings it to the banner the same
// day; the back-end's own rules (24 hours between reminders, dismissed versions) decide.
import { useEffect, useRef } from 'preact/hooks';
import * as api from '../api';
import type { UpdateInfo } from './contract';

/** After the first background check (10 s after start, 15 s time-out) has had its time. */
export const firstAskAfterMs = 30_000;
export const askEveryMs = 60 * 60 * 1000;

/**
 * While no reminder is held, asks `PendingReminder` after `firstAskAfterMs` and then every
 * `askEveryMs`; a record found is handed to `show` and marked as shown at once.
 */
export function useReminderWatch(held: boolean, show: (reminder: UpdateInfo) => void) {
  const heldNow = useRef(held);
  heldNow.current = held;
  const showNow = useRef(show);
  showNow.current = show;

  useEffect(() => {
    let live = true;
    const ask = async () => {
      if (heldNow.current) return;
      try {
        const pending = await api.Update.PendingReminder();
        if (!live || heldNow.current || !pending || typeof pending !== 'object') return;
        showNow.current(pending);
        api.Update.MarkShown().catch(() => {});
      } catch {
        // Asked again at the next turn.
      }
    };
    let every: ReturnType<typeof setInterval> | undefined;
    const first = setTimeout(() => {
      void ask();
      every = setInterval(() => void ask(), askEveryMs);
    }, firstAskAfterMs);
    return () => {
      live = false;
      clearTimeout(first);
      if (every !== undefined) clearInterval(every);
    };
  }, []);
}
