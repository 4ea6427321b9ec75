import { describe, expect, it, vi } from 'vitest';
import { render } from '@testing-library/preact';
import { HitTable, windowFrom, type RowActions } from './hit_table';
import type { MatchResult } from './search_logic';
import { matchResult } from '../../lib/test_records';

const actions: RowActions = { toggle: vi.fn(), open: vi.fn(), reveal: vi.fn(), copyPath: vi.fn(), menu: vi.fn() };

function hits(count: number): MatchResult[] {
  return Array.from({ length: count }, (_, i) =>
    matchResult({
      path: `C:\\Docs\\d${i % 7}\\note ${i}.txt`,
      name: `note ${i}.txt`,
      dir: `C:\\Docs\\d${i % 7}`,
      matchName: true,
    }),
  );
}

function table(results: MatchResult[], grouped = false) {
  const { container } = render(
    <HitTable
      results={results}
      grouped={grouped}
      keyword="note"
      selection={new Set()}
      actions={actions}
      onToggleAll={() => {}}
    />,
  );
  const rows = container.querySelectorAll('tbody tr');
  const spacers = Array.from(container.querySelectorAll<HTMLElement>('tbody tr.spacer'));
  return { drawn: container.querySelectorAll('tbody tr.hit').length, rows, spacers };
}

describe('hit table', () => {
  it('draws every row of a short list', () => {
    const { drawn, spacers } = table(hits(windowFrom));
    expect(drawn).toBe(windowFrom);
    expect(spacers).toHaveLength(0);
  });

  it.each([false, true])('draws only the rows near the view of a long list (grouped: %s)', (grouped) => {
    const { drawn, rows, spacers } = table(hits(10000), grouped);
    expect(drawn).toBeGreaterThan(10);
    expect(drawn).toBeLessThan(100);
    // The rows below stand in as one spacer as tall as their estimates.
    expect(spacers).toHaveLength(1);
    expect(parseFloat(spacers[0].style.height)).toBeGreaterThan(9000 * 50);
    if (grouped) expect(rows[0].textContent).toBe('📁 C:\\Docs\\d0 (1429)');
    else expect(rows[0].textContent).toContain('note 0.txt');
  });

  it('shows the page of a PDF hit beside its snippet, and none for other hits', () => {
    const { container } = render(
      <HitTable
        results={[
          matchResult({
            path: '/d/a.pdf',
            name: 'a.pdf',
            matchBody: true,
            snippet: 'the note on page twelve',
            page: 12,
          }),
          matchResult({ path: '/d/b.docx', name: 'b.docx', matchBody: true, snippet: 'a note' }),
        ]}
        grouped={false}
        keyword="note"
        selection={new Set()}
        actions={actions}
        onToggleAll={() => {}}
      />,
    );
    const snippets = container.querySelectorAll('.hit__snippet');
    expect(snippets[0].textContent).toBe('p. 12“the note on page twelve”');
    expect(snippets[0].querySelector('.hit__page')!.textContent).toBe('p. 12');
    expect(snippets[1].querySelector('.hit__page')).toBeNull();
  });
});
