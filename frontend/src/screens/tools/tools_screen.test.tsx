import { cleanup, fireEvent, render, screen, waitFor } from '@testing-library/preact';
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import type { Handoff } from '../../shell/contract';

const calls: { object: string; method: string; args: unknown[] }[] = [];
let answers: Record<string, (...args: unknown[]) => unknown> = {};

vi.mock('../../bridge', () => ({
  call: async (object: string, method: string, ...args: unknown[]) => {
    calls.push({ object, method, args });
    const answer = answers[`${object}.${method}`];
    if (!answer) return undefined;
    return answer(...args);
  },
  on: () => () => {},
  off: () => {},
}));

const { ToolsScreen } = await import('./tools_screen');

const catalogue = [
  ['rename', 'Batch Rename', 'organize', false],
  ['organize', 'Group into Folders', 'organize', false],
  ['split', 'Split File', 'organize', false],
  ['merge', 'Merge Files', 'organize', false],
  ['encoding', 'Convert Encoding', 'organize', false],
  ['list', 'Export File List', 'organize', false],
  ['compare', 'Compare Folders / Files', 'organize', false],
  ['dedupe', 'Find Duplicates', 'content', false],
  ['replace', 'Find & Replace Text', 'content', false],
  ['excel', 'Excel Batch', 'content', false],
  ['header', 'Header & Footer', 'content', false],
  ['watermark', 'Watermark', 'content', false],
  ['attrs', 'Attributes & Dates', 'security', false],
  ['crypto', 'Encrypt / Decrypt', 'security', true],
  ['meta', 'Remove Metadata', 'security', false],
  ['recycle', 'Delete to Recycle Bin', 'security', true],
].map(([id, name, group, danger]) => ({ id, name, group, danger, help: `help of ${id}` }));

const sent = (method: string) => calls.filter((c) => c.method === method);

beforeEach(() => {
  calls.length = 0;
  answers = { 'Batch.Tools': () => catalogue, 'Batch.UndoHistory': () => [] };
});

afterEach(cleanup);

async function openTool(name: string, tab?: string) {
  if (tab) fireEvent.click(await screen.findByRole('tab', { name: tab }));
  fireEvent.click(await screen.findByRole('button', { name: new RegExp(`^${name}`) }));
  await screen.findByRole('heading', { name });
}

const input = (label: string, value: string) => fireEvent.input(screen.getByLabelText(label), { target: { value } });

