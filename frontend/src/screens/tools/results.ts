// The answers a run can bring, the slots the result views read them from, and the small
// computations of those views.
import type { Report, ResultEntry } from '../../lib/report';
export type { Report, ResultEntry };

export interface RenameItem {
  path: string;
  old_name: string;
  new_name: string;
  new_path: string;
  note?: string;
}

export interface RenamePlan {
  items: RenameItem[];
}

export interface DuplicateGroup {
  hash?: string;
  files: string[];
  size: number;
}

export interface DuplicateReport {
  groups: DuplicateGroup[] | null;
  total_files?: number;
  duplicate_files?: number;
  wasted_bytes: number;
}

export interface CompareResult {
  left_only: string[] | null;
  right_only: string[] | null;
  changed: string[] | null;
  same?: string[] | null;
  root_left?: string;
  root_right?: string;
}

export interface FileCompare {
  left: string;
  right: string;
  same_size: boolean;
  same_hash: boolean;
  hash_left: string;
  hash_right: string;
  size_left: number;
  size_right: number;
  text_left: string;
  text_right: string;
  text_avail: boolean;
}

export interface UndoEntry {
  id: string;
  tool: string;
  created_at: string;
}

export interface ResultSlots {
  report: Report | null;
  plan: RenamePlan | null;
  duplicates: DuplicateReport | null;
  folders: CompareResult | null;
  file: FileCompare | null;
}

export const emptySlots: ResultSlots = { report: null, plan: null, duplicates: null, folders: null, file: null };

const has = (answer: unknown, key: string) =>
  answer !== null && typeof answer === 'object' && !Array.isArray(answer) && key in answer;

/**
 * Puts an answer into the slot its shape names; answers of no known shape leave every slot
 * as it was. Routed by shape, not by the tool, because a run may end after the user has
 * switched to another tool.
 */
export function routeAnswer(slots: ResultSlots, answer: unknown): ResultSlots {
  if (has(answer, 'tool')) return { ...slots, report: answer as Report };
  if (has(answer, 'groups')) return { ...slots, duplicates: answer as DuplicateReport };
  if (has(answer, 'root_left')) return { ...slots, folders: answer as CompareResult };
  if (has(answer, 'hash_left')) return { ...slots, file: answer as FileCompare };
  if (has(answer, 'items')) return { ...slots, plan: answer as RenamePlan };
  return slots;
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
export function undoable(report: Report, history: readonly UndoEntry[]): boolean {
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
