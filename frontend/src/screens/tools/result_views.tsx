// What the last runs returned, shown under the tool form.

import { baseName, formatDate, formatSize } from '../../lib/format';
import type { Tool } from '../../lib/tool_groups';
import { DiffPanel } from './diff_view';
import type { CompareResult, DuplicateReport, FileCompare, RenamePlan, Report, UndoEntry } from '../../api';
import { describeEntry, entryLine, list, reportHeading, undoable } from './results';
import { displayName } from '../../lib/display_name';

export function RenamePreview({ plan }: { plan: RenamePlan }) {
  return (
    <section class="tr-view">
      <h4 class="tr-heading">Preview — nothing is renamed yet</h4>
      <table class="tr-table">
        <thead>
          <tr>
            <th>From</th>
            <th>To</th>
            <th class="tr-note-col" />
          </tr>
        </thead>
        <tbody>
          {list(plan.items).map((item) => (
            <tr>
              <td class="tr-mono">{displayName(item.old_name)}</td>
              <td>
                {item.new_path !== item.path ? (
                  <b>{displayName(item.new_name)}</b>
                ) : (
                  <span class="tr-dim">unchanged</span>
                )}
              </td>
              <td class="tr-dim">{item.note ?? ''}</td>
            </tr>
          ))}
        </tbody>
      </table>
    </section>
  );
}

export function DuplicateGroups({
  report,
  keep,
  deleted,
  onKeep,
  onDelete,
  busy,
}: {
  report: DuplicateReport;
  keep: readonly number[];
  /** The deletion's report once it ran: the groups are then stale and only shown. */
  deleted: Report | null;
  onKeep: (group: number, index: number) => void;
  onDelete: () => void;
  busy: boolean;
}) {
  const groups = list(report.groups);
  const gone = new Set(list(deleted?.done).map((entry) => entry.path));
  const failed = new Map(list(deleted?.failed).map((entry) => [entry.path, entry.error ?? '']));
  return (
    <section class="tr-view">
      <h4 class="tr-heading">
        {`${groups.length} duplicate group(s) ·`} {`${formatSize(report.wasted_bytes)} reclaimable`}
      </h4>
      {deleted && (
        <div class="tr-deleted" role="status">
          <b>{`Moved ${gone.size} file(s) to the Recycle Bin${failed.size > 0 ? `, ${failed.size} failed` : ''}`}</b>
          <ul class="tr-paths">
            {[...gone].map((path) => (
              <li class="tr-mono">{`🗑 ${path}`}</li>
            ))}
            {[...failed].map(([path, error]) => (
              <li class="tr-mono tr-bad">{`✕ ${path}${error ? ` — ${error}` : ''}`}</li>
            ))}
          </ul>
          <span class="tr-dim">Scan again to see the folder as it is now.</span>
        </div>
      )}
      {groups.map((group, g) => {
        const files = list(group.files);
        const kept = keep[g] ?? 0;
        return (
          <fieldset class={deleted ? 'tr-group tr-group--stale' : 'tr-group'} disabled={deleted !== null}>
            <legend class="tr-group-head">{`${files.length} identical files · ${formatSize(group.size)} each`}</legend>
            {files.map((file, index) => (
              <label class="tr-group-row">
                <input
                  type="radio"
                  name={`dup-group-${g}`}
                  checked={index === kept}
                  disabled={deleted !== null}
                  onChange={() => onKeep(g, index)}
                />
                <span class="tr-mono">{file}</span>
                {gone.has(file) ? (
                  <span class="tag">deleted</span>
                ) : index === kept ? (
                  <span class="tag name">keep</span>
                ) : (
                  <span class="tag danger">duplicate</span>
                )}
              </label>
            ))}
          </fieldset>
        );
      })}
      {!deleted && (
        <div class="tr-actions">
          <button type="button" class="btn btn--primary" disabled={busy} onClick={onDelete}>
            Delete duplicates to Recycle Bin
          </button>
          <span class="tr-dim">Nothing is permanently removed — everything goes to the Recycle Bin.</span>
        </div>
      )}
    </section>
  );
}

export function NoDuplicates({ firstPath }: { firstPath: string }) {
  return (
    <section class="tr-view tr-empty">
      <span aria-hidden="true">🎉</span> {`No duplicate files found in ${baseName(firstPath || 'this folder')}.`}
    </section>
  );
}

function PathColumn({ title, paths }: { title: string; paths: string[] }) {
  return (
    <div class="tr-col">
      <h4 class="tr-heading">{title}</h4>
      {paths.length === 0 ? (
        <div class="tr-dim">—</div>
      ) : (
        <ul class="tr-paths">
          {paths.map((p) => (
            <li class="tr-mono">{p}</li>
          ))}
        </ul>
      )}
    </div>
  );
}

export function FolderComparison({ result }: { result: CompareResult }) {
  const changed = list(result.changed);
  return (
    <section class="tr-view tr-cols">
      <PathColumn title={`Only in ${baseName(result.root_left || 'left')}`} paths={list(result.left_only)} />
      <PathColumn title={`Only in ${baseName(result.root_right || 'right')}`} paths={list(result.right_only)} />
      <PathColumn title={`Changed (${changed.length})`} paths={changed} />
    </section>
  );
}

