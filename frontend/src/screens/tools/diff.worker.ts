// Computes the side-by-side difference off the page's thread: two files of 2000 lines build
// a table of four million entries, which would freeze the page while it fills.

import { diffLines } from './diff';

export interface DiffRequest {
  id: number;
  left: string;
  right: string;
}

const scope = self as unknown as {
  onmessage: ((event: MessageEvent<DiffRequest>) => void) | null;
  postMessage(message: unknown): void;
};

scope.onmessage = (event) => {
  const { id, left, right } = event.data;
  scope.postMessage({ id, result: diffLines(left, right) });
};
