// Formatting shared by every screen.

const units = ['B', 'KB', 'MB', 'GB', 'TB'];

/** A byte count as "1.5 KB": whole numbers from 100 up and for bytes, else one decimal. */
export function formatSize(bytes: number | null | undefined): string {
  if (!bytes) return '0 B';
  const index = Math.min(Math.floor(Math.log(bytes) / Math.log(1024)), units.length - 1);
  const value = bytes / Math.pow(1024, index);
  const text = value >= 100 || index === 0 ? Math.round(value).toString() : value.toFixed(1);
  return `${text} ${units[index]}`;
}

/** The last component of a path; backslashes count as separators. */
export function baseName(path: string): string {
  const normal = path.replace(/\\/g, '/');
  const slash = normal.lastIndexOf('/');
  return slash < 0 ? normal : normal.slice(slash + 1);
}
