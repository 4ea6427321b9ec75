import { describe, expect, test } from 'vitest';
import {
  type ToolForm,
  type ToolId,
  buildCall,
  lacksInput,
  newForm,
  outputProblem,
  overwriteTools,
  passphraseProblem,
  runLabel,
  toolIds,
} from './form';

// One form with a value in every field that differs from its default, so a request that
// reads the wrong field shows.
function filled(patch: Partial<ToolForm> = {}): ToolForm {
  return {
    ...newForm(null),
    paths: ['C:\\a\\one.txt', 'C:\\a\\two.txt'],
    recursive: true,
    inPlace: false,
    outDir: 'C:\\out',
    find: 'foo',
    replace: 'bar',
    useRegex: true,
    caseSensitive: true,
    wholeWord: true,
    prefix: 'P_',
    suffix: '_S',
    numbering: true,
    startAt: 3,
    pad: 4,
    numSeparator: '_',
    numPosition: 'suffix',
    caseMode: 'upper',
    newExtension: 'md',
    groupBy: 'date-month',
    target: 'C:\\sorted',
    splitMode: 'count',
    partSize: 2,
    partCount: 7,
    mergeOut: 'C:\\merged.txt',
    encodingTo: 'gbk',
    compareMode: 'files',
    leftFolder: 'C:\\L',
    rightFolder: 'C:\\R',
    sheets: 'name:Data,Summary',
    headerText: 'Head',
    footerText: 'Foot',
    pageNumbers: false,
    headerAlign: 'left',
    footerAlign: 'right',
    headerFont: 'Arial',
    headerSize: 12,
    headerColor: '1F4E79',
    footerFont: 'Verdana',
    footerSize: 9,
    footerColor: 'FF0000',
    numberFormat: 'custom',
    numberTemplate: '{page} / {pages}',
    numberFont: 'Consolas',
    numberSize: 11,
    numberPosition: 'right',
    numberStart: 5,
    numberBold: true,
    numberColor: '00FF00',
    wmType: 'image',
    wmText: 'DRAFT',
    wmColor: '123456',
    wmFont: 'Arial',
    wmFontSize: 40,
    wmBold: true,
    wmImage: 'C:\\logo.png',
    wmScale: 30,
    wmLayout: 'horizontal',
    wmPosition: 'top-left',
    wmOpacity: 50,
    wmRotation: 45,
    readOnly: 'on',
    hidden: 'off',
    modified: '2024-03-05T09:07',
    shiftDays: -2,
    direction: 'encrypt',
    passphrase: 'correct horse',
    passphrase2: 'correct horse',
    deleteOriginal: true,
    author: 'Ann',
    title: 'T',
    subject: 'S',
    keywords: 'k1,k2',
    comments: 'C',
    ...patch,
  };
}

const paths = ['C:\\a\\one.txt', 'C:\\a\\two.txt'];

