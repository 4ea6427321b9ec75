// The search screen: a folder and a keyword, a search with live progress, the hit list and
// what can be done with the hits. Its state lives only while it is shown.
import type { RefObject } from 'preact';
import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from 'preact/hooks';
import * as api from '../../api';
import { off, on } from '../../bridge';
import { baseName, shortenMiddle } from '../../lib/format';
import { alertDialog, confirmDialog } from '../../lib/dialogs';
import { showToast } from '../../lib/toast';
import { ErrorBanner } from '../../lib/error_banner';
import { errorText } from '../../lib/errors';
import { copyText } from '../../lib/clipboard';
import { displayName, exactText } from '../../lib/display_name';
import { folderKey, readStored, writeStored } from '../../lib/storage';
import type { Tool } from '../../lib/tool_groups';
import logo from '../../assets/logo.svg';
import {
  copyToast,
  failureReport,
  isCancellation,
  isRunnable,
  moveToast,
  pathNotCopied,
  recycleToast,
  removedPaths,
  searchParams,
  summaryCount,
  type DepthMode,
  type MatchResult,
  type Progress,
  type Report,
} from './search_logic';
import { DepthSelector, ProgressLine, TypeChips } from './controls';
import { HitTable, type RowActions } from './hit_table';
import { ContextMenu, type MenuState } from './context_menu';
import { BatchBar } from './batch_bar';

/** A folder handed over by the shell; `seq` tells a repeated hand-over of the same folder apart. */
export interface Handover {
  folder: string;
  seq: number;
}

interface SearchScreenProps {
  handover: Handover | null;
  onHandOff(paths: string[], tool: string): void;
  /** The scrolling main area, which the hit table follows to draw only what is in view. */
  scroller?: RefObject<HTMLElement>;
}

