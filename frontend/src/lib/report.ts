// What the back-end answers for a run over files. Empty lists and an empty `extra` are
// left out of the answer (or come as null), so every field may be missing.

export interface ResultEntry {
  path: string;
  to?: string;
  error?: string;
  note?: string;
}

export interface Report {
  tool?: string;
  done?: ResultEntry[] | null;
  failed?: ResultEntry[] | null;
  skipped?: ResultEntry[] | null;
  extra?: string;
}
