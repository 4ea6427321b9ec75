// What the shell and the screens hand each other.

export type PageId = 'search' | 'batch' | 'settings';

export type ThemeMode = 'light' | 'dark' | 'system';

/** Files chosen on the search screen, carried to the tools screen. */
export interface Handoff {
  paths: string[];
  tool: string;
  /** Grows by one with every hand-off, so the tools screen can tell a new one apart. */
  seq: number;
}

/** An update reminder as Update.PendingReminder / Update.Latest answer it. */
export interface UpdateInfo {
  version: string;
  released_at?: string;
  critical?: boolean;
  has_update?: boolean;
  current_ver?: string;
  title?: string;
  style?: string;
  downloads?: Record<string, string>;
  release_notes?: string;
}

/** The announcement as Config.Ad answers it. */
export interface Announcement {
  title: string;
  image: string;
  link: string;
}
