import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { applyTheme, oppositeMode, resolveTheme, setThemeMode, storedThemeMode, watchSystemTheme } from './theme';

// A system colour preference the test can switch.
function fakeSystem(light: boolean) {
  const listeners = new Set<() => void>();
  const query = {
    get matches() {
      return light;
    },
    addEventListener: (_: string, listener: () => void) => listeners.add(listener),
    removeEventListener: (_: string, listener: () => void) => listeners.delete(listener),
  };
  vi.spyOn(window, 'matchMedia').mockImplementation(() => query as unknown as MediaQueryList);
  return {
    switchTo(next: boolean) {
      light = next;
      listeners.forEach((listener) => listener());
    },
    listeners,
  };
}

const pageTheme = () => document.documentElement.getAttribute('data-theme');

beforeEach(() => localStorage.clear());
afterEach(() => {
  vi.restoreAllMocks();
  document.documentElement.removeAttribute('data-theme');
});

describe('stored mode', () => {
  it.each([
    [null, 'light'],
    ['light', 'light'],
    ['dark', 'dark'],
    ['system', 'system'],
    ['Dark', 'light'],
    ['purple', 'light'],
  ])('"cv:theme" %j reads as %s', (stored, mode) => {
    if (stored !== null) localStorage.setItem('cv:theme', stored);
    expect(storedThemeMode()).toBe(mode);
  });

  it('falls back to light when storage cannot be read', () => {
    vi.spyOn(Storage.prototype, 'getItem').mockImplementation(() => {
      throw new Error('denied');
    });
    expect(storedThemeMode()).toBe('light');
  });
});

describe('resolving and applying', () => {
  it.each([
    ['light', true, 'light'],
    ['light', false, 'light'],
    ['dark', true, 'dark'],
    ['system', true, 'light'],
    ['system', false, 'dark'],
  ] as const)('%s with a light system %s resolves to %s', (mode, light, theme) => {
    expect(resolveTheme(mode, light)).toBe(theme);
  });

  it('sets data-theme and the colour scheme on the root', () => {
    fakeSystem(false);
    applyTheme('system');
    expect(pageTheme()).toBe('dark');
    expect(document.documentElement.style.colorScheme).toBe('dark');
  });

  it('storing applies at once, and survives a storage that refuses', () => {
    fakeSystem(true);
    setThemeMode('dark');
    expect(localStorage.getItem('cv:theme')).toBe('dark');
    expect(pageTheme()).toBe('dark');
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new Error('full');
    });
    setThemeMode('light');
    expect(pageTheme()).toBe('light');
  });

  it('the theme button while "system" is dark stores light', () => {
    fakeSystem(false);
    localStorage.setItem('cv:theme', 'system');
    setThemeMode(oppositeMode(storedThemeMode()));
    expect(localStorage.getItem('cv:theme')).toBe('light');
    expect(pageTheme()).toBe('light');
  });
});

describe('watching the system', () => {
  it('follows the system at once while the mode is "system"', () => {
    const system = fakeSystem(true);
    setThemeMode('system');
    const heard: string[] = [];
    const stop = watchSystemTheme((theme) => heard.push(theme));
    system.switchTo(false);
    expect(pageTheme()).toBe('dark');
    system.switchTo(true);
    expect(pageTheme()).toBe('light');
    expect(heard).toEqual(['dark', 'light']);
    stop();
    expect(system.listeners.size).toBe(0);
  });

  it('ignores the system while the mode is explicit', () => {
    const system = fakeSystem(true);
    setThemeMode('dark');
    const stop = watchSystemTheme();
    system.switchTo(true);
    expect(pageTheme()).toBe('dark');
    stop();
  });
});
