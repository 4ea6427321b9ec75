// Marks every occurrence of the keyword, ignoring letter case, in names and snippets.
import type { ComponentChildren } from 'preact';

/**
 * Lower-cases the text one code point at a time and remembers where each lowered unit came
 * from, so a match found in the lowered text maps back onto the text as it was even where
 * lower-casing changes the length (İ becomes two units).
 */
function lowered(text: string): { lower: string; starts: number[]; ends: number[] } {
  let lower = '';
  const starts: number[] = [];
  const ends: number[] = [];
  let index = 0;
  for (const char of text) {
    const piece = char.toLowerCase();
    for (let unit = 0; unit < piece.length; unit++) {
      starts.push(index);
      ends.push(index + char.length);
    }
    lower += piece;
    index += char.length;
  }
  return { lower, starts, ends };
}

export function highlightKeyword(text: string, keyword: string): ComponentChildren {
  const needle = (keyword ?? '').trim().toLowerCase();
  if (!text || !needle) return text;
  const { lower, starts, ends } = lowered(text);
  const pieces: ComponentChildren[] = [];
  let plainFrom = 0; // in the original text
  // `at` and the next search start are in the lowered text.
  for (let at = lower.indexOf(needle); at >= 0; at = lower.indexOf(needle, at + needle.length)) {
    const start = Math.max(starts[at], plainFrom);
    const end = ends[at + needle.length - 1];
    if (start > plainFrom) pieces.push(text.slice(plainFrom, start));
    pieces.push(
      <mark class="hl" key={pieces.length}>
        {text.slice(start, end)}
      </mark>,
    );
    plainFrom = end;
  }
  if (pieces.length === 0) return text;
  if (plainFrom < text.length) pieces.push(text.slice(plainFrom));
  return pieces;
}
