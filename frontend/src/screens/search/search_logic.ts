// The search screen's rules that need no page: what a search sends, when it may run, how
// hits are grouped and what the result actions report.
import type { MatchResult, Report, ResultEntry } from '../../api';
export type { MatchResult, Report, ResultEntry };

/** The payload of "search:progress"; the screen reads only these three. */
export interface Progress {
  scanned?: number;
  hits?: number;
  current?: string;
}

export type DepthMode = 'top' | '2' | '3' | '5' | 'all' | 'custom';

export const depthOptions: readonly { value: DepthMode; label: string }[] = [
  { value: 'top', label: 'Top folder only' },
  { value: '2', label: '2 levels' },
  { value: '3', label: '3 levels' },
  { value: '5', label: '5 levels' },
  { value: 'all', label: 'All subfolders' },
  { value: 'custom', label: 'Custom…' },
];

export const fileTypeChips: readonly { id: string; label: string }[] = [
  { id: 'word', label: 'Word' },
  { id: 'excel', label: 'Excel' },
  { id: 'powerpoint', label: 'PowerPoint' },
  { id: 'pdf', label: 'PDF' },
  { id: 'text', label: 'Text' },
];

export const depthTooltip = 'How deep the search descends';

/** What a typed custom depth stores: its floor, 1 for no number or zero, within 1..99. */
export function customDepth(typed: string | number): number {
  const value = Math.floor(Number(typed));
  if (!Number.isFinite(value) || value === 0 || (typeof typed === 'string' && typed.trim() === '')) return 1;
  return Math.min(99, Math.max(1, value));
}

export function depthParams(mode: DepthMode, custom: number): { recursive: boolean; maxDepth: number } {
  switch (mode) {
    case 'top':
      return { recursive: false, maxDepth: 1 };
    case 'all':
      return { recursive: true, maxDepth: 0 };
    case 'custom':
      return { recursive: true, maxDepth: customDepth(custom) };
    default:
      return { recursive: true, maxDepth: Number(mode) };
  }
}

export interface SearchForm {
  folder: string;
  keyword: string;
  searchName: boolean;
  searchBody: boolean;
  fileTypes: string[];
  depth: DepthMode;
  customDepth: number;
}

/** A folder, a keyword that is not blank, and at least one of names and contents. */
export function isRunnable(form: SearchForm): boolean {
  return form.folder !== '' && form.keyword.trim() !== '' && (form.searchName || form.searchBody);
}

/** The `Params` record of Search.Search. */
export function searchParams(form: SearchForm) {
  return {
    folder: form.folder,
    keyword: form.keyword.trim(),
    searchName: form.searchName,
    searchBody: form.searchBody,
    ...depthParams(form.depth, form.customDepth),
    fileTypes: [...form.fileTypes],
  };
}

/** Search errors that only say a newer search took over are not reported. */
export function isCancellation(text: string): boolean {
  return text.toLowerCase().includes('cancel');
}

export interface Group {
  dir: string;
  hits: MatchResult[];
}

const folderOrder = new Intl.Collator();

/** Hits by folder: folders in locale order, hits inside a group in result order. */
export function groupByFolder(results: readonly MatchResult[]): Group[] {
  const groups = new Map<string, MatchResult[]>();
  for (const hit of results) {
    const dir = hit.dir ?? '';
    let list = groups.get(dir);
    if (!list) groups.set(dir, (list = []));
    list.push(hit);
  }
  return [...groups.entries()].sort(([a], [b]) => folderOrder.compare(a, b)).map(([dir, hits]) => ({ dir, hits }));
}

export function summaryCount(count: number): string {
  return count === 1 ? ' match' : ' matches';
}

const entries = (list: ResultEntry[] | null | undefined) => list ?? [];

function failureSuffix(report: Report): string {
  const failed = entries(report.failed).length;
  return failed > 0 ? `, ${failed} failed` : '';
}

/** Why "Copy path" copies nothing for a name that is not UTF-8. */
export const pathNotCopied =
  'This file name contains bytes that are not text, so the clipboard cannot hold its path exactly. ' +
  'Use “Show in folder” or “Reveal in folder” to reach the file.';

export function copyToast(report: Report): string {
  return `${entries(report.done).length} copied${failureSuffix(report)}`;
}

export function moveToast(report: Report): string {
  return `Moved ${entries(report.done).length} file(s)${failureSuffix(report)}`;
}

export function recycleToast(report: Report): string {
  return `Moved ${entries(report.done).length} file(s) to the Recycle Bin${failureSuffix(report)}`;
}

/** The paths a move or delete took away, to drop from the results and the selection. */
export function removedPaths(report: Report): Set<string> {
  return new Set(entries(report.done).map((entry) => entry.path));
}

/**
 * Where a menu drawn at the pointer goes so it stays 8 px inside the window: pushed left
 * (and up) when its far edge would pass the window's edge less 8 px.
 */
export function placeMenu(
  pointer: { x: number; y: number },
  menu: { width: number; height: number },
  window: { width: number; height: number },
): { x: number; y: number } {
  const margin = 8;
  let { x, y } = pointer;
  if (x + menu.width > window.width - margin) x = Math.max(margin, window.width - margin - menu.width);
  if (y + menu.height > window.height - margin) y = Math.max(margin, window.height - margin - menu.height);
  return { x, y };
}

/**
 * What the banner says when some files of an action failed: the toast's counts, the first
 * reason, and every failure for the disclosure. Null when nothing failed.
 */
export function failureReport(summary: string, report: Report): { text: string; details: string[] } | null {
  const failed = entries(report.failed);
  if (failed.length === 0) return null;
  const line = (entry: ResultEntry) => (entry.error ? `${entry.path}: ${entry.error}` : entry.path);
  return { text: `${summary}. ${line(failed[0])}`, details: failed.map(line) };
}
