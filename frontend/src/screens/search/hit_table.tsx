// The hit table. Large result lists draw only the rows near the visible part of the main
// area (with spacer rows above and below keeping the scroll height), so ten thousand hits
// scroll as smoothly as ten. Row heights are measured once drawn; until then an estimate
// from the row's kind stands in.
import { Component, type RefObject } from 'preact';
import { useCallback, useLayoutEffect, useMemo, useRef, useState } from 'preact/hooks';
import { formatDate, formatSize } from '../../lib/format';
import { highlightKeyword } from '../../lib/highlight';
import { groupByFolder, type MatchResult } from './search_logic';
import { displayName } from '../../lib/display_name';

/** Up to this many rows everything is drawn. */
export const windowFrom = 300;
/** Drawn beyond the visible band, in px, so fast scrolling does not show blank space. */
const overscan = 800;

export interface RowActions {
  toggle(path: string): void;
  open(path: string): void;
  reveal(path: string): void;
  copyPath(path: string): void;
  menu(event: MouseEvent, hit: MatchResult): void;
}

type Item = { kind: 'group'; key: string; dir: string; count: number } | { kind: 'hit'; key: string; hit: MatchResult };

function estimate(item: Item): number {
  if (item.kind === 'group') return 38;
  return item.hit.snippet || item.hit.binaryHint ? 84 : 62;
}

interface RowProps {
  hit: MatchResult;
  keyword: string;
  selected: boolean;
  actions: RowActions;
}

// Rows redraw only when their own hit, selection or keyword changed: ticking one box among
// ten thousand touches one row.
class HitRow extends Component<RowProps> {
  shouldComponentUpdate(next: RowProps) {
    const now = this.props;
    return next.hit !== now.hit || next.selected !== now.selected || next.keyword !== now.keyword;
  }

  render({ hit, keyword, selected, actions }: RowProps) {
    return (
      <tr
        class={selected ? 'hit selected' : 'hit'}
        data-key={hit.path}
        onContextMenu={(event) => actions.menu(event as unknown as MouseEvent, hit)}
      >
        <td class="col-check">
          <input
            type="checkbox"
            checked={selected}
            aria-label={'Select ' + displayName(hit.name)}
            onChange={() => actions.toggle(hit.path)}
          />
        </td>
        <td class="col-file">
          <div class="hit__name">{highlightKeyword(displayName(hit.name), keyword)}</div>
          {hit.snippet ? (
            <div class="hit__snippet">
              {hit.page ? <span class="hit__page">p. {hit.page}</span> : null}“{highlightKeyword(hit.snippet, keyword)}”
            </div>
          ) : (
            hit.binaryHint && <div class="hit__snippet hit__snippet--binary">binary file contains the keyword</div>
          )}
          <div class="hit__path" title={displayName(hit.path)}>
            {displayName(hit.path)}
          </div>
        </td>
        <td class="col-match">
          <div class="tags">
            {hit.matchName && <span class="tag name">name</span>}
            {hit.matchBody && <span class="tag body">content</span>}
          </div>
        </td>
        <td class="col-size">{formatSize(hit.size)}</td>
        <td class="col-date">{dateLines(formatDate(hit.modified))}</td>
        <td class="col-actions">
          <div class="row-buttons">
            <button
              type="button"
              class="icon-btn"
              title="Open"
              aria-label="Open"
              onClick={() => actions.open(hit.path)}
            >
              ↗
            </button>
            <button
              type="button"
              class="icon-btn"
              title="Show in folder"
              aria-label="Show in folder"
              onClick={() => actions.reveal(hit.path)}
            >
              📁
            </button>
            <button
              type="button"
              class="icon-btn"
              title="Copy path"
              aria-label="Copy path"
              onClick={() => actions.copyPath(hit.path)}
            >
              ⧉
            </button>
          </div>
        </td>
      </tr>
    );
  }
}

/** "Mar 5, 2024, 09:07 AM" on one line: the time dimmed, the column wide enough for both. */
function dateLines(text: string) {
  const cut = text.lastIndexOf(', ');
  if (cut < 0) return text;
  return (
    <>
      {text.slice(0, cut + 1)}
      <span class="col-date__time">{' ' + text.slice(cut + 2)}</span>
    </>
  );
}

function GroupRow({ dir, count }: { dir: string; count: number }) {
  return (
    <tr class="group-row" data-key={'dir:' + dir}>
      <td colSpan={6}>
        {'📁 ' + displayName(dir) + ' '}
        <span class="group-row__count">{'(' + count + ')'}</span>
      </td>
    </tr>
  );
}

/** The first index whose end lies past `y`. */
function firstEndingAfter(offsets: number[], y: number): number {
  let low = 0;
  let high = offsets.length - 1;
  while (low < high) {
    const middle = (low + high) >> 1;
    if (offsets[middle + 1] > y) high = middle;
    else low = middle + 1;
  }
  return low;
}

interface HitTableProps {
  results: MatchResult[];
  grouped: boolean;
  keyword: string;
  selection: Set<string>;
  actions: RowActions;
  onToggleAll(): void;
  /** The element that scrolls the table. */
  scroller?: RefObject<HTMLElement>;
}

