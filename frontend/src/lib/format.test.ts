import { describe, expect, it } from 'vitest';
import { baseName, formatSize } from './format';

describe('formatSize', () => {
  it.each([
    [0, '0 B'],
    [undefined, '0 B'],
    [1023, '1023 B'],
    [1024, '1.0 KB'],
    [1536, '1.5 KB'],
    [100 * 1024, '100 KB'],
    [1024 * 1024 - 1, '1024 KB'],
    [1024 * 1024, '1.0 MB'],
  ])('%s bytes read %s', (bytes, text) => {
    expect(formatSize(bytes)).toBe(text);
  });
});

describe('baseName', () => {
  it.each([
    ['C:\\Docs\\report.docx', 'report.docx'],
    ['/home/ann/notes.txt', 'notes.txt'],
    ['plain', 'plain'],
  ])('%s gives %s', (path, name) => {
    expect(baseName(path)).toBe(name);
  });
});
