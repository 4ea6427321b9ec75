// Side-by-side line difference with word marks, by longest common subsequence.
// Plain functions so the worker and the tests share them.

/** Lines of each text that take part in the preview. */
export const lineCap = 2000;

/**
 * Largest token table built for the word marks of one pair of lines; the same budget as the
 * full line table. Longer pairs (a minified file is one huge line) fall back to marking
 * what lies between their common start and end, which keeps memory bounded and keeps every
 * table value below 65536.
 */
export const tokenTableCap = (lineCap + 1) * (lineCap + 1);

export type CellClass = 'diff-ctx' | 'diff-add' | 'diff-del';

/** One piece of a cell's text; `mark` pieces are the words that differ from the partner line. */
export interface Piece {
  text: string;
  mark: boolean;
}

export interface Cell {
  pieces: Piece[];
  cls: CellClass;
  gutter: string;
}

export interface DiffRow {
  left: Cell;
  right: Cell;
}

export interface DiffResult {
  rows: DiffRow[];
  truncated: boolean;
}

/**
 * The suffix LCS table of a and b: entry (i, j) at i * (b.length + 1) + j holds the length of
 * the longest common subsequence of a[i..] and b[j..].
 */
export function lcsTable<T>(a: readonly T[], b: readonly T[]): Uint16Array {
  const width = b.length + 1;
  const table = new Uint16Array((a.length + 1) * width);
  for (let i = a.length - 1; i >= 0; i--) {
    const row = i * width;
    const below = row + width;
    for (let j = b.length - 1; j >= 0; j--) {
      if (a[i] === b[j]) table[row + j] = table[below + j + 1] + 1;
      else {
        const down = table[below + j];
        const right = table[row + j + 1];
        table[row + j] = down >= right ? down : right;
      }
    }
  }
  return table;
}

// Whitespace runs, words (letters, marks, digits, joined by an apostrophe or a hyphen),
// single ideographs or kana (those scripts write no spaces between words), and single
// other characters. A changed word is then marked whole, and a changed comma alone.
const tokenPattern =
  /\s+|[\p{Script=Han}\p{Script=Hiragana}\p{Script=Katakana}]|[\p{L}\p{M}\p{N}_]+(?:['’-][\p{L}\p{M}\p{N}_]+)*|[^]/gu;

/** The line's tokens in order, none empty; joined they give the line back. */
export function tokenize(line: string): string[] {
  return line.match(tokenPattern) ?? [];
}

function merge(pieces: Piece[], text: string, mark: boolean) {
  const last = pieces[pieces.length - 1];
  if (last && last.mark === mark) last.text += text;
  else pieces.push({ text, mark });
}

/** The line's tokens, those not shared with its partner marked. */
export function wordMarks(line: string, partner: string): Piece[] {
  const tokens = tokenize(line);
  const other = tokenize(partner);
  const pieces: Piece[] = [];
  if (tokens.length === 0 || other.length === 0) {
    for (const token of tokens) merge(pieces, token, true);
    return pieces;
  }
  if ((tokens.length + 1) * (other.length + 1) > tokenTableCap) return coarseMarks(tokens, other);

  const table = lcsTable(tokens, other);
  const width = other.length + 1;
  let o = 0;
  let u = 0;
  while (o < tokens.length) {
    if (u < other.length && tokens[o] === other[u]) {
      merge(pieces, tokens[o], false);
      o++;
      u++;
    } else if (u >= other.length || table[(o + 1) * width + u] >= table[o * width + u + 1]) {
      merge(pieces, tokens[o], true);
      o++;
    } else {
      u++;
    }
  }
  return pieces;
}

// Pairs too long for a table: the shared start and end stay plain, the middle is marked.
function coarseMarks(tokens: string[], other: string[]): Piece[] {
  let head = 0;
  while (head < tokens.length && head < other.length && tokens[head] === other[head]) head++;
  let tail = 0;
  while (
    tail < tokens.length - head &&
    tail < other.length - head &&
    tokens[tokens.length - 1 - tail] === other[other.length - 1 - tail]
  )
    tail++;
  const pieces: Piece[] = [];
  tokens.forEach((token, index) => merge(pieces, token, index >= head && index < tokens.length - tail));
  return pieces;
}

const plain = (text: string): Piece[] => (text === '' ? [] : [{ text, mark: false }]);

function context(left: string, right: string): DiffRow {
  return {
    left: { pieces: plain(left), cls: 'diff-ctx', gutter: ' ' },
    right: { pieces: plain(right), cls: 'diff-ctx', gutter: ' ' },
  };
}

export const truncationNote = `(preview truncated — first ${lineCap} lines of each file)`;

/** The display rows of the side-by-side difference of two texts. */
export function diffLines(leftText: string, rightText: string): DiffResult {
  let a = leftText.split('\n');
  let b = rightText.split('\n');
  const truncated = a.length > lineCap || b.length > lineCap;
  if (a.length > lineCap) a = a.slice(0, lineCap);
  if (b.length > lineCap) b = b.slice(0, lineCap);

  const table = lcsTable(a, b);
  const width = b.length + 1;
  const rows: DiffRow[] = [];
  let i = 0;
  let j = 0;
  while (i < a.length || j < b.length) {
    if (i < a.length && j < b.length && a[i] === b[j]) {
      rows.push(context(a[i], b[j]));
      i++;
      j++;
      continue;
    }
    const deleted: string[] = [];
    const inserted: string[] = [];
    while (i < a.length && j < b.length && a[i] !== b[j]) {
      if (table[(i + 1) * width + j] >= table[i * width + j + 1]) deleted.push(a[i++]);
      else inserted.push(b[j++]);
    }
    if (j >= b.length) while (i < a.length) deleted.push(a[i++]);
    if (i >= a.length) while (j < b.length) inserted.push(b[j++]);

    const paired = Math.min(deleted.length, inserted.length);
    for (let k = 0; k < paired; k++) {
      rows.push({
        left: { pieces: wordMarks(deleted[k], inserted[k]), cls: 'diff-del', gutter: '-' },
        right: { pieces: wordMarks(inserted[k], deleted[k]), cls: 'diff-add', gutter: '+' },
      });
    }
    for (let k = paired; k < deleted.length; k++) {
      rows.push({
        left: { pieces: plain(deleted[k]), cls: 'diff-del', gutter: '-' },
        right: { pieces: [], cls: 'diff-del', gutter: ' ' },
      });
    }
    for (let k = paired; k < inserted.length; k++) {
      rows.push({
        left: { pieces: [], cls: 'diff-add', gutter: ' ' },
        right: { pieces: plain(inserted[k]), cls: 'diff-add', gutter: '+' },
      });
    }
  }
  if (truncated) rows.push(context(truncationNote, truncationNote));
  return { rows, truncated };
}