export function HitTable({ results, grouped, keyword, selection, actions, onToggleAll, scroller }: HitTableProps) {
  const items = useMemo<Item[]>(() => {
    if (!grouped) return results.map((hit) => ({ kind: 'hit', key: hit.path, hit }));
    const list: Item[] = [];
    for (const group of groupByFolder(results)) {
      list.push({ kind: 'group', key: 'dir:' + group.dir, dir: group.dir, count: group.hits.length });
      for (const hit of group.hits) list.push({ kind: 'hit', key: hit.path, hit });
    }
    return list;
  }, [results, grouped]);

  const windowed = items.length > windowFrom;
  const body = useRef<HTMLTableSectionElement>(null);
  // The heights measured so far: worked on in place while measuring, and published as a new
  // map when they changed, so the offsets follow.
  const heights = useRef(new Map<string, number>());
  const [measured, setMeasured] = useState<ReadonlyMap<string, number>>(() => new Map());
  const [band, setBand] = useState({ top: 0, height: 1200 });

  // The estimate a row had before it was measured.
  const estimates = useMemo(() => new Map(items.map((item) => [item.key, estimate(item)])), [items]);
  const estimateOf = useCallback((key: string) => estimates.get(key) ?? 60, [estimates]);

  const offsets = useMemo(() => {
    const list = new Array<number>(items.length + 1);
    list[0] = 0;
    items.forEach((item, index) => {
      list[index + 1] = list[index] + (measured.get(item.key) ?? estimate(item));
    });
    return list;
  }, [items, measured]);

  // Follows the scrolling of the main area, once per frame.
  useLayoutEffect(() => {
    const area = scroller?.current;
    if (!windowed || !area) return;
    let frame = 0;
    const update = () => {
      frame = 0;
      if (!body.current) return;
      const top = area.getBoundingClientRect().top - body.current.getBoundingClientRect().top;
      setBand((old) =>
        Math.abs(old.top - top) < 40 && old.height === area.clientHeight ? old : { top, height: area.clientHeight },
      );
    };
    const schedule = () => {
      if (!frame) frame = requestAnimationFrame(update);
    };
    update();
    area.addEventListener('scroll', schedule, { passive: true });
    window.addEventListener('resize', schedule);
    return () => {
      if (frame) cancelAnimationFrame(frame);
      area.removeEventListener('scroll', schedule);
      window.removeEventListener('resize', schedule);
    };
  }, [windowed, scroller]);

  let first = 0;
  let last = items.length;
  if (windowed) {
    first = firstEndingAfter(offsets, band.top - overscan);
    last = Math.min(items.length, firstEndingAfter(offsets, band.top + band.height + overscan) + 1);
  }

  // Measures the drawn rows. A row drawn for the first time above the visible part took the
  // place of its estimate in the spacer; the scroll position moves by the difference so the
  // rows in view stay where they are.
  useLayoutEffect(() => {
    if (!windowed || !body.current) return;
    let changed = false;
    let above = 0;
    body.current.querySelectorAll<HTMLTableRowElement>('tr[data-key]').forEach((row) => {
      const key = row.dataset.key!;
      const height = row.getBoundingClientRect().height;
      if (height <= 0) return;
      const old = heights.current.get(key);
      const known = old ?? estimateOf(key);
      if (Math.abs(known - height) > 0.5) {
        heights.current.set(key, height);
        changed = true;
        if (row.getBoundingClientRect().bottom <= (scroller?.current?.getBoundingClientRect().top ?? 0)) {
          above += height - known;
        }
      } else if (old === undefined) {
        heights.current.set(key, height);
      }
    });
    if (above && scroller?.current) scroller.current.scrollTop += above;
    if (changed) setMeasured(new Map(heights.current));
    // The drawn rows change with the items and the band; a scroll or a resize moves the band.
  }, [windowed, items, first, last, band, estimateOf, scroller]);

  const allSelected = results.length > 0 && results.every((hit) => selection.has(hit.path));
  const someSelected = !allSelected && selection.size > 0;

  return (
    <div class="table-wrap">
      <table class="hits">
        <colgroup>
          <col style={{ width: '30px' }} />
          <col />
          <col style={{ width: '120px' }} />
          <col style={{ width: '90px' }} />
          <col style={{ width: '176px' }} />
          <col style={{ width: '60px' }} />
        </colgroup>
        <thead>
          <tr>
            <th class="col-check">
              <input
                type="checkbox"
                aria-label="Select all"
                checked={allSelected}
                ref={(box) => {
                  if (box) box.indeterminate = someSelected;
                }}
                onChange={onToggleAll}
              />
            </th>
            <th>File</th>
            <th>Match</th>
            <th>Size</th>
            <th>Modified</th>
            <th aria-label="Actions" />
          </tr>
        </thead>
        <tbody ref={body}>
          {first > 0 && <tr class="spacer" aria-hidden="true" style={{ height: offsets[first] + 'px' }} />}
          {items
            .slice(first, last)
            .map((item) =>
              item.kind === 'group' ? (
                <GroupRow key={item.key} dir={item.dir} count={item.count} />
              ) : (
                <HitRow
                  key={item.key}
                  hit={item.hit}
                  keyword={keyword}
                  selected={selection.has(item.hit.path)}
                  actions={actions}
                />
              ),
            )}
          {last < items.length && (
            <tr class="spacer" aria-hidden="true" style={{ height: offsets[items.length] - offsets[last] + 'px' }} />
          )}
        </tbody>
      </table>
    </div>
  );
}
