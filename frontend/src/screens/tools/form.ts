// The one form object every tool form edits, and the request each tool sends from it.

import * as api from '../../api';
import type { Handoff } from '../../shell/contract';

export const toolIds = [
  'rename',
  'organize',
  'split',
  'merge',
  'encoding',
  'list',
  'compare',
  'dedupe',
  'replace',
  'excel',
  'header',
  'watermark',
  'attrs',
  'crypto',
  'meta',
  'recycle',
] as const;

export type ToolId = (typeof toolIds)[number];

export type TriState = 'keep' | 'on' | 'off';

export interface ToolForm {
  paths: string[];
  recursive: boolean;
  inPlace: boolean;
  outDir: string;

  find: string;
  replace: string;
  useRegex: boolean;
  caseSensitive: boolean;
  wholeWord: boolean;

  prefix: string;
  suffix: string;
  numbering: boolean;
  startAt: number;
  pad: number;
  numSeparator: string;
  numPosition: string;
  caseMode: string;
  newExtension: string;

  groupBy: string;
  target: string;

  splitMode: string;
  partSize: number;
  partCount: number;

  mergeOut: string;

  encodingTo: string;

  compareMode: string;
  leftFolder: string;
  rightFolder: string;

  sheets: string;

  headerText: string;
  footerText: string;
  pageNumbers: boolean;
  headerAlign: string;
  footerAlign: string;
  headerFont: string;
  headerSize: number;
  headerColor: string;
  footerFont: string;
  footerSize: number;
  footerColor: string;
  numberFormat: string;
  numberTemplate: string;
  numberFont: string;
  numberSize: number;
  numberPosition: string;
  numberStart: number;
  numberBold: boolean;
  numberColor: string;

  wmType: string;
  wmText: string;
  wmColor: string;
  wmFont: string;
  wmFontSize: number;
  wmBold: boolean;
  wmImage: string;
  wmScale: number;
  wmLayout: string;
  wmPosition: string;
  wmOpacity: number;
  wmRotation: number;

  readOnly: TriState;
  hidden: TriState;
  /** The date-and-time field's own value, "2024-03-05T09:07", or empty. */
  modified: string;
  shiftDays: number;

  direction: string;
  passphrase: string;
  passphrase2: string;
  deleteOriginal: boolean;

  author: string;
  title: string;
  subject: string;
  keywords: string;
  comments: string;
}

/** A fresh form: the hand-off's files, every other setting at its default. */
export function newForm(handoff: Handoff | null): ToolForm {
  const paths = handoff ? handoff.paths.filter((p) => p !== '') : [];
  return {
    paths,
    recursive: false,
    inPlace: true,
    outDir: '',

    find: '',
    replace: '',
    useRegex: false,
    caseSensitive: false,
    wholeWord: false,

    prefix: '',
    suffix: '',
    numbering: false,
    startAt: 1,
    pad: 2,
    numSeparator: '-',
    numPosition: 'prefix',
    caseMode: '',
    newExtension: '',

    groupBy: 'type',
    target: '',

    splitMode: 'size',
    partSize: 10,
    partCount: 5,

    mergeOut: '',

    encodingTo: 'utf8-sig',

    compareMode: handoff && handoff.tool === 'compare' && paths.length > 0 ? 'files' : 'folders',
    leftFolder: '',
    rightFolder: '',

    sheets: 'all',

    headerText: '',
    footerText: '',
    pageNumbers: true,
    headerAlign: 'center',
    footerAlign: 'center',
    headerFont: '',
    headerSize: 0,
    headerColor: '',
    footerFont: '',
    footerSize: 0,
    footerColor: '',
    numberFormat: 'page_x_of_y',
    numberTemplate: '',
    numberFont: 'Calibri',
    numberSize: 10,
    numberPosition: 'center',
    numberStart: 1,
    numberBold: false,
    numberColor: '000000',

    wmType: 'text',
    wmText: 'CONFIDENTIAL',
    wmColor: 'BFC7CE',
    wmFont: 'Calibri',
    wmFontSize: 0,
    wmBold: false,
    wmImage: '',
    wmScale: 45,
    wmLayout: 'diagonal',
    wmPosition: 'center',
    wmOpacity: 70,
    wmRotation: -999,

    readOnly: 'keep',
    hidden: 'keep',
    modified: '',
    shiftDays: 0,

    direction: 'encrypt',
    passphrase: '',
    passphrase2: '',
    deleteOriginal: false,

    author: '',
    title: '',
    subject: '',
    keywords: '',
    comments: '',
  };
}

