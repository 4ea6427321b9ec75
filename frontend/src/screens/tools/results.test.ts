import { describe, expect, test } from 'vitest';
import type { Report } from '../../api';
import {
  type ResultSlots,
  applyCount,
  deletionList,
  looksLikeCopy,
  originalIndex,
  emptySlots,
  reportHeading,
  routeAnswer,
  undoable,
} from './results';
import type { BatchReply } from './form';
import { duplicateReport, fileCompare, report as reportOf } from '../../lib/test_records';

describe('answers are routed by the method that was called', () => {
  const report = reportOf({ tool: 'rename' });
  const plan = { items: [] };
  const dups = duplicateReport();
  const folders = { left_only: null, right_only: null, changed: null, same: null, root_left: 'L', root_right: 'R' };
  const file = fileCompare({ left: 'a', right: 'b' });

  test.each([
    ['ReplaceText', report, 'report'],
    ['RenameApply', report, 'report'],
    ['RenamePreview', plan, 'plan'],
    ['FindDuplicatesPaths', dups, 'duplicates'],
    ['CompareFolders', folders, 'folders'],
    ['CompareFiles', file, 'file'],
  ] as [BatchReply['method'], unknown, keyof ResultSlots][])('%s fills only its slot', (method, answer, slot) => {
    // Every slot already holds something, so an overwritten neighbour shows.
    const before = Object.fromEntries(
      Object.keys(emptySlots).map((key) => [key, { earlier: key }]),
    ) as unknown as ResultSlots;
    const after = routeAnswer(before, { method, answer } as BatchReply);
    for (const key of Object.keys(emptySlots) as (keyof ResultSlots)[]) {
      expect(after[key]).toBe(key === slot ? answer : before[key]);
    }
  });

  // The bridge cannot check what arrives: an answer that is not a record changes nothing.
  test.each([[undefined], [null], ['text'], [[{ tool: 'x' }]]])('%j leaves every slot', (answer) => {
    const before: ResultSlots = { ...emptySlots, report };
    expect(routeAnswer(before, { method: 'ReplaceText', answer } as unknown as BatchReply)).toBe(before);
  });

  test.each([
    ['Undo', undefined],
    ['RecordUndo', 'undo-1'],
    ['Tools', [{ id: 'rename' }]],
  ] as [BatchReply['method'], unknown][])('%s fills no slot', (method, answer) => {
    const before: ResultSlots = { ...emptySlots, report };
    expect(routeAnswer(before, { method, answer } as BatchReply)).toBe(before);
  });
});

describe('view computations', () => {
  test('the apply count counts the items whose path changes', () => {
    const item = (path: string, to: string) => ({ path, new_path: to, old_name: path, new_name: to });
    const plan = { items: [item('a', 'A'), item('b', 'b'), item('c', 'C'), item('d', 'd'), item('e', 'E')] };
    expect(applyCount(plan)).toBe(3);
  });

  test('the deletion list leaves out the kept file of each group, in report order', () => {
    const report = duplicateReport({
      groups: [
        { hash: 'a', files: ['a1', 'a2', 'a3'], size: 1 },
        { hash: 'b', files: ['b1', 'b2', 'b3'], size: 2 },
      ],
      wasted_bytes: 6,
    });
    expect(deletionList(report, [])).toEqual(['a2', 'a3', 'b2', 'b3']);
    expect(deletionList(report, [2, 1])).toEqual(['a1', 'a2', 'b1', 'b3']);
  });

  test.each([
    ['an id of the list', { extra: 'rename-1' }, true],
    ['an id with a failed entry', { extra: 'rename-1', failed: [{ path: 'x', error: 'e' }] }, false],
    ['a summary text, as split writes it', { extra: '3 parts' }, false],
    ['no extra', {}, false],
  ])('the undo pointer for %s: %s', (_, patch, shown) => {
    const report: Report = reportOf({ tool: 'rename', done: [{ path: 'a' }], ...patch });
    expect(undoable(report, [{ id: 'rename-1', tool: 'rename', created_at: '' }])).toBe(shown);
  });

  test.each([
    [{ done: [{ path: 'a' }] }, 'meta — 1 done'],
    [{ failed: [{ path: 'a' }], skipped: [{ path: 'b' }, { path: 'c' }] }, 'meta — 0 done, 1 failed, 2 skipped'],
  ])('the report heading of %j', (lists, heading) => {
    expect(reportHeading(reportOf({ tool: 'meta', ...lists }))).toBe(heading);
  });
});

describe('the file that looks original', () => {
  test.each([
    ['report - Copy.docx', true],
    ['report - copy (2).docx', true],
    ['Copy of report.docx', true],
    ['report (1).docx', true],
    ['报告 - 副本.docx', true],
    ['报告副本.docx', true],
    ['report.docx', false],
    ['copyright.docx', false],
    ['photocopy-form.pdf', false],
    ['chapter (1990 edition).txt', false],
    ['/d/copy/report.docx', false],
  ])('%s is a copy: %s', (path, copy) => {
    expect(looksLikeCopy(path)).toBe(copy);
  });

  test.each([
    ['no marker beats the order given', ['/d/a - Copy.txt', '/d/a.txt'], {}, 1],
    ['then the oldest', ['/d/x/a.txt', '/d/a.txt'], { '/d/x/a.txt': 1, '/d/a.txt': 2 }, 0],
    ['then the shortest path', ['/d/x/a.txt', '/d/a.txt'], {}, 1],
    ['a copy stays a copy even when older', ['/d/a (1).txt', '/d/a.txt'], { '/d/a (1).txt': 1, '/d/a.txt': 5 }, 1],
    ['a known time beats an unknown one', ['/d/a.txt', '/d/x/a.txt'], { '/d/x/a.txt': 9 }, 1],
  ] as [string, string[], Record<string, number>, number][])('%s', (_, files, times, expected) => {
    expect(originalIndex(files, (path) => times[path])).toBe(expected);
  });
});
