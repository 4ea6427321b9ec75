// Pieces both layouts of the search screen share: the progress line, the depth selector
// and the file-type chips.
import { useEffect, useState } from 'preact/hooks';
import { shortenMiddle } from '../../lib/format';
import { customDepth, depthOptions, depthTooltip, fileTypeChips, type DepthMode, type Progress } from './search_logic';

/** Keeps its height while empty, so the layout does not move when progress starts or ends. */
export function ProgressLine({ progress }: { progress: Progress | null }) {
  return (
    <div class="progress-line" aria-live="off">
      {progress && (
        <>
          <span class="spinner" aria-hidden="true" />
          <span class="progress-line__counts">
            {'Scanned ' + (progress.scanned ?? 0) + ' files · ' + (progress.hits ?? 0) + ' matches'}
          </span>
          {progress.current && (
            <span class="progress-line__current" title={progress.current}>
              {shortenMiddle(progress.current, 64)}
            </span>
          )}
        </>
      )}
    </div>
  );
}

interface DepthProps {
  depth: DepthMode;
  custom: number;
  onDepth(depth: DepthMode): void;
  onCustom(depth: number): void;
  id: string;
}

export function DepthSelector({ depth, custom, onDepth, onCustom, id }: DepthProps) {
  // The field keeps what is being typed; the stored depth is always a whole number in 1..99.
  const [draft, setDraft] = useState(String(custom));
  useEffect(() => setDraft(String(custom)), [custom, depth]);
  return (
    <span class="depth">
      <label class={depth === 'top' ? 'depth__caption' : 'depth__caption active'} for={id} title={depthTooltip}>
        Search depth
      </label>
      <select
        id={id}
        class="select"
        title={depthTooltip}
        value={depth}
        onChange={(event) => onDepth(event.currentTarget.value as DepthMode)}
      >
        {depthOptions.map((option) => (
          <option key={option.value} value={option.value}>
            {option.label}
          </option>
        ))}
      </select>
      {depth === 'custom' && (
        <input
          type="number"
          class="input depth__custom"
          min={1}
          max={99}
          aria-label="Custom search depth"
          value={draft}
          onInput={(event) => {
            setDraft(event.currentTarget.value);
            onCustom(customDepth(event.currentTarget.value));
          }}
          onBlur={() => setDraft(String(custom))}
        />
      )}
    </span>
  );
}

interface TypeChipsProps {
  types: string[];
  onTypes(types: string[]): void;
  clearClass: string;
}

export function TypeChips({ types, onTypes, clearClass }: TypeChipsProps) {
  // Sent in the chips' order, whatever order they were picked in.
  const toggle = (id: string) =>
    onTypes(
      fileTypeChips.map((chip) => chip.id).filter((type) => (type === id ? !types.includes(id) : types.includes(type))),
    );
  return (
    <>
      {fileTypeChips.map((chip) => (
        <button
          type="button"
          key={chip.id}
          class={types.includes(chip.id) ? 'chip active' : 'chip'}
          aria-pressed={types.includes(chip.id)}
          onClick={() => toggle(chip.id)}
        >
          {chip.label}
        </button>
      ))}
      {types.length > 0 && (
        <button type="button" class={clearClass} onClick={() => onTypes([])}>
          clear
        </button>
      )}
    </>
  );
}
