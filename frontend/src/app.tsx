import { useCallback, useEffect, useRef, useState } from 'preact/hooks';
import * as api from './api';
import { on } from './bridge';
import type { Announcement, Handoff, PageId, ThemeMode, UpdateInfo } from './shell/contract';
import { Sidebar } from './shell/sidebar';
import { UpdateBanner } from './shell/update_banner';
import { AnnouncementSlot } from './shell/announcement';
import { useReminderWatch } from './shell/reminder_watch';
import { SearchScreen, type Handover } from './screens/search/search_screen';
import { ToolsScreen } from './screens/tools/tools_screen';
import { SettingsScreen } from './screens/settings/settings_screen';
import { applyTheme, oppositeMode, resolveTheme, setThemeMode, storedThemeMode, watchSystemTheme } from './lib/theme';

/** A start-up question whose failure is simply skipped. */
async function quietly<T>(question: () => Promise<T>): Promise<T | undefined> {
  try {
    return await question();
  } catch {
    return undefined;
  }
}

// The frame of the page: sidebar, the current screen, the update banner and the
// announcement slot, and what the screens hand each other.
export function App() {
  const [page, setPage] = useState<PageId>('search');
  const [themeMode, setMode] = useState<ThemeMode>(() => {
    const mode = storedThemeMode();
    applyTheme(mode);
    return mode;
  });
  const [theme, setTheme] = useState(() => resolveTheme(themeMode));
  const [handover, setHandover] = useState<Handover | null>(null);
  const [handoff, setHandoff] = useState<Handoff | null>(null);
  const [reminder, setReminder] = useState<UpdateInfo | null>(null);
  const [ad, setAd] = useState<Announcement | null>(null);
  const [version, setVersion] = useState('');
  const main = useRef<HTMLElement>(null);
  // A reminder the back-end finds after start-up reaches the banner the same day.
  useReminderWatch(reminder !== null, setReminder);

  const handOver = useCallback((folder: string) => {
    setHandover((previous) => ({ folder, seq: (previous?.seq ?? 0) + 1 }));
  }, []);

  // The frame is drawn at once; the start-up questions go out together and fill it in as
  // they answer (one after another they cost a round trip each before anything showed).
  useEffect(() => {
    let alive = true;
    const stopWatching = watchSystemTheme(setTheme);
    const stopListening = on('app:open-search', (payload) => {
      if (typeof payload !== 'string' || !payload) return;
      handOver(payload);
      setPage('search');
    });
    void quietly(() => api.App.StartupSearchPath()).then((folder) => {
      if (alive && typeof folder === 'string' && folder) handOver(folder);
    });
    void quietly(() => api.App.AppVersion()).then((appVersion) => {
      if (alive && typeof appVersion === 'string' && appVersion) setVersion(appVersion);
    });
    void quietly(() => api.Update.PendingReminder()).then((pending) => {
      if (!alive || !pending || typeof pending !== 'object') return;
      setReminder(pending);
      void quietly(() => api.Update.MarkShown());
    });
    void quietly(() => api.Config.Ad()).then((announcement) => {
      if (alive) setAd(announcement && typeof announcement === 'object' ? announcement : null);
    });
    return () => {
      alive = false;
      stopWatching();
      stopListening();
    };
  }, [handOver]);

  // A new screen starts at its top.
  useEffect(() => {
    if (main.current) main.current.scrollTop = 0;
  }, [page]);

  const pickMode = (mode: ThemeMode) => {
    setTheme(setThemeMode(mode));
    setMode(mode);
  };

  const handOff = useCallback((paths: string[], tool: string) => {
    setHandoff((previous) => ({ paths: paths.filter((path) => path), tool, seq: (previous?.seq ?? 0) + 1 }));
    setPage('batch');
  }, []);

  return (
    <div class="frame">
      <Sidebar
        page={page}
        onPage={setPage}
        version={version}
        theme={theme}
        onToggleTheme={() => pickMode(oppositeMode(themeMode))}
      />
      <main class="main" ref={main}>
        {reminder && <UpdateBanner reminder={reminder} onClose={() => setReminder(null)} />}
        {page === 'search' && <SearchScreen handover={handover} onHandOff={handOff} scroller={main} />}
        {page === 'batch' && <ToolsScreen handoff={handoff} />}
        {page === 'settings' && <SettingsScreen themeMode={themeMode} onThemeMode={pickMode} />}
        {ad?.link && <AnnouncementSlot ad={ad} />}
      </main>
    </div>
  );
}