type Batch = typeof api.Batch;
type BatchMethod = keyof Batch;

/** A bound call of the Batch object: the method and its positional arguments, typed by the back-end's API. */
export type BatchCall = { [M in BatchMethod]: { method: M; args: Parameters<Batch[M]> } }[BatchMethod];

/** A Batch call's answer beside its method, so the answer's type follows from the method. */
export type BatchReply = { [M in BatchMethod]: { method: M; answer: Awaited<ReturnType<Batch[M]>> } }[BatchMethod];

/** Sends a Batch call through the typed API. */
export async function callBatch(request: BatchCall): Promise<BatchReply> {
  const method = api.Batch[request.method] as (...args: unknown[]) => Promise<unknown>;
  // Each method's answer has the type the generated API gives it; the lookup by name above
  // is what hides that pairing from the compiler.
  return { method: request.method, answer: await method(...request.args) } as BatchReply;
}

/** Tools whose form offers "Overwrite originals"; the others write new files only. */
export const overwriteTools: readonly ToolId[] = ['encoding', 'replace', 'excel', 'header', 'watermark', 'meta'];

/** Tools that write into an output folder and have nothing of the input to overwrite. */
export const outputFolderTools: readonly ToolId[] = ['split', 'crypto'];

/** The output folder as sent: only while originals are not overwritten. */
const outDirOf = (f: ToolForm) => (f.inPlace ? '' : f.outDir);

/** The output folder of a tool that never overwrites its input: empty means beside it. */
const newFilesDir = (f: ToolForm) => f.outDir.trim();

export const outputHint = 'Choose an output folder, or tick Overwrite originals';

/**
 * Why "Run" may not go yet for lack of a destination: with overwriting off, a tool that
 * would otherwise write its result over the input needs an output folder. Encoding
 * conversion writes a converted copy beside each file, so it never needs one.
 */
export function outputProblem(tool: ToolId, f: ToolForm): string {
  if (!overwriteTools.includes(tool) || tool === 'encoding' || f.inPlace) return '';
  return f.outDir.trim() === '' ? outputHint : '';
}

const first = (f: ToolForm) => f.paths[0] ?? '';

const triState = (value: TriState) => (value === 'keep' ? undefined : value === 'on');

/** The date-and-time field's value in the "2024-03-05 09:07" form the attributes tool reads. */
export function modifiedText(value: string): string {
  return value.trim().replace('T', ' ');
}

function replaceRequest(f: ToolForm): Partial<api.ReplaceParams> {
  return {
    paths: f.paths,
    find: f.find,
    replace: f.replace,
    use_regex: f.useRegex,
    case_sensitive: f.caseSensitive,
    whole_word: f.wholeWord,
    in_place: f.inPlace,
    out_dir: outDirOf(f),
    recursive: f.recursive,
  };
}

