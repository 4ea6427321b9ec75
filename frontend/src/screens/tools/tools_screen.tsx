import { useEffect, useLayoutEffect, useRef, useState } from 'preact/hooks';
import * as api from '../../api';
import { confirmDialog } from '../../lib/dialogs';
import { ErrorBanner } from '../../lib/error_banner';
import { errorText } from '../../lib/errors';
import { type Tool, toolGroups } from '../../lib/tool_groups';
import type { Handoff } from '../../shell/contract';
import { ToolFields } from './fields';
import {
  type BatchCall,
  type BatchReply,
  type ToolForm,
  type ToolId,
  buildCall,
  callBatch,
  isToolId,
  lacksInput,
  newForm,
  outputProblem,
  passphraseProblem,
  runLabel,
} from './form';
import {
  DuplicateGroups,
  FileComparison,
  FolderComparison,
  NoDuplicates,
  RecentOperations,
  RenamePreview,
  ToolReport,
} from './result_views';
import type { Report, UndoEntry } from '../../api';
import {
  type ResultSlots,
  applyCount,
  deletionList,
  emptySlots,
  list,
  originalIndex,
  routeAnswer,
  undoneLine,
} from './results';
import './tools.css';
import { displayName } from '../../lib/display_name';

function HandoffBanner({ count }: { count: number }) {
  return (
    <div class="banner banner--info tools-handoff" role="status">
      <span class="banner__icon" aria-hidden="true">
        📥
      </span>
      <div class="banner__body">
        <b class="banner__title">{`${count} file(s) carried over from Search`}</b>
        <div class="banner__text">
          Already listed under “Files / folders” below — finish the settings here, then run. Switch tools any time; the
          file list follows.
        </div>
      </div>
    </div>
  );
}

function FileList({
  tool,
  form,
  set,
  onAdd,
  onClear,
}: {
  tool: ToolId;
  form: ToolForm;
  set: (patch: Partial<ToolForm>) => void;
  onAdd: (kind: 'file' | 'folder') => void;
  onClear: () => void;
}) {
  const count = form.paths.length;
  return (
    <div class="tf-files">
      <div class="tf-files-head">
        <span class="tf-caption">Files / folders</span>
        <button type="button" class="btn btn--ghost btn--sm" onClick={() => onAdd('file')}>
          + Files…
        </button>
        <button type="button" class="btn btn--ghost btn--sm" onClick={() => onAdd('folder')}>
          + Folder…
        </button>
        {count > 0 && (
          <button type="button" class="btn btn--ghost btn--sm" onClick={onClear}>
            clear
          </button>
        )}
        <span class="tf-count">{`${count} item${count === 1 ? '' : 's'}`}</span>
      </div>
      {count === 0 ? (
        <div class="tf-empty">Nothing selected yet.</div>
      ) : (
        <ul class="tf-list">
          {form.paths.map((path, index) => (
            <li key={`${index}:${path}`}>
              <span class="tf-mono">{displayName(path)}</span>
              <button
                type="button"
                class="tf-remove"
                title="Remove"
                aria-label={`Remove ${displayName(path)}`}
                onClick={() => set({ paths: form.paths.filter((_, at) => at !== index) })}
              >
                ✕
              </button>
            </li>
          ))}
        </ul>
      )}
      {tool === 'compare' && form.compareMode === 'files' && (
        <div class="tf-hint">Pick exactly two files — the first two in the list are compared.</div>
      )}
      {tool === 'split' && <div class="tf-hint">Split works on the first file in the list.</div>}
    </div>
  );
}

/** The file a group keeps unless the user picks another: the one that looks original. */
function defaultKeep(group: { files: string[] | null; modified?: string[] | null }): number {
  const files = list(group.files);
  const times = list(group.modified);
  const at = new Map(files.map((file, index) => [file, Date.parse(times[index] ?? '')]));
  return originalIndex(files, (path) => {
    const time = at.get(path);
    return time === undefined || Number.isNaN(time) ? undefined : time;
  });
}

