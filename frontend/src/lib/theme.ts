// The colour theme: the mode the user picked ("cv:theme"), what it resolves to, and keeping
// the page in step with the system while the mode is "system". index.html repeats the first
// three rules inline so the first paint already has the right colours.
import type { ThemeMode } from '../shell/contract';
import { readStored, themeKey, writeStored } from './storage';

export type Theme = 'light' | 'dark';

const lightQuery = '(prefers-color-scheme: light)';

export function isThemeMode(value: unknown): value is ThemeMode {
  return value === 'light' || value === 'dark' || value === 'system';
}

/** The stored mode, "light" when nothing valid is stored. */
export function storedThemeMode(): ThemeMode {
  const value = readStored(themeKey);
  return isThemeMode(value) ? value : 'light';
}

function systemPrefersLight(): boolean {
  try {
    return window.matchMedia?.(lightQuery).matches ?? false;
  } catch {
    return false;
  }
}

/** "system" follows the system's preference, dark unless it asks for light. */
export function resolveTheme(mode: ThemeMode, prefersLight = systemPrefersLight()): Theme {
  if (mode === 'system') return prefersLight ? 'light' : 'dark';
  return mode;
}

export function applyTheme(mode: ThemeMode): Theme {
  const theme = resolveTheme(mode);
  const root = document.documentElement;
  root.setAttribute('data-theme', theme);
  root.style.colorScheme = theme;
  return theme;
}

/** Stores the mode and applies it at once. */
export function setThemeMode(mode: ThemeMode): Theme {
  writeStored(themeKey, mode);
  return applyTheme(mode);
}

/** The explicit mode the sidebar's theme button switches to. */
export function oppositeMode(mode: ThemeMode): ThemeMode {
  return resolveTheme(mode) === 'dark' ? 'light' : 'dark';
}

/**
 * Re-applies the stored theme when the system switches between light and dark while the
 * stored mode is "system"; `changed` hears the newly resolved theme. Returns the function
 * that stops watching.
 */
export function watchSystemTheme(changed?: (theme: Theme) => void): () => void {
  let query: MediaQueryList | undefined;
  try {
    query = window.matchMedia?.(lightQuery);
  } catch {
    query = undefined;
  }
  if (!query) return () => {};
  const listener = () => {
    if (storedThemeMode() !== 'system') return;
    const theme = applyTheme('system');
    changed?.(theme);
  };
  query.addEventListener('change', listener);
  return () => query!.removeEventListener('change', listener);
}
