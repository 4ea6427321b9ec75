import { describe, expect, test } from 'vitest';
import { type Cell, diffLines, lcsTable, lineCap, tokenize, truncationNote, wordMarks } from './diff';

const text = (cell: Cell) => cell.pieces.map((p) => p.text).join('');
const marked = (cell: Cell) => cell.pieces.filter((p) => p.mark).map((p) => p.text);
const shape = (rows: ReturnType<typeof diffLines>['rows']) =>
  rows.map((r) => [r.left.gutter + text(r.left), r.left.cls, r.right.gutter + text(r.right), r.right.cls]);

describe('line difference', () => {
  test.each([
    {
      name: 'one changed line between context',
      left: 'a\nb\nc',
      right: 'a\nx\nc',
      rows: [
        [' a', 'diff-ctx', ' a', 'diff-ctx'],
        ['-b', 'diff-del', '+x', 'diff-add'],
        [' c', 'diff-ctx', ' c', 'diff-ctx'],
      ],
    },
    {
      name: 'a deleted last line',
      left: 'a\nb',
      right: 'a',
      rows: [
        [' a', 'diff-ctx', ' a', 'diff-ctx'],
        ['-b', 'diff-del', ' ', 'diff-del'],
      ],
    },
    {
      name: 'an inserted first line',
      left: 'b',
      right: 'a\nb',
      rows: [
        [' ', 'diff-add', '+a', 'diff-add'],
        [' b', 'diff-ctx', ' b', 'diff-ctx'],
      ],
    },
    {
      name: 'more deletions than insertions in one block pair first, then stand alone',
      left: 'x\np\nq\nr\ny',
      right: 'x\ns\ny',
      rows: [
        [' x', 'diff-ctx', ' x', 'diff-ctx'],
        ['-p', 'diff-del', '+s', 'diff-add'],
        ['-q', 'diff-del', ' ', 'diff-del'],
        ['-r', 'diff-del', ' ', 'diff-del'],
        [' y', 'diff-ctx', ' y', 'diff-ctx'],
      ],
    },
    {
      name: 'identical texts are all context',
      left: 'same\nlines',
      right: 'same\nlines',
      rows: [
        [' same', 'diff-ctx', ' same', 'diff-ctx'],
        [' lines', 'diff-ctx', ' lines', 'diff-ctx'],
      ],
    },
    {
      name: 'two empty texts are one empty context line',
      left: '',
      right: '',
      rows: [[' ', 'diff-ctx', ' ', 'diff-ctx']],
    },
  ])('$name', ({ left, right, rows }) => {
    const result = diffLines(left, right);
    expect(result.truncated).toBe(false);
    expect(shape(result.rows)).toEqual(rows);
  });

  test('ties favour deleting: the left line comes first in a swap', () => {
    // a,b against b,a: both orders keep one line; the walk deletes a before inserting.
    expect(shape(diffLines('a\nb', 'b\na').rows)).toEqual([
      ['-a', 'diff-del', ' ', 'diff-del'],
      [' b', 'diff-ctx', ' b', 'diff-ctx'],
      [' ', 'diff-add', '+a', 'diff-add'],
    ]);
  });

  test('texts over the cap compare only their first lines and end with the truncation row', () => {
    const lines = (n: number, at: (k: number) => string) => Array.from({ length: n }, (_, k) => at(k)).join('\n');
    const left = lines(2500, (k) => `line ${k}`);
    const right = lines(2500, (k) => (k === 2100 ? 'changed' : `line ${k}`));
    const { rows, truncated } = diffLines(left, right);
    expect(truncated).toBe(true);
    expect(rows).toHaveLength(lineCap + 1);
    // The change at line 2100 lies beyond the cap, so every compared row is context.
    expect(rows.slice(0, lineCap).every((r) => r.left.cls === 'diff-ctx')).toBe(true);
    const last = rows[rows.length - 1];
    expect([text(last.left), text(last.right), last.left.cls]).toEqual([truncationNote, truncationNote, 'diff-ctx']);
    expect(truncationNote).toBe('(preview truncated — first 2000 lines of each file)');
  });

  test('one long side alone truncates too', () => {
    const { rows, truncated } = diffLines(Array(2001).fill('x').join('\n'), 'x');
    expect(truncated).toBe(true);
    expect(rows).toHaveLength(2000 + 1);
  });

  test('the line table is 16-bit and holds the LCS lengths', () => {
    const table = lcsTable(['a', 'b', 'c'], ['a', 'x', 'c']);
    expect(table).toBeInstanceOf(Uint16Array);
    expect(table[0]).toBe(2);
    expect(table.length).toBe(16);
  });
});

describe('word marks', () => {
  test('only the differing tokens are marked', () => {
    const [row] = diffLines('total 10 EUR', 'total 12 EUR').rows;
    expect(marked(row.left)).toEqual(['10']);
    expect(marked(row.right)).toEqual(['12']);
    expect(text(row.left)).toBe('total 10 EUR');
  });

  test('a line changed against an empty line is marked whole', () => {
    const rows = diffLines('a\nsome words here\nc', 'a\n\nc').rows;
    expect(marked(rows[1].left)).toEqual(['some words here']);
    expect(rows[1].right.pieces).toEqual([]);
  });

  test('whitespace runs are tokens of their own', () => {
    expect(wordMarks('a  b', 'a b')).toEqual([
      { text: 'a', mark: false },
      { text: '  ', mark: true },
      { text: 'b', mark: false },
    ]);
  });

  test.each([
    // A changed word is marked whole, never part of it; punctuation is a token of its own.
    ['This section describes the plan.', 'This section explains the plan.', ['describes'], ['explains']],
    ['the plan.', 'the plan;', ['.'], [';']],
    ["don't stop", 'do not stop', ["don't"], ['do', ' ', 'not']],
    ['state-of-the-art tools', 'modern tools', ['state-of-the-art'], ['modern']],
    // Chinese writes no spaces: one changed character is marked, not the whole sentence.
    ['本文描述了计划。', '本文解释了计划。', ['描述'], ['解释']],
    ['Café 42', 'Cafe 42', ['Café'], ['Cafe']],
  ])('%j against %j marks words whole', (left, right, leftMarks, rightMarks) => {
    const [row] = diffLines(left, right).rows;
    const marks = (cell: Cell) => cell.pieces.filter((p) => p.mark).map((p) => p.text);
    expect(marks(row.left).join('|')).toBe(leftMarks.join(''));
    expect(marks(row.right).join('|')).toBe(rightMarks.join(''));
    expect(text(row.left)).toBe(left);
  });

  test('tokens give the line back, emoji and surrogate pairs whole', () => {
    for (const line of ['a  b', 'x😀y', '表格 table,\tend', '']) {
      const tokens = tokenize(line);
      expect(tokens.join('')).toBe(line);
      expect(tokens.every((t) => t.length > 0)).toBe(true);
    }
    expect(tokenize('x😀y')).toEqual(['x', '😀', 'y']);
  });

  test('pairs too long for a table mark only what lies between their shared start and end', () => {
    const words = Array.from({ length: 3000 }, (_, k) => `w${k}`);
    const changed = [...words];
    changed[1500] = 'CHANGED';
    const pieces = wordMarks(words.join(' '), changed.join(' '));
    expect(pieces.filter((p) => p.mark).map((p) => p.text)).toEqual(['w1500']);
    expect(pieces.map((p) => p.text).join('')).toBe(words.join(' '));
  });
});