function verdict(file: FileCompare) {
  if (file.same_hash) return <span class="tag body">Identical content (MD5 match)</span>;
  if (file.same_size) return <span class="tag danger">Same size, different content</span>;
  return (
    <span class="tag warn">{`Different size (${formatSize(file.size_left)} vs ${formatSize(file.size_right)})`}</span>
  );
}

const isDocx = (path: string) => path.toLowerCase().endsWith('.docx');

// Content differs whenever the hashes do not match; files of different sizes carry no hashes
// at all (both empty), and they differ too.

export function FileComparison({
  file,
  busy,
  onHighlight,
}: {
  file: FileCompare;
  busy: boolean;
  onHighlight: () => void;
}) {
  return (
    <section class="tr-view tr-card">
      <h3 class="tr-card-title">File comparison</h3>
      <div class="tr-mono">{`${file.left} ↔ ${file.right}`}</div>
      <div class="tr-verdict">{verdict(file)}</div>
      {file.hash_left && file.hash_right && (
        <div class="tr-md5">
          {'MD5: '}
          <span class="tr-mono">{file.hash_left}</span>
          {' / '}
          <span class="tr-mono">{file.hash_right}</span>
        </div>
      )}
      {file.text_avail ? (
        <DiffPanel
          left={file.text_left ?? ''}
          right={file.text_right ?? ''}
          leftPath={file.left}
          rightPath={file.right}
        />
      ) : (
        <div class="tr-dim">Preview not available for binary/large files.</div>
      )}
      {isDocx(file.left) && isDocx(file.right) && !file.same_hash && (
        <div class="tr-actions">
          <button type="button" class="btn btn--primary" disabled={busy} onClick={onHighlight}>
            {`Highlight differences in ${baseName(file.left)}`}
          </button>
          <span class="tr-dim">
            Differences are marked with yellow highlighting inside the left Word document; the step can be undone.
          </span>
        </div>
      )}
    </section>
  );
}

export function ToolReport({
  report,
  history,
  onShowUndo,
}: {
  report: Report;
  history: readonly UndoEntry[];
  onShowUndo: () => void;
}) {
  return (
    <section class="tr-view">
      <h4 class="tr-heading">{reportHeading(report)}</h4>
      <table class="tr-table">
        <tbody>
          {list(report.done).map((entry) => (
            <tr>
              <td class="tr-ok">{`✓ ${displayName(entry.path)}`}</td>
              <td class="tr-mono tr-dim">{entry.to && entry.to !== entry.path ? `→ ${displayName(entry.to)}` : ''}</td>
              <td class="tr-dim">{entry.note ?? ''}</td>
            </tr>
          ))}
          {list(report.failed).map((entry) => (
            <tr>
              <td class="tr-bad">{`✕ ${displayName(entry.path)}`}</td>
              <td class="tr-dim" colSpan={2}>
                {displayName(entry.error)}
              </td>
            </tr>
          ))}
          {list(report.skipped).map((entry) => (
            <tr>
              <td>{`– ${displayName(entry.path)}`}</td>
              <td class="tr-dim" colSpan={2}>
                {entry.note ?? ''}
              </td>
            </tr>
          ))}
        </tbody>
      </table>
      {undoable(report, history) && (
        <button type="button" class="btn btn--ghost btn--sm tr-undo-pointer" onClick={onShowUndo}>
          ↩ This run is undoable
        </button>
      )}
    </section>
  );
}

export function RecentOperations({
  history,
  tools,
  busy,
  onUndo,
}: {
  history: readonly UndoEntry[];
  tools: readonly Tool[];
  busy: boolean;
  onUndo: (id: string) => void;
}) {
  if (history.length === 0) return null;
  return (
    <section class="tr-view" id="recent-operations">
      <h4 class="tr-heading">Recent operations (undoable for 14 days)</h4>
      <table class="tr-table">
        <thead>
          <tr>
            <th>Tool</th>
            <th>Files</th>
            <th>When</th>
            <th />
          </tr>
        </thead>
        <tbody>
          {history.map((entry) => {
            const summary = describeEntry(entry, tools);
            return (
              <tr key={entry.id}>
                <td>
                  <b>{summary.tool}</b>
                  {entry.interrupted && (
                    <span class="tag warn tr-interrupted" title="The run stopped part-way; undo puts back what it did">
                      interrupted
                    </span>
                  )}
                </td>
                <td class="tr-files" title={summary.first}>
                  {entryLine(summary)}
                </td>
                <td class="tr-dim tr-when">{formatDate(entry.created_at)}</td>
                <td class="tr-right">
                  <button type="button" class="btn btn--ghost btn--sm" disabled={busy} onClick={() => onUndo(entry.id)}>
                    ↩ Undo
                  </button>
                </td>
              </tr>
            );
          })}
        </tbody>
      </table>
    </section>
  );
}