describe('the request each tool sends', () => {
  const table: [ToolId, Partial<ToolForm>, string, unknown[]][] = [
    [
      'rename',
      {},
      'RenamePreview',
      [
        {
          paths,
          find: 'foo',
          replace: 'bar',
          use_regex: true,
          prefix: 'P_',
          suffix: '_S',
          numbering: true,
          start_at: 3,
          pad: 4,
          num_separator: '_',
          num_position: 'suffix',
          case: 'upper',
          new_extension: 'md',
          case_sensitive: true,
          recursive: true,
        },
      ],
    ],
    ['organize', {}, 'Organize', [{ paths, group_by: 'date-month', recursive: true, target: 'C:\\sorted' }]],
    ['split', {}, 'Split', [{ path: 'C:\\a\\one.txt', mode: 'count', size: 2097152, count: 7, out_dir: 'C:\\out' }]],
    [
      'split',
      { partSize: 0.5 },
      'Split',
      [{ path: 'C:\\a\\one.txt', mode: 'count', size: 524288, count: 7, out_dir: 'C:\\out' }],
    ],
    ['split', { paths: [] }, 'Split', [{ path: '', mode: 'count', size: 2097152, count: 7, out_dir: 'C:\\out' }]],
    ['merge', {}, 'Merge', [{ paths, out: 'C:\\merged.txt', text: true }]],
    ['encoding', {}, 'ConvertEncoding', [{ paths, to: 'gbk', in_place: false, recursive: true }]],
    [
      'list',
      {},
      'ExportList',
      [{ folder: 'C:\\a\\one.txt', recursive: true, format: 'csv', with_size: true, with_date: true }],
    ],
    ['compare', {}, 'CompareFiles', [paths[0], paths[1]]],
    ['compare', { compareMode: 'folders' }, 'CompareFolders', ['C:\\L', 'C:\\R']],
    ['dedupe', {}, 'FindDuplicatesPaths', [paths, true]],
    [
      'replace',
      {},
      'ReplaceText',
      [
        {
          paths,
          find: 'foo',
          replace: 'bar',
          use_regex: true,
          case_sensitive: true,
          whole_word: true,
          in_place: false,
          out_dir: 'C:\\out',
          recursive: true,
        },
      ],
    ],
    [
      'excel',
      {},
      'ExcelReplace',
      [
        {
          paths,
          find: 'foo',
          replace: 'bar',
          use_regex: true,
          case_sensitive: true,
          whole_word: true,
          in_place: false,
          out_dir: 'C:\\out',
          recursive: true,
          sheet_scope: 'name:Data,Summary',
        },
      ],
    ],
    [
      'header',
      {},
      'ApplyHeaderFooter',
      [
        {
          paths,
          header: 'Head',
          footer: 'Foot',
          header_align: 'left',
          footer_align: 'right',
          header_font: 'Arial',
          header_size: 12,
          header_color: '1F4E79',
          footer_font: 'Verdana',
          footer_size: 9,
          footer_color: 'FF0000',
          page_numbers: false,
          page_number_format: 'custom',
          page_number_template: '{page} / {pages}',
          page_number_font: 'Consolas',
          page_number_size: 11,
          page_number_position: 'right',
          page_number_start: 5,
          page_number_bold: true,
          page_number_color: '00FF00',
          in_place: false,
          out_dir: 'C:\\out',
        },
      ],
    ],
    [
      'watermark',
      {},
      'ApplyWatermark',
      [
        {
          paths,
          type: 'image',
          text: 'DRAFT',
          color: '123456',
          font_size: 40,
          font_family: 'Arial',
          bold: true,
          layout: 'horizontal',
          position: 'top-left',
          opacity: 50,
          rotation: 45,
          image_path: 'C:\\logo.png',
          image_scale: 30,
          in_place: false,
          out_dir: 'C:\\out',
        },
      ],
    ],
    [
      'attrs',
      {},
      'SetAttributes',
      [{ paths, read_only: true, hidden: false, modified: '2024-03-05 09:07', shift_days: -2, recursive: true }],
    ],
    [
      'attrs',
      { readOnly: 'keep', hidden: 'off', modified: '' },
      'SetAttributes',
      [{ paths, hidden: false, modified: '', shift_days: -2, recursive: true }],
    ],
    [
      'crypto',
      {},
      'Encrypt',
      [{ paths, passphrase: 'correct horse', delete_original: true, out_dir: 'C:\\out', recursive: true }],
    ],
    [
      'crypto',
      { direction: 'decrypt', passphrase2: '' },
      'Decrypt',
      [{ paths, passphrase: 'correct horse', delete_original: true, out_dir: 'C:\\out', recursive: true }],
    ],
    [
      'meta',
      {},
      'CleanMetadata',
      [
        {
          paths,
          in_place: false,
          out_dir: 'C:\\out',
          recursive: true,
          set_author: 'Ann',
          set_title: 'T',
          set_subject: 'S',
          set_keywords: 'k1,k2',
          set_comments: 'C',
        },
      ],
    ],
    ['recycle', {}, 'DeleteToRecycle', [paths]],
  ];

  test.each(table)('%s %j calls %s', (tool, patch, method, args) => {
    // toStrictEqual: a key that should be left out must not be there even as undefined.
    expect(buildCall(tool, filled(patch))).toStrictEqual({ method, args });
  });

  test('every tool has a row', () => {
    expect(new Set(table.map(([tool]) => tool))).toEqual(new Set(toolIds));
  });

  test.each(['replace', 'excel', 'header', 'watermark', 'meta'] as ToolId[])(
    '%s sends an empty out_dir while originals are overwritten, whatever was typed',
    (tool) => {
      const [request] = buildCall(tool, filled({ inPlace: true })).args as [{ out_dir: string; in_place?: boolean }];
      expect(request.out_dir).toBe('');
      if ('in_place' in request) expect(request.in_place).toBe(true);
    },
  );

  // Split parts and containers are new files: the overwrite setting has no say over them.
  test.each(['crypto', 'split'] as ToolId[])(
    '%s sends the typed output folder whatever the overwrite setting',
    (tool) => {
      for (const inPlace of [true, false]) {
        const [request] = buildCall(tool, filled({ inPlace, outDir: ' C:\\out ' })).args as [{ out_dir: string }];
        expect(request.out_dir).toBe('C:\\out');
      }
    },
  );
});

