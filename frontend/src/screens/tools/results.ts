// The answers a run can bring, the slots the result views read them from, and the small
// computations of those views.
import { baseName } from '../../lib/format';
import type { BatchReply } from './form';
import type { CompareResult, DuplicateReport, FileCompare, RenamePlan, Report, Tool, UndoEntry } from '../../api';

export interface ResultSlots {
  report: Report | null;
  plan: RenamePlan | null;
  duplicates: DuplicateReport | null;
  folders: CompareResult | null;
  file: FileCompare | null;
}

export const emptySlots: ResultSlots = { report: null, plan: null, duplicates: null, folders: null, file: null };

const isRecord = (value: unknown) => value !== null && typeof value === 'object' && !Array.isArray(value);

/**
 * Puts the answer of a Batch method into the slot its result type names; an answer that is
 * not a record leaves every slot as it was. Routed by the method that was called, not by the
 * current tool, because a run may end after the user has switched to another tool. A method
 * whose result type changes fails the type check here instead of filling the wrong slot.
 */
export function routeAnswer(slots: ResultSlots, reply: BatchReply): ResultSlots {
  if (!isRecord(reply.answer)) return slots;
  switch (reply.method) {
    case 'RenamePreview':
      return { ...slots, plan: reply.answer };
    case 'FindDuplicates':
    case 'FindDuplicatesPaths':
    case 'DiscoverDuplicates':
      return { ...slots, duplicates: reply.answer };
    case 'CompareFolders':
      return { ...slots, folders: reply.answer };
    case 'CompareFiles':
      return { ...slots, file: reply.answer };
    // Answers that are no result of a run.
    case 'Tools':
    case 'UndoHistory':
    case 'RecordUndo':
    case 'Undo':
      return slots;
    default:
      return { ...slots, report: reply.answer };
  }
}

export const list = <T>(value: T[] | null | undefined): T[] => (Array.isArray(value) ? value : []);

/** The plan items that change a name. */
export function applyCount(plan: RenamePlan): number {
  return list(plan.items).filter((item) => item.new_path !== item.path).length;
}

/** Every file of every group except the one chosen to keep (the first by default). */
export function deletionList(report: DuplicateReport, keep: readonly number[]): string[] {
  const paths: string[] = [];
  list(report.groups).forEach((group, g) => {
    const kept = keep[g] ?? 0;
    list(group.files).forEach((file, index) => {
      if (index !== kept) paths.push(file);
    });
  });
  return paths;
}

/**
 * Whether the report's `extra` is an undo id. Split and merge put a summary or an output path
 * there, so it counts only when it names an entry of the recent operations.
 */
export function undoable(report: Report, history: readonly (Partial<UndoEntry> & Pick<UndoEntry, 'id'>)[]): boolean {
  if (!report.extra || list(report.failed).length > 0) return false;
  return history.some((entry) => entry.id === report.extra);
}

/** The report's heading: "rename — 3 done, 1 failed, 2 skipped". */
export function reportHeading(report: Report): string {
  let text = `${report.tool} — ${list(report.done).length} done`;
  const failed = list(report.failed).length;
  const skipped = list(report.skipped).length;
  if (failed > 0) text += `, ${failed} failed`;
  if (skipped > 0) text += `, ${skipped} skipped`;
  return text;
}

// Journal tools that are not cards of the catalogue: the search screen's move and the
// comparison view's highlighting.
const journalNames: Record<string, string> = {
  move: 'Move to folder',
  highlight: 'Highlight differences',
};

/** The files an entry touched, each once, in the order of its steps. */
export function entryFiles(entry: UndoEntry): string[] {
  const seen = new Set<string>();
  for (const step of list(entry.steps)) if (step.from) seen.add(step.from);
  return [...seen];
}

export interface EntrySummary {
  tool: string;
  files: number;
  first: string;
}

/** What an entry did, as the recent operations show it: the card's name, the file count, the first file. */
export function describeEntry(entry: UndoEntry, tools: readonly Tool[]): EntrySummary {
  const files = entryFiles(entry);
  const card = tools.find((t) => t.id === entry.tool);
  return {
    tool: card?.name ?? journalNames[entry.tool] ?? entry.tool,
    files: files.length,
    first: files.length > 0 ? baseName(files[0]) : '',
  };
}

/** "3 files · report.docx and 2 more" */
export function entryLine(summary: EntrySummary): string {
  if (summary.files === 0) return 'no files';
  const count = `${summary.files} file${summary.files === 1 ? '' : 's'}`;
  const more = summary.files > 1 ? ` and ${summary.files - 1} more` : '';
  return `${count} · ${summary.first}${more}`;
}

/** The result view's line after an undo. */
export function undoneLine(entry: UndoEntry | undefined): string {
  const files = entry ? entryFiles(entry).length : 0;
  return `Undone: ${files} file${files === 1 ? '' : 's'} restored`;
}

/** Name stems that mark a file as a copy of another. */
const copyMarkers = [/\bcopy\b/i, /副本/, /\(\d+\)\s*$/, /\s-\s*copy\b/i, /\bkopie\b/i, /\bcopie\b/i];

function stem(path: string): string {
  const name = baseName(path);
  const dot = name.lastIndexOf('.');
  return dot > 0 ? name.slice(0, dot) : name;
}

export const looksLikeCopy = (path: string) => copyMarkers.some((marker) => marker.test(stem(path)));

/**
 * The index of the file a duplicate group keeps by default: the one without a copy marker in
 * its name, then the oldest modified, then the shortest path. `modified` maps a path to its
 * modification time in milliseconds where known.
 */
export function originalIndex(
  files: readonly string[],
  modified: (path: string) => number | undefined = () => undefined,
): number {
  let best = 0;
  const rank = (path: string) => [
    looksLikeCopy(path) ? 1 : 0,
    modified(path) ?? Number.MAX_SAFE_INTEGER,
    Array.from(path).length,
  ];
  for (let i = 1; i < files.length; i++) {
    const a = rank(files[i]);
    const b = rank(files[best]);
    const order = a[0] - b[0] || a[1] - b[1] || a[2] - b[2];
    if (order < 0) best = i;
  }
  return best;
}
