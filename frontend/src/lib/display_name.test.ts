import { describe, expect, it } from 'vitest';

import { displayName, exactText } from './display_name';

describe('displayName', () => {
  it.each([
    ['plain name', 'report.docx', 'report.docx'],
    ['Chinese name', '报告.docx', '报告.docx'],
    ['a Latin-1 byte', 'caf\uf7e9.txt', 'caf\\xE9.txt'],
    ['a path with a cut character', '/home/u/\uf7e4\uf7b8/a.txt', '/home/u/\\xE4\\xB8/a.txt'],
    ['a genuine private-use character', 'x\uf7ef\uf79e\uf780y', 'x\uf780y'],
    ['an escaped 0xEF that starts no character', '\uf7ef.txt', '\\xEF.txt'],
    ['empty', '', ''],
  ])('%s', (_label, input, shown) => {
    expect(displayName(input)).toBe(shown);
  });

  it('leaves null and undefined as empty text', () => {
    expect(displayName(null)).toBe('');
    expect(displayName(undefined)).toBe('');
  });
});

describe('exactText', () => {
  it.each([
    ['plain path', '/home/u/report.docx', '/home/u/report.docx'],
    ['Chinese name', '/home/u/报告.docx', '/home/u/报告.docx'],
    ['a genuine private-use character', '/d/x\uf7ef\uf79e\uf780y', '/d/x\uf780y'],
    ['a Latin-1 byte', '/d/caf\uf7e9.txt', null],
    ['a cut character', '/home/u/\uf7e4\uf7b8/a.txt', null],
    ['a genuine character beside a byte', '/d/\uf7ef\uf79e\uf780\uf7e9', null],
    ['an escaped 0xEF that starts no character', '/d/\uf7ef.txt', null],
  ])('%s', (_label, input, text) => {
    expect(exactText(input)).toBe(text);
  });
});
