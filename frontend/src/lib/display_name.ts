// File names that are not UTF-8 arrive from the back-end with each raw byte as one
// private-use character, U+F780 + (byte − 0x80). They are passed back exactly as they came;
// only for display is each such byte written as "\xNN" (a run that forms a genuine
// character of that range is shown as that character).

const first = 0xf780;
const last = 0xf7ff;

function isEscape(code: number): boolean {
  return code >= first && code <= last;
}

const strict = new TextDecoder('utf-8', { fatal: true });

/**
 * A run of escaped bytes as text: a genuine U+F780..U+F7FF (it went out as its own three
 * bytes) becomes that character again, any other byte goes to `byte`, which gives its
 * stand-in or null when the run cannot be text.
 */
function decodeRun(bytes: number[], byte: (value: number) => string | null): string | null {
  let out = '';
  for (let i = 0; i < bytes.length;) {
    if (i + 2 < bytes.length && bytes[i] === 0xef && (bytes[i + 1] === 0x9e || bytes[i + 1] === 0x9f)) {
      try {
        out += strict.decode(new Uint8Array(bytes.slice(i, i + 3)));
        i += 3;
        continue;
      } catch {
        // not a whole character: fall through to the bytes
      }
    }
    const stand = byte(bytes[i]);
    if (stand === null) return null;
    out += stand;
    i += 1;
  }
  return out;
}

/** Rewrites each run of escaped bytes in `text`; null as soon as one run gives null. */
function mapRuns(text: string, run: (bytes: number[]) => string | null): string | null {
  let out = '';
  let bytes: number[] = [];
  for (const char of text) {
    const code = char.codePointAt(0)!;
    if (isEscape(code)) {
      bytes.push(code - first + 0x80);
      continue;
    }
    if (bytes.length) {
      const decoded = run(bytes);
      if (decoded === null) return null;
      out += decoded;
      bytes = [];
    }
    out += char;
  }
  if (bytes.length) {
    const decoded = run(bytes);
    if (decoded === null) return null;
    out += decoded;
  }
  return out;
}

const hexByte = (value: number) => '\\x' + value.toString(16).toUpperCase().padStart(2, '0');

/** A name or path as the user should read it; unchanged when it holds no raw bytes. */
export function displayName(text: string | null | undefined): string {
  return mapRuns(text ?? '', (bytes) => decodeRun(bytes, hexByte)) ?? '';
}

/**
 * The path as the text it really is, for the clipboard or another program; null when it
 * holds bytes that are no character (a name that is not UTF-8), which no text can carry.
 */
export function exactText(text: string): string | null {
  return mapRuns(text, (bytes) => decodeRun(bytes, () => null));
}