export function ToolsScreen({ handoff }: { handoff: Handoff | null }) {
  const [tools, setTools] = useState<Tool[]>([]);
  const [group, setGroup] = useState('organize');
  const [current, setCurrent] = useState<ToolId>('rename');
  const [form, setForm] = useState<ToolForm>(() => newForm(handoff));
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState('');
  const [slots, setSlots] = useState<ResultSlots>(emptySlots);
  const [keep, setKeep] = useState<number[]>([]);
  // After a deletion: what went, so the groups it came from are shown as done.
  const [deleted, setDeleted] = useState<Report | null>(null);
  // The line the result view shows after an undo.
  const [undone, setUndone] = useState('');
  const [history, setHistory] = useState<UndoEntry[]>([]);
  // Which hand-off the form was made for; answers of an older form are dropped.
  const formSeq = useRef(handoff?.seq ?? 0);
  const generation = useRef(0);
  const [formCount, setFormCount] = useState(0);

  useEffect(() => {
    api.Batch.Tools()
      .then((rows) => setTools(Array.isArray(rows) ? rows : []))
      .catch(() => setTools([]));
  }, []);

  // A new hand-off renews the form: its files, every default, no results. Layout effects,
  // so nothing the user clicks can slip in between the new hand-off and its form.
  useLayoutEffect(() => {
    const seq = handoff?.seq ?? 0;
    if (seq === formSeq.current) return;
    formSeq.current = seq;
    generation.current++;
    setForm(newForm(handoff));
    setBusy(false);
    setError('');
    setSlots(emptySlots);
    setKeep([]);
    setDeleted(null);
    setUndone('');
    setFormCount((n) => n + 1);
  }, [handoff]);

  // Once the catalogue is there, the handed-over tool and its tab become current.
  const shownSeq = useRef(0);
  useLayoutEffect(() => {
    if (!handoff || tools.length === 0 || shownSeq.current === handoff.seq) return;
    shownSeq.current = handoff.seq;
    const tool = tools.find((t) => t.id === handoff.tool);
    if (!tool || !isToolId(tool.id)) return;
    setCurrent(tool.id);
    setGroup(toolGroups.some((g) => g.id === tool.group) ? tool.group : 'organize');
  }, [handoff, tools]);

  const loadHistory = async () => {
    try {
      setHistory(list(await api.Batch.UndoHistory()));
    } catch {
      // The list stays as it was.
    }
  };

  useEffect(() => {
    loadHistory();
  }, [current, formCount]);

  const set = (patch: Partial<ToolForm>) => setForm((f) => ({ ...f, ...patch }));

  const pick = async (method: 'PickFile' | 'PickFolder', title: string): Promise<string> => {
    try {
      const path = await api.App[method](title);
      return typeof path === 'string' ? path : '';
    } catch (e) {
      setError(errorText(e));
      return '';
    }
  };

  const addPath = async (kind: 'file' | 'folder') => {
    const path = kind === 'file' ? await pick('PickFile', 'Pick files') : await pick('PickFolder', 'Pick a folder');
    if (path) setForm((f) => (f.paths.includes(path) ? f : { ...f, paths: [...f.paths, path] }));
  };

  const clearAll = () => {
    set({ paths: [] });
    setSlots(emptySlots);
    setKeep([]);
    setDeleted(null);
    setUndone('');
    setError('');
  };

  /**
   * Sends one call and routes its answer by the method's result type; an error goes to the
   * banner. `onAnswer` takes the answer instead of the slots.
   */
  const send = async (request: BatchCall, after?: () => void, onAnswer?: (reply: BatchReply) => void) => {
    const gen = generation.current;
    setBusy(true);
    setError('');
    try {
      const reply = await callBatch(request);
      if (gen !== generation.current) return;
      if (onAnswer) {
        onAnswer(reply);
      } else {
        setSlots((s) => routeAnswer(s, reply));
        const routed = routeAnswer(emptySlots, reply);
        if (routed.duplicates) {
          setKeep(list(routed.duplicates.groups).map(defaultKeep));
          setDeleted(null);
        }
        // A run that recorded an undo entry shows up in the list, and so gets its pointer.
        if (routed.report?.extra) loadHistory();
      }
    } catch (e) {
      if (gen === generation.current) setError(errorText(e));
    } finally {
      if (gen === generation.current) {
        setBusy(false);
        after?.();
      }
    }
  };

  const run = async () => {
    if (busy || lacksInput(current, form)) return;
    const problem = passphraseProblem(current, form);
    if (problem) {
      setError(problem);
      return;
    }
    let request = buildCall(current, form);
    if (current === 'recycle') {
      const count = form.paths.length;
      const sure = await confirmDialog(
        'Move to Recycle Bin?',
        `Move ${count} file(s) to the Recycle Bin? Files stay restorable from the Recycle Bin afterwards.`,
        'Move to Recycle Bin',
        'Cancel',
        true,
      );
      if (!sure) return;
    }
    if (current === 'list') {
      // The list is a new file of the user's: they choose where it goes.
      const folder = form.paths[0] ?? '';
      const suggested = folder ? `${folder.replace(/[\\/]+$/, '')}/corvalith-list.csv` : 'corvalith-list.csv';
      const target = await saveTarget('Save the file list', suggested);
      if (!target) return;
      if (request.method === 'ExportList') request = { ...request, args: [{ ...request.args[0], out_path: target }] };
    }
    // Only the current run's result is shown: an earlier one of another kind would read as its.
    setSlots(emptySlots);
    setDeleted(null);
    setUndone('');
    send(request);
  };

  const saveTarget = async (title: string, name: string): Promise<string> => {
    try {
      const path = await api.App.SaveFileDialog(title, name);
      return typeof path === 'string' ? path : '';
    } catch (e) {
      setError(errorText(e));
      return '';
    }
  };

  const applyPlan = () => {
    if (!slots.plan) return;
    send({ method: 'RenameApply', args: [slots.plan] }, () => {
      setSlots((s) => ({ ...s, plan: null }));
      loadHistory();
    });
  };

  const deleteDuplicates = () => {
    if (!slots.duplicates || deleted) return;
    send({ method: 'KeepFirstAndDelete', args: [deletionList(slots.duplicates, keep)] }, undefined, (reply) => {
      const { report } = routeAnswer(emptySlots, reply);
      if (report) setDeleted(report);
    });
  };

  const highlight = () => {
    if (!slots.file) return;
    send({ method: 'HighlightCompare', args: [slots.file.left, slots.file.right] });
  };

  const undo = (id: string) => {
    const entry = history.find((e) => e.id === id);
    send({ method: 'Undo', args: [id] }, loadHistory, () => {
      // The old report would read as if nothing had happened since.
      setSlots(emptySlots);
      setDeleted(null);
      setUndone(undoneLine(entry));
    });
  };

  const showUndo = () => {
    loadHistory();
    document.getElementById('recent-operations')?.scrollIntoView?.({ behavior: 'smooth', block: 'nearest' });
  };

  const chooseGroup = (id: string) => {
    setGroup(id);
    const first = tools.find((t) => t.group === id && isToolId(t.id));
    if (first && isToolId(first.id)) setCurrent(first.id);
  };

  // Arrow keys move between the tabs, as in any tab list; the focus follows the choice.
  const tabKey = (event: KeyboardEvent) => {
    const index = toolGroups.findIndex((g) => g.id === group);
    let next: number;
    if (event.key === 'ArrowRight') next = (index + 1) % toolGroups.length;
    else if (event.key === 'ArrowLeft') next = (index - 1 + toolGroups.length) % toolGroups.length;
    else if (event.key === 'Home') next = 0;
    else if (event.key === 'End') next = toolGroups.length - 1;
    else return;
    event.preventDefault();
    chooseGroup(toolGroups[next].id);
    const tabs = (event.currentTarget as HTMLElement).querySelectorAll<HTMLElement>('[role="tab"]');
    tabs[next]?.focus();
  };

  // Enter in a field of the form runs the tool, as it runs the search on the search screen.
  const formKey = (event: KeyboardEvent) => {
    if (event.key !== 'Enter' || event.isComposing || event.defaultPrevented) return;
    const target = event.target as HTMLElement;
    if (target.tagName !== 'INPUT') return;
    const type = (target as HTMLInputElement).type;
    if (type === 'checkbox' || type === 'radio' || type === 'color') return;
    event.preventDefault();
    void run();
  };

  const tool = tools.find((t) => t.id === current);
  const carried = handoff ? handoff.paths.filter((p) => p !== '').length : 0;
  const showFiles = !(current === 'compare' && form.compareMode !== 'files');
  const dupGroups = slots.duplicates ? list(slots.duplicates.groups) : [];

  return (
    <section class="tools">
      <header class="page-head">
        <div>
          <h1>Batch Tools</h1>
          <p>Process dozens of files in one run — with previews, undo, and Recycle-Bin safety.</p>
        </div>
      </header>

      {carried > 0 && <HandoffBanner count={carried} />}

      <div class="tools-tabs" role="tablist" aria-label="Tool groups" onKeyDown={tabKey}>
        {toolGroups.map((g) => (
          <button
            type="button"
            role="tab"
            tabIndex={g.id === group ? 0 : -1}
            aria-selected={g.id === group}
            class={g.id === group ? 'tools-tab active' : 'tools-tab'}
            onClick={() => chooseGroup(g.id)}
          >
            {g.label}
          </button>
        ))}
      </div>
      <div class="tool-grid">
        {tools
          .filter((t) => t.group === group)
          .map((t) => (
            <button
              type="button"
              class={`tool-card${t.danger ? ' danger' : ''}${t.id === current ? ' active' : ''}`}
              aria-pressed={t.id === current}
              onClick={() => isToolId(t.id) && setCurrent(t.id)}
            >
              <span class="tool-card__head">
                <span class="tool-card__name">{t.name}</span>
                {t.danger && <span class="tool-card__shield">🛡️</span>}
              </span>
              <span class="tool-card__help">{t.help}</span>
            </button>
          ))}
      </div>

      <div class="card tool-form" onKeyDown={formKey}>
        {tool && (
          <>
            <h2 class="tool-form__title">{tool.name}</h2>
            <p class="tool-form__help">{tool.help}</p>
          </>
        )}
        {showFiles && <FileList tool={current} form={form} set={set} onAdd={addPath} onClear={clearAll} />}
        <ToolFields
          tool={current}
          form={form}
          set={set}
          pickFolder={(title) => pick('PickFolder', title)}
          pickFile={(title) => pick('PickFile', title)}
        />
        <div class="tf-toolbar">
          <button type="button" class="btn btn--primary" disabled={busy || lacksInput(current, form)} onClick={run}>
            {busy && <span class="spinner spinner--light" aria-hidden="true" />}
            {runLabel(current)}
          </button>
          {outputProblem(current, form) && <span class="tf-run-hint">{outputProblem(current, form)}</span>}
          {current === 'rename' && slots.plan && (
            <button type="button" class="btn btn--primary" disabled={busy} onClick={applyPlan}>
              {`Apply ${applyCount(slots.plan)} change(s)`}
            </button>
          )}
        </div>
        <ErrorBanner title="Failed" text={error} />

        {slots.plan && <RenamePreview plan={slots.plan} />}
        {slots.duplicates && dupGroups.length > 0 && (
          <DuplicateGroups
            report={slots.duplicates}
            keep={keep}
            deleted={deleted}
            busy={busy}
            onKeep={(g, index) =>
              setKeep((k) => {
                const next = [...k];
                next[g] = index;
                return next;
              })
            }
            onDelete={deleteDuplicates}
          />
        )}
        {slots.duplicates && dupGroups.length === 0 && <NoDuplicates firstPath={form.paths[0] ?? ''} />}
        {slots.folders && <FolderComparison result={slots.folders} />}
        {slots.file && <FileComparison file={slots.file} busy={busy} onHighlight={highlight} />}
        {slots.report && <ToolReport report={slots.report} history={history} onShowUndo={showUndo} />}
        {undone && (
          <section class="tr-view" role="status">
            <h4 class="tr-heading tr-ok">{`↩ ${undone}`}</h4>
          </section>
        )}
        <RecentOperations history={history} tools={tools} busy={busy} onUndo={undo} />
      </div>
    </section>
  );
}