describe('the destination of a run', () => {
  const base = { ...newForm(null), paths: ['C:\\d\\a.docx'] };

  test.each([
    // tool, overwrite, output folder, hint expected
    ['replace', false, '', true],
    ['replace', false, '   ', true],
    ['replace', false, 'C:\\out', false],
    ['replace', true, '', false],
    ['excel', false, '', true],
    ['header', false, '', true],
    ['watermark', false, '', true],
    ['meta', false, '', true],
    // A converted copy goes beside its source: never over it.
    ['encoding', false, '', false],
    // Tools that never overwrite their input need no folder.
    ['split', false, '', false],
    ['crypto', false, '', false],
    ['rename', false, '', false],
  ] as [ToolId, boolean, string, boolean][])('%s, overwrite %s, folder %j: hint %s', (tool, inPlace, outDir, hint) => {
    const form = { ...base, inPlace, outDir };
    expect(outputProblem(tool, form)).toBe(hint ? 'Choose an output folder, or tick Overwrite originals' : '');
    expect(lacksInput(tool, form)).toBe(hint);
  });

  test('only the tools that can write over their input offer to', () => {
    expect([...overwriteTools].sort()).toEqual(['encoding', 'excel', 'header', 'meta', 'replace', 'watermark']);
    expect(overwriteTools).not.toContain('split');
    expect(overwriteTools).not.toContain('crypto');
  });
});

describe('the form', () => {
  test('defaults', () => {
    const f = newForm(null);
    expect(f).toMatchObject({
      paths: [],
      recursive: false,
      inPlace: true,
      outDir: '',
      startAt: 1,
      pad: 2,
      numSeparator: '-',
      numPosition: 'prefix',
      groupBy: 'type',
      splitMode: 'size',
      partSize: 10,
      partCount: 5,
      encodingTo: 'utf8-sig',
      compareMode: 'folders',
      sheets: 'all',
      pageNumbers: true,
      numberFormat: 'page_x_of_y',
      numberFont: 'Calibri',
      numberSize: 10,
      numberColor: '000000',
      wmText: 'CONFIDENTIAL',
      wmColor: 'BFC7CE',
      wmScale: 45,
      wmOpacity: 70,
      wmRotation: -999,
      readOnly: 'keep',
      hidden: 'keep',
      direction: 'encrypt',
    });
  });

  test.each([
    [{ paths: ['x.txt', 'y.txt'], tool: 'compare', seq: 1 }, 'files'],
    [{ paths: [], tool: 'compare', seq: 1 }, 'folders'],
    [{ paths: ['x.txt'], tool: 'rename', seq: 2 }, 'folders'],
  ])('a hand-off %j opens compare in %s mode', (handoff, mode) => {
    const f = newForm(handoff);
    expect(f.compareMode).toBe(mode);
    expect(f.paths).toEqual(handoff.paths);
  });

  test.each([
    ['rename', 0, 'Preview changes', true],
    ['rename', 1, 'Preview changes', false],
    ['dedupe', 1, 'Scan for duplicates', false],
    ['merge', 1, 'Run', true],
    ['merge', 2, 'Run', false],
    ['recycle', 0, 'Run', true],
  ] as [ToolId, number, string, boolean][])('%s with %d files: label %s, lacks input %s', (tool, n, label, lacks) => {
    const f = { ...newForm(null), paths: paths.slice(0, n) };
    expect(runLabel(tool)).toBe(label);
    expect(lacksInput(tool, f)).toBe(lacks);
  });

  test.each([
    [{ compareMode: 'files', paths: ['a'] }, true],
    [{ compareMode: 'files', paths: ['a', 'b'] }, false],
    [{ compareMode: 'folders', paths: ['a', 'b'], leftFolder: 'L', rightFolder: '' }, true],
    [{ compareMode: 'folders', paths: [], leftFolder: 'L', rightFolder: 'R' }, false],
  ] as [Partial<ToolForm>, boolean][])('compare %j lacks input: %s', (patch, lacks) => {
    expect(lacksInput('compare', { ...newForm(null), ...patch })).toBe(lacks);
  });
});

describe('the passphrase checks', () => {
  test.each([
    ['encrypt', 'abcdefgh', 'abcdefgx', 'Passphrases do not match.'],
    ['encrypt', 'abcdefg', 'abcdefg', 'Passphrase must be at least 8 characters.'],
    ['encrypt', '', '', 'Passphrase must be at least 8 characters.'],
    ['encrypt', '🔑🔑🔑🔑🔑🔑🔑', '🔑🔑🔑🔑🔑🔑🔑', 'Passphrase must be at least 8 characters.'],
    ['encrypt', 'abcdefgh', 'abcdefgh', ''],
    ['decrypt', 'abc', '', ''],
  ])('%s with %j and %j: %j', (direction, passphrase, passphrase2, problem) => {
    expect(passphraseProblem('crypto', { ...newForm(null), direction, passphrase, passphrase2 })).toBe(problem);
  });

  test('other tools are not checked', () => {
    expect(passphraseProblem('meta', { ...newForm(null), passphrase: 'x', passphrase2: 'y' })).toBe('');
  });
});