describe('the tools screen', () => {
  test('shows the tabs and the cards of the current group, danger cards with the shield', async () => {
    render(<ToolsScreen handoff={null} />);
    expect(await screen.findByRole('heading', { name: 'Batch Tools' })).toBeTruthy();
    expect(screen.getAllByRole('tab').map((t) => t.textContent)).toEqual([
      'Organize',
      'Content',
      'Security & Properties',
    ]);
    await screen.findByText('Group into Folders');
    fireEvent.click(screen.getByRole('tab', { name: 'Security & Properties' }));
    // The tab selects its first tool.
    await screen.findByRole('heading', { name: 'Attributes & Dates' });
    const crypto = screen.getByRole('button', { name: /^Encrypt \/ Decrypt/ });
    expect(crypto.className).toContain('danger');
    expect(crypto.textContent).toContain('🛡️');
    expect(screen.getByRole('button', { name: /^Remove Metadata/ }).textContent).not.toContain('🛡️');
  });

  test('switching from replace to excel keeps the files, the texts and the overwrite setting', async () => {
    render(<ToolsScreen handoff={{ paths: ['C:\\d\\a.txt'], tool: 'replace', seq: 1 }} />);
    await screen.findByRole('heading', { name: 'Find & Replace Text' });
    input('Find', 'old');
    input('Replace with', 'new');
    fireEvent.click(screen.getByLabelText('Overwrite originals (undoable)'));
    input('Output folder', 'C:\\out');
    await openTool('Excel Batch');
    fireEvent.change(screen.getByLabelText('Sheets'), { target: { value: 'name:Sheet1,Sheet2' } });
    input('Sheet names', 'Data,Summary');
    fireEvent.click(screen.getByRole('button', { name: 'Run' }));
    await waitFor(() => expect(sent('ExcelReplace')).toHaveLength(1));
    expect(sent('ExcelReplace')[0].args[0]).toMatchObject({
      paths: ['C:\\d\\a.txt'],
      find: 'old',
      replace: 'new',
      in_place: false,
      out_dir: 'C:\\out',
      sheet_scope: 'name:Data,Summary',
    });
  });

  test('a new hand-off renews the form; the same one keeps it', async () => {
    const first: Handoff = { paths: ['C:\\d\\a.txt'], tool: 'replace', seq: 1 };
    const view = render(<ToolsScreen handoff={first} />);
    await screen.findByRole('heading', { name: 'Find & Replace Text' });
    input('Find', 'typed');
    view.rerender(<ToolsScreen handoff={{ ...first }} />);
    expect((screen.getByLabelText('Find') as HTMLInputElement).value).toBe('typed');

    view.rerender(<ToolsScreen handoff={{ paths: ['C:\\d\\x.txt', 'C:\\d\\y.txt'], tool: 'compare', seq: 2 }} />);
    await screen.findByRole('heading', { name: 'Compare Folders / Files' });
    expect(screen.getByText('2 file(s) carried over from Search')).toBeTruthy();
    expect((screen.getByLabelText('Compare') as HTMLSelectElement).value).toBe('files');
    expect(screen.getByText('C:\\d\\x.txt')).toBeTruthy();
    expect(screen.queryByText('C:\\d\\a.txt')).toBeNull();
    await openTool('Find & Replace Text', 'Content');
    expect((screen.getByLabelText('Find') as HTMLInputElement).value).toBe('');
  });

  test('a hand-off for another tool keeps compare in folders mode', async () => {
    render(<ToolsScreen handoff={{ paths: ['C:\\d\\x.txt', 'C:\\d\\y.txt'], tool: 'rename', seq: 1 }} />);
    await screen.findByRole('heading', { name: 'Batch Rename' });
    await openTool('Compare Folders / Files');
    expect((screen.getByLabelText('Compare') as HTMLSelectElement).value).toBe('folders');
  });

  test.each([
    ['abcdefg', 'abcdefg', 'Passphrase must be at least 8 characters.'],
    ['abcdefgh', 'abcdefgX', 'Passphrases do not match.'],
  ])('encrypting with %j and %j shows %j and sends nothing', async (pass, repeat, message) => {
    render(<ToolsScreen handoff={{ paths: ['C:\\d\\a.txt'], tool: 'crypto', seq: 1 }} />);
    await screen.findByRole('heading', { name: 'Encrypt / Decrypt' });
    input('Passphrase', pass);
    input('Repeat passphrase', repeat);
    fireEvent.click(screen.getByRole('button', { name: 'Run' }));
    expect(await screen.findByText(message)).toBeTruthy();
    expect(screen.getByText('Failed')).toBeTruthy();
    expect(sent('Encrypt')).toHaveLength(0);

    fireEvent.change(screen.getByLabelText('Direction'), { target: { value: 'decrypt' } });
    expect(screen.queryByLabelText('Repeat passphrase')).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'Run' }));
    await waitFor(() => expect(sent('Decrypt')).toHaveLength(1));
  });

  test('a cancelled "Left folder" dialog keeps the folder already typed', async () => {
    answers['App.PickFolder'] = () => '';
    render(<ToolsScreen handoff={null} />);
    await openTool('Compare Folders / Files');
    input('Left folder', 'C:\\typed');
    fireEvent.click(screen.getByRole('button', { name: 'Left folder …' }));
    await waitFor(() => expect(sent('PickFolder')).toHaveLength(1));
    expect(sent('PickFolder')[0].args).toEqual(['Left folder']);
    expect((screen.getByLabelText('Left folder') as HTMLInputElement).value).toBe('C:\\typed');
  });

  test('the file list adds a picked path once and clear removes results and the error', async () => {
    answers['App.PickFile'] = () => 'C:\\d\\a.txt';
    answers['Batch.FindDuplicatesPaths'] = () => ({ groups: [], wasted_bytes: 0 });
    render(<ToolsScreen handoff={null} />);
    await openTool('Find Duplicates', 'Content');
    expect(screen.getByText('Nothing selected yet.')).toBeTruthy();
    expect((screen.getByRole('button', { name: 'Scan for duplicates' }) as HTMLButtonElement).disabled).toBe(true);
    fireEvent.click(screen.getByRole('button', { name: '+ Files…' }));
    await screen.findByText('1 item');
    fireEvent.click(screen.getByRole('button', { name: '+ Files…' }));
    await waitFor(() => expect(sent('PickFile')).toHaveLength(2));
    expect(sent('PickFile')[0].args).toEqual(['Pick files']);
    expect(screen.getByText('1 item')).toBeTruthy();

    fireEvent.click(screen.getByRole('button', { name: 'Scan for duplicates' }));
    expect(await screen.findByText('No duplicate files found in a.txt.')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'clear' }));
    expect(screen.queryByText(/No duplicate files/)).toBeNull();
    expect(screen.getByText('0 items')).toBeTruthy();
  });

  test('an error of a run goes to the "Failed" banner and the form keeps its values', async () => {
    answers['Batch.ReplaceText'] = () => Promise.reject('find text is empty');
    render(<ToolsScreen handoff={{ paths: ['C:\\d\\a.txt'], tool: 'replace', seq: 1 }} />);
    await screen.findByRole('heading', { name: 'Find & Replace Text' });
    input('Replace with', 'kept');
    fireEvent.click(screen.getByRole('button', { name: 'Run' }));
    expect(await screen.findByText('find text is empty')).toBeTruthy();
    expect(screen.queryByRole('button', { name: 'dismiss' })).toBeNull();
    expect((screen.getByLabelText('Replace with') as HTMLInputElement).value).toBe('kept');
  });

  test('a rename plan is previewed, applied, and the run can be undone from the recent operations', async () => {
    let history: unknown[] = [];
    answers['Batch.UndoHistory'] = () => history;
    answers['Batch.RenamePreview'] = () => ({
      items: [
        { path: 'C:\\d\\a.txt', old_name: 'a.txt', new_name: '01-a.txt', new_path: 'C:\\d\\01-a.txt' },
        { path: 'C:\\d\\b.txt', old_name: 'b.txt', new_name: 'b.txt', new_path: 'C:\\d\\b.txt', note: 'no change' },
      ],
    });
    answers['Batch.RenameApply'] = () => {
      history = [{ id: 'rename-42', tool: 'rename', created_at: '2024-03-05T09:07:00Z', steps: [] }];
      return {
        tool: 'rename',
        done: [{ path: 'C:\\d\\a.txt', to: 'C:\\d\\01-a.txt' }],
        failed: null,
        skipped: null,
        extra: 'rename-42',
      };
    };
    render(<ToolsScreen handoff={{ paths: ['C:\\d\\a.txt', 'C:\\d\\b.txt'], tool: 'rename', seq: 1 }} />);
    await screen.findByRole('heading', { name: 'Batch Rename' });
    fireEvent.click(screen.getByRole('button', { name: 'Preview changes' }));
    expect(await screen.findByText('Preview — nothing is renamed yet')).toBeTruthy();
    expect(screen.getByText('01-a.txt').tagName).toBe('B');
    expect(screen.getByText('unchanged')).toBeTruthy();

    fireEvent.click(screen.getByRole('button', { name: 'Apply 1 change(s)' }));
    expect(await screen.findByText('rename — 1 done')).toBeTruthy();
    expect(sent('RenameApply')[0].args[0]).toEqual(await answers['Batch.RenamePreview']());
    expect(screen.queryByText('Preview — nothing is renamed yet')).toBeNull();
    expect(await screen.findByRole('button', { name: '↩ This run is undoable' })).toBeTruthy();
    expect(screen.getByText('→ C:\\d\\01-a.txt')).toBeTruthy();

    fireEvent.click(screen.getByRole('button', { name: '↩ Undo' }));
    await waitFor(() => expect(sent('Undo')).toHaveLength(1));
    expect(sent('Undo')[0].args).toEqual(['rename-42']);
  });

  test('recent operations say what each did, mark an interrupted run, and an undo is confirmed in place of the report', async () => {
    const steps = (files: string[]) => files.map((from) => ({ from, to: `${from}.moved`, kind: 'move' }));
    let history: unknown[] = [
      {
        id: 'organize-1',
        tool: 'organize',
        created_at: '2024-03-05T09:07:00Z',
        steps: steps(['C:\\d\\a.pdf', 'C:\\d\\b.pdf']),
      },
      {
        id: 'move-2',
        tool: 'move',
        created_at: '2024-03-05T09:08:00Z',
        steps: steps(['C:\\d\\c.txt']),
        interrupted: true,
      },
      // A rewrite keeps one backup step per file; an attribute change may add a second step for the same file.
      {
        id: 'attrs-3',
        tool: 'attrs',
        created_at: '2024-03-05T09:09:00Z',
        steps: [
          { from: 'C:\\d\\x.docx', to: '', kind: 'attr' },
          { from: 'C:\\d\\x.docx', to: '', kind: 'attr' },
          { from: 'C:\\d\\y.docx', to: '', kind: 'attr' },
        ],
      },
    ];
    answers['Batch.UndoHistory'] = () => history;
    answers['Batch.Organize'] = () => ({
      tool: 'organize',
      done: [{ path: 'C:\\d\\z.txt' }],
      failed: null,
      skipped: null,
    });
    answers['Batch.Undo'] = () => {
      history = history.slice(1);
      return null;
    };
    render(<ToolsScreen handoff={{ paths: ['C:\\d'], tool: 'organize', seq: 1 }} />);
    await screen.findByRole('heading', { name: 'Group into Folders' });
    const rows = await waitFor(() => {
      const found = document.querySelectorAll('#recent-operations tbody tr');
      expect(found).toHaveLength(3);
      return [...found].map((row) => row.textContent);
    });
    expect(rows[0]).toContain('Group into Folders');
    expect(rows[0]).toContain('2 files · a.pdf and 1 more');
    expect(rows[1]).toContain('Move to folder');
    expect(rows[1]).toContain('interrupted');
    expect(rows[1]).toContain('1 file · c.txt');
    expect(rows[2]).toContain('Attributes & Dates');
    expect(rows[2]).toContain('2 files · x.docx and 1 more');
    expect(rows[0]).not.toContain('interrupted');
    expect(rows.join('')).not.toContain('organize-1');

    fireEvent.click(screen.getByRole('button', { name: 'Run' }));
    expect(await screen.findByText('organize — 1 done')).toBeTruthy();
    fireEvent.click(screen.getAllByRole('button', { name: '↩ Undo' })[0]);
    expect(await screen.findByText('↩ Undone: 2 files restored')).toBeTruthy();
    expect(screen.queryByText('organize — 1 done')).toBeNull();
    await waitFor(() => expect(document.querySelectorAll('#recent-operations tbody tr')).toHaveLength(2));
  });

  test('without overwriting and without an output folder, Run waits for a folder and says so', async () => {
    render(<ToolsScreen handoff={{ paths: ['C:\\d\\a.txt'], tool: 'replace', seq: 1 }} />);
    await screen.findByRole('heading', { name: 'Find & Replace Text' });
    const runButton = screen.getByRole('button', { name: 'Run' }) as HTMLButtonElement;
    expect(runButton.disabled).toBe(false);
    fireEvent.click(screen.getByLabelText('Overwrite originals (undoable)'));
    expect(runButton.disabled).toBe(true);
    expect(screen.getByText('Choose an output folder, or tick Overwrite originals')).toBeTruthy();
    input('Output folder', 'C:\\out');
    expect(runButton.disabled).toBe(false);
    expect(screen.queryByText('Choose an output folder, or tick Overwrite originals')).toBeNull();
  });

  test.each([
    ['Split File', 'Organize', 'split'],
    ['Encrypt / Decrypt', 'Security & Properties', 'crypto'],
  ])('%s has no overwrite row, only an output folder', async (name, tab, tool) => {
    render(<ToolsScreen handoff={{ paths: ['C:\\d\\a.bin'], tool, seq: 1 }} />);
    await screen.findByRole('heading', { name });
    expect(screen.queryByLabelText('Overwrite originals (undoable)')).toBeNull();
    expect(screen.getByLabelText('Output folder')).toBeTruthy();
    void tab;
  });

  test('Enter in a field runs the tool; on a checkbox it does not', async () => {
    answers['Batch.ReplaceText'] = () => ({ tool: 'replace', done: [], failed: null, skipped: null });
    render(<ToolsScreen handoff={{ paths: ['C:\\d\\a.txt'], tool: 'replace', seq: 1 }} />);
    await screen.findByRole('heading', { name: 'Find & Replace Text' });
    input('Find', 'old');
    fireEvent.keyDown(screen.getByLabelText('Treat as regular expression'), { key: 'Enter' });
    expect(sent('ReplaceText')).toHaveLength(0);
    fireEvent.keyDown(screen.getByLabelText('Find'), { key: 'Enter' });
    await waitFor(() => expect(sent('ReplaceText')).toHaveLength(1));
    expect((sent('ReplaceText')[0].args[0] as { find: string }).find).toBe('old');
  });

  test('arrow keys move between the tool tabs and take the focus along', async () => {
    render(<ToolsScreen handoff={null} />);
    const organize = await screen.findByRole('tab', { name: 'Organize' });
    await screen.findByText('Group into Folders');
    expect(organize.getAttribute('tabindex')).toBe('0');
    organize.focus();
    fireEvent.keyDown(organize, { key: 'ArrowRight' });
    const content = screen.getByRole('tab', { name: 'Content' });
    expect(content.getAttribute('aria-selected')).toBe('true');
    expect(document.activeElement).toBe(content);
    fireEvent.keyDown(content, { key: 'ArrowLeft' });
    fireEvent.keyDown(screen.getByRole('tab', { name: 'Organize' }), { key: 'ArrowLeft' });
    expect(screen.getByRole('tab', { name: 'Security & Properties' }).getAttribute('aria-selected')).toBe('true');
    expect(organize.getAttribute('tabindex')).toBe('-1');
  });

  test('recycling from the tools screen asks first, with the focus on Cancel', async () => {
    answers['Batch.DeleteToRecycle'] = (paths) => ({
      tool: 'recycle',
      done: (paths as string[]).map((path) => ({ path })),
    });
    render(<ToolsScreen handoff={{ paths: ['C:\\d\\a.txt', 'C:\\d\\b.txt'], tool: 'recycle', seq: 1 }} />);
    await screen.findByRole('heading', { name: 'Delete to Recycle Bin' });
    fireEvent.click(screen.getByRole('button', { name: 'Run' }));
    const dialog = await screen.findByRole('dialog');
    expect(dialog.textContent).toContain('Move 2 file(s) to the Recycle Bin?');
    expect(document.activeElement?.textContent).toBe('Cancel');
    fireEvent.click(screen.getByText('Cancel'));
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    expect(sent('DeleteToRecycle')).toHaveLength(0);
    fireEvent.click(screen.getByRole('button', { name: 'Run' }));
    fireEvent.click(await screen.findByText('Move to Recycle Bin'));
    await waitFor(() => expect(sent('DeleteToRecycle')).toHaveLength(1));
    expect(await screen.findByText('recycle — 2 done')).toBeTruthy();
  });

  test('the file list asks where to save; a cancelled dialog writes nothing', async () => {
    let chosen = '';
    answers['App.SaveFileDialog'] = () => chosen;
    answers['Batch.ExportList'] = () => ({ tool: 'list', done: [], extra: 'D:\\lists\\mine.csv' });
    render(<ToolsScreen handoff={{ paths: ['C:\\d\\'], tool: 'list', seq: 1 }} />);
    await screen.findByRole('heading', { name: 'Export File List' });
    fireEvent.click(screen.getByRole('button', { name: 'Run' }));
    await waitFor(() => expect(sent('SaveFileDialog')).toHaveLength(1));
    expect(sent('SaveFileDialog')[0].args).toEqual(['Save the file list', 'C:\\d/corvalith-list.csv']);
    expect(sent('ExportList')).toHaveLength(0);
    chosen = 'D:\\lists\\mine.csv';
    fireEvent.click(screen.getByRole('button', { name: 'Run' }));
    await waitFor(() => expect(sent('ExportList')).toHaveLength(1));
    expect(sent('ExportList')[0].args[0] as { out_path: string; folder: string }).toMatchObject({
      out_path: 'D:\\lists\\mine.csv',
      folder: 'C:\\d\\',
    });
  });

  test('each box of the numbering row has a visible caption', async () => {
    render(<ToolsScreen handoff={{ paths: ['C:\\d\\a.txt'], tool: 'rename', seq: 1 }} />);
    await screen.findByRole('heading', { name: 'Batch Rename' });
    fireEvent.click(screen.getByLabelText('Number files'));
    const row = document.querySelector('.tf-row--captioned')!;
    expect([...row.querySelectorAll('.tf-mini__caption')].map((c) => c.textContent)).toEqual([
      'Start at',
      'Digits',
      'Separator',
      'Position',
    ]);
    // The captions name the boxes for assistive technology too.
    expect((screen.getByLabelText('Start at') as HTMLInputElement).value).toBe('1');
    expect((screen.getByLabelText('Digits') as HTMLInputElement).value).toBe('2');
    expect((screen.getByLabelText('Separator') as HTMLInputElement).value).toBe('-');
    expect((screen.getByLabelText('Position') as HTMLSelectElement).value).toBe('prefix');
  });

  test('the hand-off banner is news, not an error', async () => {
    render(<ToolsScreen handoff={{ paths: ['C:\\d\\a.txt'], tool: 'replace', seq: 1 }} />);
    const banner = (await screen.findByText('1 file(s) carried over from Search')).closest('.banner')!;
    expect(banner.className).toContain('banner--info');
    expect(banner.className).not.toContain('attention');
  });

  test('duplicate groups send every file but the chosen one of each group, then show what went', async () => {
    answers['Batch.FindDuplicatesPaths'] = () => ({
      groups: [
        { files: ['a1', 'a2'], size: 1024 },
        { files: ['b1', 'b2', 'b3'], size: 10 },
      ],
      wasted_bytes: 1044,
    });
    answers['Batch.KeepFirstAndDelete'] = (paths) => ({
      tool: 'recycle',
      done: (paths as string[]).map((p) => ({ path: p, to: 'Recycle Bin' })),
      failed: null,
      skipped: null,
    });
    render(<ToolsScreen handoff={{ paths: ['C:\\d'], tool: 'dedupe', seq: 1 }} />);
    await screen.findByRole('heading', { name: 'Find Duplicates' });
    fireEvent.click(screen.getByRole('button', { name: 'Scan for duplicates' }));
    expect(await screen.findByText('2 duplicate group(s) · 1.0 KB reclaimable')).toBeTruthy();
    expect(screen.getByText('2 identical files · 1.0 KB each')).toBeTruthy();
    expect(screen.getAllByText('keep')).toHaveLength(2);
    expect(screen.getAllByText('duplicate')).toHaveLength(3);
    fireEvent.click(screen.getAllByRole('radio')[4]);
    fireEvent.click(screen.getByRole('button', { name: 'Delete duplicates to Recycle Bin' }));
    await waitFor(() => expect(sent('KeepFirstAndDelete')).toHaveLength(1));
    expect(sent('KeepFirstAndDelete')[0].args).toEqual([['a2', 'b1', 'b2']]);
    expect(await screen.findByText('Moved 3 file(s) to the Recycle Bin')).toBeTruthy();
    expect(screen.getByText('🗑 a2')).toBeTruthy();
    expect(screen.getAllByText('deleted')).toHaveLength(3);
    // The groups describe the folder as it was: nothing in them can be chosen or deleted again.
    expect(screen.getAllByRole('radio').every((radio) => (radio as HTMLInputElement).disabled)).toBe(true);
    expect(screen.queryByRole('button', { name: 'Delete duplicates to Recycle Bin' })).toBeNull();
  });

  test('each group keeps the file that looks original by default', async () => {
    answers['Batch.FindDuplicatesPaths'] = () => ({
      groups: [
        // Byte-wise order puts the copy first.
        { files: ['/d/report - 副本.docx', '/d/report.docx'], size: 10 },
        {
          files: ['/d/a/plan.txt', '/d/plan.txt', '/d/plan (1).txt'],
          modified: ['2024-05-01T10:00:00Z', '2023-01-01T10:00:00Z', '2022-01-01T10:00:00Z'],
          size: 10,
        },
      ],
      wasted_bytes: 30,
    });
    answers['Batch.KeepFirstAndDelete'] = () => ({ tool: 'recycle', done: [] });
    render(<ToolsScreen handoff={{ paths: ['/d'], tool: 'dedupe', seq: 1 }} />);
    await screen.findByRole('heading', { name: 'Find Duplicates' });
    fireEvent.click(screen.getByRole('button', { name: 'Scan for duplicates' }));
    await screen.findByText('2 duplicate group(s) · 30 B reclaimable');
    fireEvent.click(screen.getByRole('button', { name: 'Delete duplicates to Recycle Bin' }));
    await waitFor(() => expect(sent('KeepFirstAndDelete')).toHaveLength(1));
    expect(sent('KeepFirstAndDelete')[0].args).toEqual([['/d/report - 副本.docx', '/d/a/plan.txt', '/d/plan (1).txt']]);
  });

  test('an answer arriving after a tool switch is routed by its shape', async () => {
    let finish: (value: unknown) => void = () => {};
    answers['Batch.CompareFolders'] = () => new Promise((resolve) => (finish = resolve));
    render(<ToolsScreen handoff={null} />);
    await openTool('Compare Folders / Files');
    input('Left folder', 'C:\\L');
    input('Right folder', 'C:\\R');
    fireEvent.click(screen.getByRole('button', { name: 'Run' }));
    await openTool('Batch Rename');
    finish({
      left_only: ['x.txt'],
      right_only: null,
      changed: ['sub\\y.txt'],
      root_left: 'C:\\L',
      root_right: 'C:\\R',
    });
    expect(await screen.findByText('Only in L')).toBeTruthy();
    expect(screen.getByText('Changed (1)')).toBeTruthy();
    expect(screen.getByText('—')).toBeTruthy();
  });

  test('a file comparison shows its verdict, hashes, the difference and the highlight button for Word files', async () => {
    answers['Batch.CompareFiles'] = (left, right) => ({
      left,
      right,
      same_size: true,
      same_hash: false,
      hash_left: 'aaa',
      hash_right: 'bbb',
      size_left: 5,
      size_right: 5,
      text_left: 'a\nb\nc',
      text_right: 'a\nx\nc',
      text_avail: true,
    });
    answers['Batch.HighlightCompare'] = () => ({
      tool: 'highlight',
      done: [{ path: 'C:\\d\\one.DOCX' }],
      failed: null,
      skipped: null,
    });
    render(<ToolsScreen handoff={{ paths: ['C:\\d\\one.DOCX', 'C:\\d\\two.docx'], tool: 'compare', seq: 1 }} />);
    await screen.findByRole('heading', { name: 'Compare Folders / Files' });
    fireEvent.click(screen.getByRole('button', { name: 'Run' }));
    expect(await screen.findByText('Same size, different content')).toBeTruthy();
    expect(screen.getByText('C:\\d\\one.DOCX ↔ C:\\d\\two.docx')).toBeTruthy();
    expect(screen.getByText('aaa')).toBeTruthy();
    const marks = await waitFor(() => {
      const found = document.querySelectorAll('mark.cmp-w');
      expect(found).toHaveLength(2);
      return found;
    });
    expect([...marks].map((m) => m.textContent)).toEqual(['b', 'x']);
    expect(document.querySelectorAll('.diff-del')).toHaveLength(1);
    fireEvent.click(screen.getByRole('button', { name: 'Highlight differences in one.DOCX' }));
    await waitFor(() => expect(sent('HighlightCompare')).toHaveLength(1));
    expect(sent('HighlightCompare')[0].args).toEqual(['C:\\d\\one.DOCX', 'C:\\d\\two.docx']);
    expect(await screen.findByText('highlight — 1 done')).toBeTruthy();
  });

  test('a new comparison replaces the earlier one, and files of different sizes show no MD5 line', async () => {
    answers['Batch.CompareFolders'] = () => ({
      left_only: ['x'],
      right_only: null,
      changed: null,
      root_left: 'L',
      root_right: 'R',
    });
    answers['Batch.CompareFiles'] = (left, right) => ({
      left,
      right,
      same_size: false,
      same_hash: false,
      hash_left: '',
      hash_right: '',
      size_left: 5,
      size_right: 9,
      text_avail: false,
    });
    render(<ToolsScreen handoff={{ paths: ['C:\\d\\one.txt', 'C:\\d\\two.txt'], tool: 'compare', seq: 1 }} />);
    await screen.findByRole('heading', { name: 'Compare Folders / Files' });
    fireEvent.change(screen.getByLabelText('Compare'), { target: { value: 'folders' } });
    input('Left folder', 'C:\\L');
    input('Right folder', 'C:\\R');
    fireEvent.click(screen.getByRole('button', { name: 'Run' }));
    expect(await screen.findByText('Only in L')).toBeTruthy();
    fireEvent.change(screen.getByLabelText('Compare'), { target: { value: 'files' } });
    fireEvent.click(screen.getByRole('button', { name: 'Run' }));
    expect(await screen.findByText('Different size (5 B vs 9 B)')).toBeTruthy();
    expect(screen.queryByText('Only in L')).toBeNull();
    expect(document.querySelector('.tr-md5')).toBeNull();
  });
});

describe('the highlight button of the file comparison', () => {
  const base = {
    left: 'C:\\d\\a.docx',
    right: 'C:\\d\\b.DOCX',
    same_size: false,
    same_hash: false,
    hash_left: '',
    hash_right: '',
    size_left: 10,
    size_right: 20,
    modified_left: '',
    modified_right: '',
    text_left: '',
    text_right: '',
    text_avail: false,
  };
  test.each([
    ['two Word files of different sizes (no hashes)', {}, true],
    ['two Word files of equal size and different content', { same_size: true, hash_left: 'a', hash_right: 'b' }, true],
    ['two identical Word files', { same_size: true, same_hash: true, hash_left: 'a', hash_right: 'a' }, false],
    ['a Word file and a text file', { right: 'C:\\d\\b.txt' }, false],
  ])('%s: shown %s', async (_, patch, shown) => {
    const { FileComparison } = await import('./result_views');
    render(<FileComparison file={{ ...base, ...patch }} busy={false} onHighlight={() => {}} />);
    expect(screen.queryByRole('button', { name: /^Highlight differences in a\.docx$/ }) !== null).toBe(shown);
    expect(screen.getByText('Preview not available for binary/large files.')).toBeTruthy();
  });
});
