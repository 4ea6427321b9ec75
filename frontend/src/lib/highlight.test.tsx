import { describe, expect, it } from 'vitest';
import { render } from '@testing-library/preact';
import { highlightKeyword } from './highlight';

function marked(text: string, keyword: string): { html: string; marks: string[] } {
  const { container } = render(<span>{highlightKeyword(text, keyword)}</span>);
  return {
    html: container.textContent ?? '',
    marks: Array.from(container.querySelectorAll('mark.hl')).map((mark) => mark.textContent ?? ''),
  };
}

describe('highlightKeyword', () => {
  it.each([
    ['Report REPORT report', ' report ', ['Report', 'REPORT', 'report']],
    ['aaa', 'aa', ['aa']],
    ['aaaa', 'aa', ['aa', 'aa']],
    ['nothing here', 'report', []],
    ['', 'report', []],
    ['some text', '   ', []],
    ['Straße STRASSE', 'straße', ['Straße']],
    ['İstanbul and istanbul', 'stan', ['stan', 'stan']],
  ])('%j with %j marks %j', (text, keyword, marks) => {
    const result = marked(text, keyword);
    expect(result.marks).toEqual(marks);
    // Nothing is lost or doubled around the marks.
    expect(result.html).toBe(text);
  });

  it('gives back the plain text when nothing matches', () => {
    expect(highlightKeyword('plain', 'x')).toBe('plain');
    expect(highlightKeyword('plain', '')).toBe('plain');
  });
});
