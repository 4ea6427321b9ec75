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
    expect(screen.getAllByRole('tab').map((t) => t.textContent)).toEqual(['Organize', 'Content', 'Security & Properties']);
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
      return { tool: 'rename', done: [{ path: 'C:\\d\\a.txt', to: 'C:\\d\\01-a.txt' }], failed: null, skipped: null, extra: 'rename-42' };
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

  test('duplicate groups send every file but the chosen one of each group', async () => {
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
    expect(await screen.findByText('recycle — 3 done')).toBeTruthy();
    expect(screen.getByText('2 duplicate group(s) · 1.0 KB reclaimable')).toBeTruthy();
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
    finish({ left_only: ['x.txt'], right_only: null, changed: ['sub\\y.txt'], root_left: 'C:\\L', root_right: 'C:\\R' });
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
    answers['Batch.HighlightCompare'] = () => ({ tool: 'highlight', done: [{ path: 'C:\\d\\one.DOCX' }], failed: null, skipped: null });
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
