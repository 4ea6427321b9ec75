import { useEffect, useLayoutEffect, useRef, useState } from 'preact/hooks';
import { call } from '../../bridge';
import { ErrorBanner } from '../../lib/error_banner';
import { errorText } from '../../lib/errors';
import { type Tool, toolGroups } from '../../lib/tool_groups';
import type { Handoff } from '../../shell/contract';
import { ToolFields } from './fields';
import {
  type ToolForm,
  type ToolId,
  buildCall,
  isToolId,
  lacksInput,
  newForm,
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
import { type ResultSlots, type UndoEntry, applyCount, deletionList, emptySlots, list, routeAnswer } from './results';
import './tools.css';
import { displayName } from '../../lib/display_name';

function HandoffBanner({ count }: { count: number }) {
  return (
    <div class="banner banner--attention tools-handoff">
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

export function ToolsScreen({ handoff }: { handoff: Handoff | null }) {
  const [tools, setTools] = useState<Tool[]>([]);
  const [group, setGroup] = useState('organize');
  const [current, setCurrent] = useState<ToolId>('rename');
  const [form, setForm] = useState<ToolForm>(() => newForm(handoff));
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState('');
  const [slots, setSlots] = useState<ResultSlots>(emptySlots);
  const [keep, setKeep] = useState<number[]>([]);
  const [history, setHistory] = useState<UndoEntry[]>([]);
  // Which hand-off the form was made for; answers of an older form are dropped.
  const formSeq = useRef(handoff?.seq ?? 0);
  const generation = useRef(0);
  const [formCount, setFormCount] = useState(0);

  useEffect(() => {
    call<Tool[]>('Batch', 'Tools')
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
    setFormCount((n) => n + 1);
  }, [handoff?.seq]);

  // Once the catalogue is there, the handed-over tool and its tab become current.
  const shownSeq = useRef(0);
  useLayoutEffect(() => {
    if (!handoff || tools.length === 0 || shownSeq.current === handoff.seq) return;
    shownSeq.current = handoff.seq;
    const tool = tools.find((t) => t.id === handoff.tool);
    if (!tool || !isToolId(tool.id)) return;
    setCurrent(tool.id);
    setGroup(toolGroups.some((g) => g.id === tool.group) ? tool.group : 'organize');
  }, [handoff?.seq, tools]);

  const loadHistory = async () => {
    try {
      const entries = await call<UndoEntry[] | null>('Batch', 'UndoHistory');
      setHistory(list(entries));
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
      const path = await call<string>('App', method, title);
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
    setError('');
  };

  /** Sends one call and routes its answer by shape; an error goes to the banner. */
  const send = async (method: string, args: unknown[], after?: () => void) => {
    const gen = generation.current;
    setBusy(true);
    setError('');
    try {
      const answer = await call<unknown>('Batch', method, ...args);
      if (gen !== generation.current) return;
      setSlots((s) => routeAnswer(s, answer));
      if (answer && typeof answer === 'object' && 'groups' in answer) setKeep([]);
      // A run that recorded an undo entry shows up in the list, and so gets its pointer.
      if (answer && typeof answer === 'object' && 'tool' in answer && (answer as { extra?: string }).extra) loadHistory();
    } catch (e) {
      if (gen === generation.current) setError(errorText(e));
    } finally {
      if (gen === generation.current) {
        setBusy(false);
        after?.();
      }
    }
  };

  const run = () => {
    const problem = passphraseProblem(current, form);
    if (problem) {
      setError(problem);
      return;
    }
    setSlots((s) => ({ ...s, report: null }));
    const { method, args } = buildCall(current, form);
    send(method, args);
  };

  const applyPlan = () => {
    if (!slots.plan) return;
    send('RenameApply', [slots.plan], () => {
      setSlots((s) => ({ ...s, plan: null }));
      loadHistory();
    });
  };

  const deleteDuplicates = () => {
    if (!slots.duplicates) return;
    send('KeepFirstAndDelete', [deletionList(slots.duplicates, keep)]);
  };

  const highlight = () => {
    if (!slots.file) return;
    send('HighlightCompare', [slots.file.left, slots.file.right]);
  };

  const undo = (id: string) => send('Undo', [id], loadHistory);

  const showUndo = () => {
    loadHistory();
    document.getElementById('recent-operations')?.scrollIntoView?.({ behavior: 'smooth', block: 'nearest' });
  };

  const chooseGroup = (id: string) => {
    setGroup(id);
    const first = tools.find((t) => t.group === id && isToolId(t.id));
    if (first && isToolId(first.id)) setCurrent(first.id);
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

      <div class="tools-tabs" role="tablist">
        {toolGroups.map((g) => (
          <button
            type="button"
            role="tab"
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

      <div class="card tool-form">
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
        <RecentOperations history={history} busy={busy} onUndo={undo} />
      </div>
    </section>
  );
}
