// Formatting shared by every screen.

const units = ['B', 'KB', 'MB', 'GB', 'TB'];

/** A byte count as "1.5 KB": whole numbers from 100 up and for bytes, else one decimal. */
export function formatSize(bytes: number | null | undefined): string {
  if (!bytes || !Number.isFinite(bytes) || bytes < 0) return '0 B';
  const index = Math.min(Math.floor(Math.log(bytes) / Math.log(1024)), units.length - 1);
  const value = bytes / Math.pow(1024, index);
  const text = value >= 100 || index === 0 ? Math.round(value).toString() : value.toFixed(1);
  return `${text} ${units[index]}`;
}

const dateFormat = new Intl.DateTimeFormat('en-US', {
  month: 'short',
  day: 'numeric',
  year: 'numeric',
  hour: '2-digit',
  minute: '2-digit',
  hour12: true,
});

/** A time text as "Mar 5, 2024, 09:07 AM" in local time; "—" when empty, unchanged when no date. */
export function formatDate(text: string | null | undefined): string {
  if (!text) return '—';
  const date = new Date(text);
  if (Number.isNaN(date.getTime())) return text;
  return dateFormat.format(date);
}

/** The last component of a path; backslashes count as separators. */
export function baseName(path: string): string {
  const normal = (path ?? '').replace(/\\/g, '/');
  const slash = normal.lastIndexOf('/');
  return slash < 0 ? normal : normal.slice(slash + 1);
}

/**
 * A text of at most `max` characters: the head (60 %), "…", and the tail. Counted in code
 * points so a character outside the basic plane is never cut in half.
 */
export function shortenMiddle(text: string, max: number): string {
  const chars = Array.from(text ?? '');
  if (chars.length <= max) return text ?? '';
  const head = Math.ceil(max * 0.6);
  const tail = Math.max(0, max - head - 1);
  return chars.slice(0, head).join('') + '…' + (tail > 0 ? chars.slice(chars.length - tail).join('') : '');
}
