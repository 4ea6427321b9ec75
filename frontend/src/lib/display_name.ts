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

function showBytes(bytes: number[]): string {
  let out = '';
  for (let i = 0; i < bytes.length;) {
    // A genuine U+F780..U+F7FF went out as its own three bytes: show it as it is.
    if (i + 2 < bytes.length && bytes[i] === 0xef && (bytes[i + 1] === 0x9e || bytes[i + 1] === 0x9f)) {
      try {
        out += strict.decode(new Uint8Array(bytes.slice(i, i + 3)));
        i += 3;
        continue;
      } catch {
        // not a whole character: fall through to the bytes
      }
    }
    out += '\\x' + bytes[i].toString(16).toUpperCase().padStart(2, '0');
    i += 1;
  }
  return out;
}

/** A name or path as the user should read it; unchanged when it holds no raw bytes. */
export function displayName(text: string | null | undefined): string {
  const value = text ?? '';
  let out = '';
  let run: number[] = [];
  for (const char of value) {
    const code = char.codePointAt(0)!;
    if (isEscape(code)) {
      run.push(code - first + 0x80);
      continue;
    }
    if (run.length) {
      out += showBytes(run);
      run = [];
    }
    out += char;
  }
  if (run.length) out += showBytes(run);
  return out;
}