export function SearchScreen({ handover, onHandOff, scroller }: SearchScreenProps) {
  const [folder, setFolder] = useState(() => readStored(folderKey) ?? '');
  const [keyword, setKeyword] = useState('');
  const [searchName, setSearchName] = useState(true);
  const [searchBody, setSearchBody] = useState(true);
  const [fileTypes, setFileTypes] = useState<string[]>([]);
  const [depth, setDepth] = useState<DepthMode>('top');
  const [custom, setCustom] = useState(2);
  const [grouped, setGrouped] = useState(false);
  const [searching, setSearching] = useState(false);
  const [progress, setProgress] = useState<Progress | null>(null);
  const [results, setResults] = useState<MatchResult[]>([]);
  const [selection, setSelection] = useState<Set<string>>(() => new Set());
  const [showResults, setShowResults] = useState(false);
  const [error, setError] = useState('');
  // Every failure of the last action on hits, behind the banner's "Show all".
  const [errorDetails, setErrorDetails] = useState<string[]>([]);
  // The folder of the last search when it turned out not to exist.
  const [missingFolder, setMissingFolder] = useState('');
  const [tools, setTools] = useState<Tool[]>([]);
  const [tool, setTool] = useState('');
  const [menu, setMenu] = useState<MenuState | null>(null);
  // The marks follow the keyword that was searched, not the one being typed.
  const [searched, setSearched] = useState('');
  const keywordField = useRef<HTMLInputElement>(null);
  const running = useRef(false);
  const alive = useRef(true);

  const form = { folder, keyword, searchName, searchBody, fileTypes, depth, customDepth: custom };
  const runnable = isRunnable(form) && !searching;

  useEffect(() => {
    alive.current = true;
    api.Batch.Tools()
      .then((list) => alive.current && setTools(Array.isArray(list) ? list : []))
      .catch((reason) => alive.current && setError(errorText(reason)));
    return () => {
      alive.current = false;
    };
  }, []);

  // A handed-over folder replaces the remembered one, now and whenever another arrives.
  useEffect(() => {
    if (!handover?.folder) return;
    setFolder(handover.folder);
    writeStored(folderKey, handover.folder);
    keywordField.current?.focus();
  }, [handover]);

  // The keyword field has the focus whenever a layout appears, from its first paint on (an
  // effect would wait for the frame after it).
  useLayoutEffect(() => {
    keywordField.current?.focus();
  }, [showResults]);

  const run = async () => {
    if (running.current || !isRunnable(form)) return;
    running.current = true;
    setSearching(true);
    setError('');
    setErrorDetails([]);
    setMissingFolder('');
    setResults([]);
    setSelection(new Set());
    setProgress(null);
    setMenu(null);
    setSearched(keyword.trim());
    on('search:progress', (payload) => {
      if (payload && typeof payload === 'object' && alive.current) setProgress(payload as Progress);
    });
    try {
      const params = searchParams(form);
      const found = await api.Search.Search(params);
      if (!alive.current) return;
      const hits = Array.isArray(found) ? found : [];
      // No hits may mean a folder that is gone: say so rather than "no matches in" it.
      if (hits.length === 0) {
        const exists = await api.App.FolderExists(params.folder).catch(() => true);
        if (alive.current && exists === false) setMissingFolder(params.folder);
      }
      if (!alive.current) return;
      setResults(hits);
      setShowResults(true);
    } catch (reason) {
      if (!alive.current) return;
      setShowResults(true);
      const text = errorText(reason);
      if (!isCancellation(text)) setError(text);
    } finally {
      off('search:progress');
      running.current = false;
      if (alive.current) {
        setProgress(null);
        setSearching(false);
      }
    }
  };

  /** Awaits a bound call; its failure goes to the banner and answers undefined. */
  const guarded = async <T,>(work: () => Promise<T>): Promise<T | undefined> => {
    try {
      return await work();
    } catch (reason) {
      if (alive.current) setError(errorText(reason));
      return undefined;
    }
  };

  const chooseFolder = async () => {
    try {
      const picked = await api.App.PickFolder('Choose a folder to search');
      if (!picked) return;
      setFolder(picked);
      writeStored(folderKey, picked);
    } catch (reason) {
      setError(errorText(reason));
      setShowResults(true);
    }
  };

  const selected = useMemo(
    () => results.filter((hit) => selection.has(hit.path)).map((hit) => hit.path),
    [results, selection],
  );

  // A toast is gone in two seconds; the reasons for failures stay in the banner.
  const reportFailures = (summary: string, report: Report) => {
    const failure = failureReport(summary, report);
    if (!failure || !alive.current) return;
    setError(failure.text);
    setErrorDetails(failure.details);
  };

  const dropRemoved = (report: Report) => {
    const gone = removedPaths(report);
    if (gone.size === 0) return;
    setResults((list) => list.filter((hit) => !gone.has(hit.path)));
    setSelection((old) => new Set([...old].filter((path) => !gone.has(path))));
  };

  const copySelected = () =>
    guarded(async () => {
      const target = await api.App.PickFolder('Copy selected files to…');
      if (!target) return;
      const report = (await api.Search.CopySelection(selected, target, false)) ?? {};
      showToast(copyToast(report));
      reportFailures(copyToast(report), report);
    });

  const moveSelected = () =>
    guarded(async () => {
      const target = await api.App.PickFolder('Move selected files to…');
      if (!target) return;
      const report = (await api.Search.MoveSelection(selected, target, false)) ?? {};
      showToast(moveToast(report));
      reportFailures(moveToast(report), report);
      dropRemoved(report);
    });

  const deleteSelected = () =>
    guarded(async () => {
      const paths = selected;
      const ok = await confirmDialog(
        'Move to Recycle Bin?',
        'Move ' + paths.length + ' file(s) to the Recycle Bin? Files stay restorable from the Recycle Bin afterwards.',
        'Move to Recycle Bin',
        undefined,
        true,
      );
      if (!ok) return;
      const report = (await api.Batch.DeleteToRecycle(paths)) ?? {};
      showToast(recycleToast(report));
      reportFailures(recycleToast(report), report);
      dropRemoved(report);
    });

  const exportCsv = () =>
    guarded(async () => {
      const target = await api.App.SaveFileDialog('Export results as CSV', 'corvalith-results.csv');
      if (!target) return;
      // The hits go back exactly as the back-end sent them.
      await api.Search.ExportCSV(results as api.MatchResult[], target);
      showToast('Exported ' + results.length + ' rows to ' + baseName(target));
    });

  const toggle = useCallback((path: string) => {
    setSelection((old) => {
      const next = new Set(old);
      if (next.has(path)) next.delete(path);
      else next.add(path);
      return next;
    });
  }, []);

  const toggleAll = () => {
    const all = results.length > 0 && results.every((hit) => selection.has(hit.path));
    setSelection(all ? new Set() : new Set(results.map((hit) => hit.path)));
  };

  const copyPath = useCallback(async (path: string) => {
    // A name that is not UTF-8 has no text form: copying its escaped form would hand the
    // user a path that names no file.
    const text = exactText(path);
    if (text === null) {
      await alertDialog('Path not copied', pathNotCopied, 'OK', displayName(path));
      return;
    }
    try {
      await copyText(text);
      showToast('Path copied');
    } catch {
      showToast('Copy failed');
    }
  }, []);

  // One stable set of row callbacks, so a row redraws only when its own data changes.
  const actions = useMemo<RowActions>(
    () => ({
      toggle,
      copyPath,
      // The row buttons stay quiet on failure; the menu's items report.
      open: (path) => void api.Search.OpenFile(path).catch(() => {}),
      reveal: (path) => void api.Search.RevealInFolder(path).catch(() => {}),
      menu: (event, hit) => {
        event.preventDefault();
        setMenu({ x: event.clientX, y: event.clientY, path: hit.path, name: hit.name });
      },
    }),
    [toggle, copyPath],
  );
  const closeMenu = useCallback(() => setMenu(null), []);

  const onKeywordKey = (event: KeyboardEvent) => {
    if (event.key === 'Enter') {
      event.preventDefault();
      void run();
    }
  };

  const searchButton = (
    <button type="button" class="btn btn--primary search-btn" disabled={!runnable} onClick={() => void run()}>
      {searching ? (
        <>
          <span class="spinner spinner--light" aria-hidden="true" />
          Searching…
        </>
      ) : (
        'Search'
      )}
    </button>
  );

  const dismissError = () => {
    setError('');
    setErrorDetails([]);
  };

  if (!showResults) {
    return (
      <section class="search-start">
        <div class="logo-mark">
          <span class="logo-mark__halo" aria-hidden="true" />
          <img src={logo} alt="" width={56} height={56} />
        </div>
        <h1 class="search-start__title">Corvalith</h1>
        <p class="search-start__tagline">
          Search inside every Word, Excel, PowerPoint &amp; PDF — then batch-process the results. All locally, all
          private.
        </p>

        <div class="search-bar">
          <span class="search-bar__icon" aria-hidden="true">
            🔍
          </span>
          <input
            ref={keywordField}
            class="search-bar__input"
            type="text"
            aria-label="Keyword"
            placeholder={folder ? 'Type what you’re looking for…' : 'First, pick a folder — then type your keywords'}
            value={keyword}
            onInput={(event) => setKeyword(event.currentTarget.value)}
            onKeyDown={onKeywordKey}
          />
          {searchButton}
        </div>

        <ProgressLine progress={progress} />

        <div class="folder-line">
          <span aria-hidden="true">📁</span>
          {folder ? (
            <>
              <span class="folder-line__path start__folder" title={folder}>
                {folder}
              </span>
              <button type="button" class="link-btn" onClick={chooseFolder}>
                Change
              </button>
            </>
          ) : (
            <>
              <span class="folder-line__none">No folder selected</span>
              <button type="button" class="btn btn--ghost btn--sm" onClick={chooseFolder}>
                Choose folder
              </button>
            </>
          )}
        </div>

        <div class="scope-row">
          <button
            type="button"
            class={searchName ? 'chip active' : 'chip'}
            aria-pressed={searchName}
            onClick={() => setSearchName(!searchName)}
          >
            File name
          </button>
          <button
            type="button"
            class={searchBody ? 'chip active' : 'chip'}
            aria-pressed={searchBody}
            onClick={() => setSearchBody(!searchBody)}
          >
            Contents
          </button>
          <span class="scope-row__separator" aria-hidden="true" />
          <TypeChips types={fileTypes} onTypes={setFileTypes} clearClass="chip chip--clear" />
          {/* The depth keeps a line of its own: set apart from the chips however wide the window. */}
          <span class="scope-row__depth">
            <DepthSelector id="depth-start" depth={depth} custom={custom} onDepth={setDepth} onCustom={setCustom} />
          </span>
        </div>

        <div class="search-start__banner">
          <ErrorBanner text={error} details={errorDetails} onDismiss={dismissError} />
        </div>

        <ul class="hints">
          <li>⏎ Press Enter to search</li>
          <li>🔒 Everything stays on this PC</li>
          <li>📄 Searches inside documents, not just file names</li>
        </ul>
      </section>
    );
  }

  const trimmed = keyword.trim();
  return (
    <section class="search-results">
      <header class="page-head">
        <div>
          <h1>Search</h1>
          <p>Find files by name or by the text inside Word, Excel, PowerPoint &amp; PDF documents.</p>
        </div>
        <button type="button" class="btn btn--ghost" onClick={() => setShowResults(false)}>
          ← New search
        </button>
      </header>

      <div class="card search-card">
        <div class="search-card__row">
          <button type="button" class="folder-box" onClick={chooseFolder} title={folder || undefined}>
            <span class="folder-box__icon" aria-hidden="true">
              📁
            </span>
            <span class="folder-box__text">
              {/* The end of a path names the folder: cut its middle, the whole path is the tooltip. */}
              <span class="folder-box__path">{folder ? shortenMiddle(folder, 28) : 'Choose a folder to search'}</span>
              <span class="folder-box__hint">Click to change</span>
            </span>
          </button>
          <input
            ref={keywordField}
            class="input search-card__keyword"
            type="text"
            aria-label="Keyword"
            placeholder="Search for anything…"
            value={keyword}
            onInput={(event) => setKeyword(event.currentTarget.value)}
            onKeyDown={onKeywordKey}
          />
          {searchButton}
        </div>
        <ProgressLine progress={progress} />
        <div class="options-row">
          <label class="check">
            <input type="checkbox" checked={searchName} onChange={() => setSearchName(!searchName)} />
            File name
          </label>
          <label class="check">
            <input type="checkbox" checked={searchBody} onChange={() => setSearchBody(!searchBody)} />
            Contents
          </label>
          <DepthSelector id="depth-results" depth={depth} custom={custom} onDepth={setDepth} onCustom={setCustom} />
          <label class="check" title="Group matches by their folder">
            <input type="checkbox" checked={grouped} onChange={() => setGrouped(!grouped)} />
            Group by folder
          </label>
          <span class="options-row__types">
            <TypeChips types={fileTypes} onTypes={setFileTypes} clearClass="link-btn" />
          </span>
        </div>
      </div>

      <ErrorBanner text={error} details={errorDetails} onDismiss={dismissError} />

      {results.length > 0 ? (
        <>
          <div class="summary">
            <span class="summary__text">
              <b>{results.length}</b>
              {summaryCount(results.length)}
              {selection.size > 0 && ' · ' + selection.size + ' selected'}
            </span>
            <span class="summary__buttons">
              <button
                type="button"
                class="btn btn--ghost btn--sm"
                disabled={selection.size === 0}
                onClick={copySelected}
              >
                Copy to folder
              </button>
              <button
                type="button"
                class="btn btn--ghost btn--sm"
                disabled={selection.size === 0}
                onClick={moveSelected}
              >
                Move to folder
              </button>
              <button type="button" class="btn btn--ghost btn--sm" onClick={exportCsv}>
                Export CSV
              </button>
              <button
                type="button"
                class="btn btn--danger btn--sm"
                disabled={selection.size === 0}
                onClick={deleteSelected}
              >
                Delete
              </button>
            </span>
          </div>
          {selection.size > 0 && (
            <BatchBar
              tools={tools}
              selectedCount={selection.size}
              tool={tool}
              onTool={setTool}
              onHandOff={(chosen) => onHandOff(selected, chosen)}
            />
          )}
          <HitTable
            results={results}
            grouped={grouped}
            keyword={searched}
            selection={selection}
            actions={actions}
            onToggleAll={toggleAll}
            scroller={scroller}
          />
        </>
      ) : (
        !searching && (
          <div class="empty">
            <div class="empty__icon" aria-hidden="true">
              🗂️
            </div>
            {missingFolder ? (
              <>
                <p>{'The folder “' + missingFolder + '” does not exist.'}</p>
                <button type="button" class="btn btn--primary" onClick={chooseFolder}>
                  Choose another folder
                </button>
              </>
            ) : (
              <p>
                {trimmed && folder
                  ? 'No matches for “' + trimmed + '” in ' + baseName(folder) + '.'
                  : 'Nothing here yet — pick a folder and search.'}
              </p>
            )}
          </div>
        )
      )}

      {menu && (
        <ContextMenu
          menu={menu}
          selected={selection.has(menu.path)}
          onClose={closeMenu}
          onOpen={(path) => void guarded(() => api.Search.OpenFile(path))}
          onReveal={(path) => void guarded(() => api.Search.RevealInFolder(path))}
          onCopyPath={copyPath}
          onToggle={toggle}
        />
      )}
    </section>
  );
}
