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

export type { Announcement, UpdateInfo } from '../api';
