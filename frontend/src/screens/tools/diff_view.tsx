// The side-by-side difference panel of the file comparison.

import { useEffect, useState } from 'preact/hooks';
import { baseName } from '../../lib/format';
import { type Cell, type DiffResult, diffLines } from './diff';
// Inlined so the page stays one script: the executable serves exactly the files the page links.
import DiffWorker from './diff.worker?worker&inline';

// The last pair computed: showing the same two texts again reuses its rows.
let cached: { left: string; right: string; result: DiffResult } | null = null;
let nextId = 1;

function cachedResult(left: string, right: string): DiffResult | null {
  return cached && cached.left === left && cached.right === right ? cached.result : null;
}

function remember(left: string, right: string, result: DiffResult): DiffResult {
  cached = { left, right, result };
  return result;
}

/** The rows of two texts: from the cache, else from a worker, else (no workers here) in place. */
export function useDiff(left: string, right: string): DiffResult | null {
  const [result, setResult] = useState<DiffResult | null>(() => cachedResult(left, right));

  useEffect(() => {
    const known = cachedResult(left, right);
    if (known) {
      setResult(known);
      return;
    }
    setResult(null);
    let worker: Worker | null = null;
    const inPlace = () => setResult(remember(left, right, diffLines(left, right)));
    try {
      if (typeof Worker === 'undefined') throw new Error('no workers');
      worker = new DiffWorker();
    } catch {
      inPlace();
      return;
    }
    const id = nextId++;
    worker.onmessage = (event: MessageEvent<{ id: number; result: DiffResult }>) => {
      if (event.data.id === id) setResult(remember(left, right, event.data.result));
      worker?.terminate();
    };
    worker.onerror = () => {
      worker?.terminate();
      inPlace();
    };
    worker.postMessage({ id, left, right });
    // A newer pair or a closed view ends a computation nobody will read.
    return () => worker?.terminate();
  }, [left, right]);

  return result;
}

function CellView({ cell }: { cell: Cell }) {
  return (
    <div class={`diff-cell ${cell.cls}`}>
      <span class="diff-gutter">{cell.gutter}</span>
      <span class="diff-text">
        {cell.pieces.map((piece) => (piece.mark ? <mark class="cmp-w">{piece.text}</mark> : piece.text))}
      </span>
    </div>
  );
}

export function DiffPanel({
  left,
  right,
  leftPath,
  rightPath,
}: {
  left: string;
  right: string;
  leftPath: string;
  rightPath: string;
}) {
  const result = useDiff(left, right);
  return (
    <div class="diff-panel">
      <div class="diff-head">
        <div class="diff-name" title={leftPath}>
          {baseName(leftPath)}
        </div>
        <div class="diff-name" title={rightPath}>
          {baseName(rightPath)}
        </div>
      </div>
      {result === null ? (
        <div class="diff-wait">Comparing…</div>
      ) : (
        result.rows.map((row) => (
          <div class="diff-row">
            <CellView cell={row.left} />
            <CellView cell={row.right} />
          </div>
        ))
      )}
    </div>
  );
}
