import { describe, expect, it } from 'vitest';
import { baseName, formatDate, formatSize, shortenMiddle } from './format';

describe('formatSize', () => {
  it.each([
    [0, '0 B'],
    [undefined, '0 B'],
    [1, '1 B'],
    [1023, '1023 B'],
    [1024, '1.0 KB'],
    [1536, '1.5 KB'],
    [100 * 1024, '100 KB'],
    [1024 * 1024 - 1, '1024 KB'],
    [1024 * 1024, '1.0 MB'],
    [5.25 * 1024 ** 3, '5.3 GB'],
    [2 * 1024 ** 4, '2.0 TB'],
    [2048 * 1024 ** 4, '2048 TB'],
  ])('%s bytes read %s', (bytes, text) => {
    expect(formatSize(bytes)).toBe(text);
  });
});

describe('formatDate', () => {
  it.each([
    ['', '—'],
    [undefined, '—'],
    ['not a date', 'not a date'],
  ])('%j gives %j', (text, shown) => {
    expect(formatDate(text)).toBe(shown);
  });

  it('writes local time with abbreviated month, two-digit hour and AM or PM', () => {
    // Built from local parts so the test holds in every time zone.
    const local = new Date(2024, 2, 5, 9, 7, 30);
    expect(formatDate(local.toISOString())).toBe('Mar 5, 2024, 09:07 AM');
    const evening = new Date(2024, 11, 31, 21, 45);
    expect(formatDate(evening.toISOString())).toBe('Dec 31, 2024, 09:45 PM');
  });

  it('reads the back-end times with a nine-digit fraction and an offset', () => {
    expect(formatDate('2024-03-05T09:07:00.123456789Z')).toBe(formatDate('2024-03-05T09:07:00Z'));
  });
});

describe('baseName', () => {
  it.each([
    ['C:\\Docs\\report.docx', 'report.docx'],
    ['/home/ann/notes.txt', 'notes.txt'],
    ['C:\\Docs/mixed\\last.pdf', 'last.pdf'],
    ['plain', 'plain'],
    ['C:\\Docs\\', ''],
  ])('%s gives %s', (path, name) => {
    expect(baseName(path)).toBe(name);
  });
});

describe('shortenMiddle', () => {
  const path64 = 'C:\\' + 'a'.repeat(57) + '.txt';
  const path65 = '/' + 'b'.repeat(30) + '/' + 'c'.repeat(29) + '.pdf';

  it('keeps a text of at most the maximum unchanged', () => {
    expect(path64).toHaveLength(64);
    expect(shortenMiddle(path64, 64)).toBe(path64);
    expect(shortenMiddle('', 10)).toBe('');
  });

  it.each([
    [64, 39, 24],
    [28, 17, 10],
  ])('shortens to %i characters: %i, "…", %i', (max, head, tail) => {
    const text = 'x'.repeat(max - 5) + '0123456789';
    const short = shortenMiddle(text, max);
    expect(short).toHaveLength(max);
    expect(short.slice(0, head)).toBe(text.slice(0, head));
    expect(short[head]).toBe('…');
    expect(short.slice(head + 1)).toBe(text.slice(text.length - tail));
  });

  it('shortens a 65-character path to its first 39 and last 24 characters', () => {
    expect(path65).toHaveLength(65);
    expect(shortenMiddle(path65, 64)).toBe(path65.slice(0, 39) + '…' + path65.slice(-24));
  });

  it('never splits a character outside the basic plane', () => {
    const text = '📁'.repeat(30);
    expect(shortenMiddle(text, 10)).toBe('📁'.repeat(6) + '…' + '📁'.repeat(3));
  });
});
