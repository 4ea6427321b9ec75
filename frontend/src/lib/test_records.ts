// Complete back-end records for the tests, built from the generated types: a test names only
// the fields it is about, and a field the back-end adds or renames fails the type check here.
import type { DuplicateReport, FileCompare, MatchResult, Report, UpdateInfo } from '../api';

export const matchResult = (fields: Partial<MatchResult> & Pick<MatchResult, 'path' | 'name'>): MatchResult => ({
  dir: '',
  size: 0,
  modified: '',
  matchName: false,
  matchBody: false,
  snippet: '',
  binaryHint: false,
  ...fields,
});

export const report = (fields: Partial<Report> = {}): Report => ({
  tool: '',
  done: [],
  failed: [],
  skipped: [],
  ...fields,
});

export const duplicateReport = (fields: Partial<DuplicateReport> = {}): DuplicateReport => ({
  groups: [],
  total_files: 0,
  duplicate_files: 0,
  wasted_bytes: 0,
  ...fields,
});

export const fileCompare = (fields: Partial<FileCompare> & Pick<FileCompare, 'left' | 'right'>): FileCompare => ({
  same_size: false,
  same_hash: false,
  hash_left: '',
  hash_right: '',
  size_left: 0,
  size_right: 0,
  modified_left: '',
  modified_right: '',
  text_left: '',
  text_right: '',
  text_avail: false,
  ...fields,
});

export const updateInfo = (fields: Partial<UpdateInfo> & Pick<UpdateInfo, 'version'>): UpdateInfo => ({
  released_at: '',
  critical: false,
  style: '',
  title: '',
  downloads: {},
  checksums: {},
  release_notes: '',
  has_update: false,
  is_newer: false,
  installer_url: '',
  portable_url: '',
  current_ver: '',
  ...fields,
});
