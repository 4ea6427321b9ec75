import { describe, expect, it } from 'vitest';
import { matchResult, report } from '../../lib/test_records';
import {
  copyToast,
  customDepth,
  depthParams,
  groupByFolder,
  isCancellation,
  isRunnable,
  moveToast,
  placeMenu,
  recycleToast,
  searchParams,
  summaryCount,
  type SearchForm,
} from './search_logic';

const form: SearchForm = {
  folder: 'C:\\Docs',
  keyword: ' invoice ',
  searchName: true,
  searchBody: true,
  fileTypes: ['pdf'],
  depth: 'top',
  customDepth: 2,
};

describe('what a search sends', () => {
  it.each([
    ['top', 2, false, 1],
    ['2', 2, true, 2],
    ['3', 2, true, 3],
    ['5', 2, true, 5],
    ['all', 2, true, 0],
    ['custom', 7, true, 7],
  ] as const)('depth %s (custom %i) sends recursive %s and maxDepth %i', (depth, custom, recursive, maxDepth) => {
    expect(depthParams(depth, custom)).toEqual({ recursive, maxDepth });
  });

  it.each([
    ['0', 1],
    ['-4', 1],
    ['abc', 1],
    ['', 1],
    ['0.5', 1],
    ['3.9', 3],
    ['150', 99],
    ['99', 99],
    [12, 12],
  ])('a typed custom depth %j is stored as %i', (typed, depth) => {
    expect(customDepth(typed)).toBe(depth);
  });

  it('trims the keyword and leaves out the modification date', () => {
    expect(searchParams(form)).toEqual({
      folder: 'C:\\Docs',
      keyword: 'invoice',
      searchName: true,
      searchBody: true,
      recursive: false,
      maxDepth: 1,
      fileTypes: ['pdf'],
    });
  });

  it.each([
    [{}, true],
    [{ keyword: '   ' }, false],
    [{ folder: '' }, false],
    [{ searchName: false, searchBody: false }, false],
    [{ searchName: false }, true],
  ])('with %j the search is runnable: %s', (change, runnable) => {
    expect(isRunnable({ ...form, ...change })).toBe(runnable);
  });

  it.each([
    ['context canceled', true],
    ['search CANCELLED', true],
    ['no folder selected', false],
  ])('%j is a cancellation: %s', (text, cancelled) => {
    expect(isCancellation(text)).toBe(cancelled);
  });
});

describe('grouping by folder', () => {
  it('orders the folders and keeps the result order inside each', () => {
    const hits = [
      matchResult({ path: 'C:\\b\\1.txt', name: '1.txt', dir: 'C:\\b' }),
      matchResult({ path: 'C:\\a\\2.txt', name: '2.txt', dir: 'C:\\a' }),
      matchResult({ path: 'C:\\b\\0.txt', name: '0.txt', dir: 'C:\\b' }),
      matchResult({ path: 'loose', name: 'loose' }),
    ];
    expect(groupByFolder(hits).map((group) => [group.dir, group.hits.map((hit) => hit.name)])).toEqual([
      ['', ['loose']],
      ['C:\\a', ['2.txt']],
      ['C:\\b', ['1.txt', '0.txt']],
    ]);
  });
});

describe('messages', () => {
  const done = (n: number) => Array.from({ length: n }, (_, i) => ({ path: `f${i}` }));
  it.each([
    [copyToast, { done: done(3) }, '3 copied'],
    [copyToast, { done: done(1), failed: done(2) }, '1 copied, 2 failed'],
    [moveToast, { done: done(2), failed: done(1) }, 'Moved 2 file(s), 1 failed'],
    [moveToast, {}, 'Moved 0 file(s)'],
    [recycleToast, { done: done(4), failed: [] }, 'Moved 4 file(s) to the Recycle Bin'],
    [recycleToast, { failed: done(1) }, 'Moved 0 file(s) to the Recycle Bin, 1 failed'],
  ])('%o of %j reads %j', (message, lists, text) => {
    expect(message(report(lists))).toBe(text);
  });

  it.each([
    [1, ' match'],
    [0, ' matches'],
    [2, ' matches'],
  ])('%i reads "%s"', (count, text) => {
    expect(summaryCount(count)).toBe(text);
  });
});

describe('context menu placement', () => {
  const window = { width: 1000, height: 700 };
  const menu = { width: 220, height: 180 };
  it.each([
    [
      { x: 100, y: 100 },
      { x: 100, y: 100 },
    ],
    [
      { x: 990, y: 690 },
      { x: 772, y: 512 },
    ],
    [
      { x: 772, y: 512 },
      { x: 772, y: 512 },
    ],
    [
      { x: 773, y: 513 },
      { x: 772, y: 512 },
    ],
  ])('opened at %j it is drawn at %j', (pointer, place) => {
    expect(placeMenu(pointer, menu, window)).toEqual(place);
  });

  it('keeps 8 px from the left and top when the window is smaller than the menu', () => {
    expect(placeMenu({ x: 50, y: 50 }, menu, { width: 200, height: 150 })).toEqual({ x: 8, y: 8 });
  });
});
