// The page's two local-storage entries. Storage can be switched off or full; the page then
// simply forgets, so every access swallows its failure.

export const themeKey = 'cv:theme';
export const folderKey = 'cv:folder';

export function readStored(key: string): string | null {
  try {
    return window.localStorage.getItem(key);
  } catch {
    return null;
  }
}

export function writeStored(key: string, value: string): void {
  try {
    window.localStorage.setItem(key, value);
  } catch {
    // Not kept; the page goes on with the value in memory.
  }
}