/** The call "Run" makes for a tool. */
export function buildCall(tool: ToolId, f: ToolForm): BatchCall {
  switch (tool) {
    case 'rename':
      return {
        method: 'RenamePreview',
        args: [
          {
            paths: f.paths,
            find: f.find,
            replace: f.replace,
            use_regex: f.useRegex,
            prefix: f.prefix,
            suffix: f.suffix,
            numbering: f.numbering,
            start_at: f.startAt,
            pad: f.pad,
            num_separator: f.numSeparator,
            num_position: f.numPosition,
            case: f.caseMode,
            new_extension: f.newExtension,
            case_sensitive: f.caseSensitive,
            recursive: f.recursive,
          },
        ],
      };
    case 'organize':
      return {
        method: 'Organize',
        args: [{ paths: f.paths, group_by: f.groupBy, recursive: f.recursive, target: f.target }],
      };
    case 'split':
      return {
        method: 'Split',
        args: [
          {
            path: first(f),
            mode: f.splitMode,
            // Whole bytes: the back-end reads a 64-bit integer.
            size: Math.round(f.partSize * 1024 * 1024),
            count: f.partCount,
            out_dir: newFilesDir(f),
          },
        ],
      };
    case 'merge':
      return { method: 'Merge', args: [{ paths: f.paths, out: f.mergeOut, text: true }] };
    case 'encoding':
      return {
        method: 'ConvertEncoding',
        args: [{ paths: f.paths, to: f.encodingTo, in_place: f.inPlace, recursive: f.recursive }],
      };
    case 'list':
      return {
        method: 'ExportList',
        args: [{ folder: first(f), recursive: f.recursive, format: 'csv', with_size: true, with_date: true }],
      };
    case 'compare':
      return f.compareMode === 'files'
        ? { method: 'CompareFiles', args: [first(f), f.paths[1] ?? ''] }
        : { method: 'CompareFolders', args: [f.leftFolder, f.rightFolder] };
    case 'dedupe':
      return { method: 'FindDuplicatesPaths', args: [f.paths, f.recursive] };
    case 'replace':
      return { method: 'ReplaceText', args: [replaceRequest(f)] };
    case 'excel':
      return { method: 'ExcelReplace', args: [{ ...replaceRequest(f), sheet_scope: f.sheets }] };
    case 'header':
      return {
        method: 'ApplyHeaderFooter',
        args: [
          {
            paths: f.paths,
            header: f.headerText,
            footer: f.footerText,
            header_align: f.headerAlign,
            footer_align: f.footerAlign,
            header_font: f.headerFont,
            header_size: f.headerSize,
            header_color: f.headerColor,
            footer_font: f.footerFont,
            footer_size: f.footerSize,
            footer_color: f.footerColor,
            page_numbers: f.pageNumbers,
            page_number_format: f.numberFormat,
            page_number_template: f.numberTemplate,
            page_number_font: f.numberFont,
            page_number_size: f.numberSize,
            page_number_position: f.numberPosition,
            page_number_start: f.numberStart,
            page_number_bold: f.numberBold,
            page_number_color: f.numberColor,
            in_place: f.inPlace,
            out_dir: outDirOf(f),
          },
        ],
      };
    case 'watermark':
      return {
        method: 'ApplyWatermark',
        args: [
          {
            paths: f.paths,
            type: f.wmType,
            text: f.wmText,
            color: f.wmColor,
            font_size: f.wmFontSize,
            font_family: f.wmFont,
            bold: f.wmBold,
            layout: f.wmLayout,
            position: f.wmPosition,
            opacity: f.wmOpacity,
            rotation: f.wmRotation,
            image_path: f.wmImage,
            image_scale: f.wmScale,
            in_place: f.inPlace,
            out_dir: outDirOf(f),
          },
        ],
      };
    case 'attrs': {
      const request: Partial<api.AttrParams> = { paths: f.paths };
      const readOnly = triState(f.readOnly);
      const hidden = triState(f.hidden);
      if (readOnly !== undefined) request.read_only = readOnly;
      if (hidden !== undefined) request.hidden = hidden;
      request.modified = modifiedText(f.modified);
      request.shift_days = f.shiftDays;
      request.recursive = f.recursive;
      return { method: 'SetAttributes', args: [request] };
    }
    case 'crypto':
      return {
        method: f.direction === 'decrypt' ? 'Decrypt' : 'Encrypt',
        args: [
          {
            paths: f.paths,
            passphrase: f.passphrase,
            delete_original: f.deleteOriginal,
            out_dir: newFilesDir(f),
            recursive: f.recursive,
          },
        ],
      };
    case 'meta':
      return {
        method: 'CleanMetadata',
        args: [
          {
            paths: f.paths,
            in_place: f.inPlace,
            out_dir: outDirOf(f),
            recursive: f.recursive,
            set_author: f.author,
            set_title: f.title,
            set_subject: f.subject,
            set_keywords: f.keywords,
            set_comments: f.comments,
          },
        ],
      };
    case 'recycle':
      return { method: 'DeleteToRecycle', args: [f.paths] };
  }
}

/** Whether "Run" is disabled for lack of input (busy aside). */
export function lacksInput(tool: ToolId, f: ToolForm): boolean {
  if (tool === 'compare') {
    return f.compareMode === 'files' ? f.paths.length < 2 : f.leftFolder === '' || f.rightFolder === '';
  }
  if (tool === 'merge') return f.paths.length < 2;
  return f.paths.length < 1 || outputProblem(tool, f) !== '';
}

export function runLabel(tool: ToolId): string {
  if (tool === 'rename') return 'Preview changes';
  if (tool === 'dedupe') return 'Scan for duplicates';
  return 'Run';
}

/** The crypto form's own check before anything is sent; empty when the request may go. */
export function passphraseProblem(tool: ToolId, f: ToolForm): string {
  if (tool !== 'crypto' || f.direction !== 'encrypt') return '';
  if (f.passphrase !== f.passphrase2) return 'Passphrases do not match.';
  // Characters, not UTF-16 units: a passphrase of emoji counts each one once.
  if (Array.from(f.passphrase).length < 8) return 'Passphrase must be at least 8 characters.';
  return '';
}

export function isToolId(id: string): id is ToolId {
  return (toolIds as readonly string[]).includes(id);
}
