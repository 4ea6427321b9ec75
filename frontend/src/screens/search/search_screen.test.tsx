import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { cleanup, fireEvent, render, screen, waitFor } from '@testing-library/preact';
import { FakeBridge } from '../../lib/fake_bridge';
import { pathNotCopied, type MatchResult, type Report } from './search_logic';
import { matchResult } from '../../lib/test_records';

const bridge = vi.hoisted(() => ({ current: null as unknown as FakeBridge }));
vi.mock('../../bridge', async () => {
  const { FakeBridge } = await import('../../lib/fake_bridge');
  bridge.current = new FakeBridge();
  return bridge.current.module;
});

const { SearchScreen } = await import('./search_screen');
const fake = () => bridge.current;

const tools = [
  { id: 'rename', name: 'Batch Rename', group: 'organize', danger: false, help: '' },
  { id: 'dedupe', name: 'Find Duplicates', group: 'content', danger: false, help: '' },
  { id: 'attrs', name: 'Attributes & Dates', group: 'security', danger: false, help: '' },
];

function hit(path: string, extra: Partial<MatchResult> = {}): MatchResult {
  const slash = path.lastIndexOf('\\');
  return matchResult({
    path,
    name: path.slice(slash + 1),
    dir: path.slice(0, slash),
    size: 2048,
    modified: '2024-03-05T09:07:00Z',
    matchName: true,
    ...extra,
  });
}

const hits = [
  hit('C:\\b\\Invoice one.docx', { matchBody: true, snippet: 'the INVOICE total' }),
  hit('C:\\a\\invoice.pdf'),
  hit('C:\\b\\legacy invoice.doc', { matchName: true, matchBody: true, binaryHint: true }),
];

const keywordField = () => screen.getByLabelText('Keyword') as HTMLInputElement;
const searchButton = () => screen.getByRole('button', { name: /^Search/ }) as HTMLButtonElement;

function show(props: Partial<Parameters<typeof SearchScreen>[0]> = {}) {
  const onHandOff = vi.fn();
  const result = render(<SearchScreen handover={null} onHandOff={onHandOff} {...props} />);
  return { ...result, onHandOff };
}

async function searchFor(keyword: string) {
  fireEvent.input(keywordField(), { target: { value: keyword } });
  fireEvent.click(searchButton());
  await screen.findByText('← New search');
}

async function searchAndSelectAll() {
  show();
  await searchFor('invoice');
  fireEvent.click(screen.getByLabelText('Select all'));
}

beforeEach(() => {
  localStorage.clear();
  localStorage.setItem('cv:folder', 'C:\\Docs');
  fake().reset();
  fake()
    .answer('Batch.Tools', () => tools)
    .answer('Search.Search', () => hits);
});

afterEach(() => {
  cleanup();
  document.body.innerHTML = '';
});

describe('start layout', () => {
  it('starts with the remembered folder and a focused keyword field', () => {
    show();
    expect(screen.getByTitle('C:\\Docs').textContent).toBe('C:\\Docs');
    expect(keywordField().placeholder).toBe('Type what you’re looking for…');
    expect(document.activeElement).toBe(keywordField());
  });

  it('without a folder asks for one first', () => {
    localStorage.clear();
    show();
    expect(screen.getByText('No folder selected')).toBeTruthy();
    expect(keywordField().placeholder).toBe('First, pick a folder — then type your keywords');
    fireEvent.input(keywordField(), { target: { value: 'x' } });
    expect(searchButton().disabled).toBe(true);
  });

  it.each([
    ['a keyword of spaces', '   ', []],
    ['names and contents both off', 'invoice', ['File name', 'Contents']],
  ])('%s keeps the search button disabled', (_, keyword, off) => {
    show();
    fireEvent.input(keywordField(), { target: { value: keyword } });
    for (const label of off) fireEvent.click(screen.getByRole('button', { name: label }));
    expect(searchButton().disabled).toBe(true);
    fireEvent.keyDown(keywordField(), { key: 'Enter' });
    expect(fake().callsOf('Search.Search')).toHaveLength(0);
  });

  it('a handed-over folder replaces the remembered one and is remembered', () => {
    show({ handover: { folder: 'D:\\Handed', seq: 1 } });
    expect(screen.getByTitle('D:\\Handed')).toBeTruthy();
    expect(localStorage.getItem('cv:folder')).toBe('D:\\Handed');
    expect(document.activeElement).toBe(keywordField());
  });

  it('choosing a folder remembers it; a cancelled dialog changes nothing; a failing one reports', async () => {
    fake().answer('App.PickFolder', () => 'E:\\Picked');
    show();
    fireEvent.click(screen.getByText('Change'));
    await screen.findByTitle('E:\\Picked');
    expect(fake().callsOf('App.PickFolder')).toEqual([['Choose a folder to search']]);
    expect(localStorage.getItem('cv:folder')).toBe('E:\\Picked');

    fake().answer('App.PickFolder', () => '');
    fireEvent.click(screen.getByText('Change'));
    await waitFor(() => expect(fake().callsOf('App.PickFolder')).toHaveLength(2));
    expect(screen.getByTitle('E:\\Picked')).toBeTruthy();

    fake().answer('App.PickFolder', () => {
      throw 'the dialog could not open';
    });
    fireEvent.click(screen.getByText('Change'));
    await screen.findByText('the dialog could not open');
    expect(screen.getByText('← New search')).toBeTruthy();
  });
});

describe('a search', () => {
  it('sends the form, shows progress while running, and stops listening afterwards', async () => {
    let finish!: (list: MatchResult[]) => void;
    fake().answer('Search.Search', () => new Promise<MatchResult[]>((resolve) => (finish = resolve)));
    show();
    fireEvent.click(screen.getByRole('button', { name: 'PDF' }));
    fireEvent.change(screen.getByLabelText('Search depth'), { target: { value: 'custom' } });
    fireEvent.input(screen.getByLabelText('Custom search depth'), { target: { value: '150' } });
    fireEvent.input(keywordField(), { target: { value: '  invoice ' } });
    fireEvent.keyDown(keywordField(), { key: 'Enter' });

    await screen.findByText('Searching…');
    expect(fake().callsOf('Search.Search')).toEqual([
      [
        {
          folder: 'C:\\Docs',
          keyword: 'invoice',
          searchName: true,
          searchBody: true,
          recursive: true,
          maxDepth: 99,
          fileTypes: ['pdf'],
        },
      ],
    ]);
    // A second start while running is a no-op.
    fireEvent.keyDown(keywordField(), { key: 'Enter' });
    expect(fake().callsOf('Search.Search')).toHaveLength(1);

    const current = 'C:\\Docs\\' + 'deep\\'.repeat(20) + 'file.txt';
    fake().emit('search:progress', { scanned: 120, hits: 3, state: 'scanning', current });
    const line = await screen.findByText('Scanned 120 files · 3 matches');
    expect(line).toBeTruthy();
    const shown = screen.getByTitle(current);
    expect(shown.textContent).toHaveLength(64);
    fake().emit('search:progress', 'not a record');
    expect(screen.getByText('Scanned 120 files · 3 matches')).toBeTruthy();

    finish(hits);
    await screen.findByText('← New search');
    expect(fake().listeners.has('search:progress')).toBe(false);
    expect(screen.queryByText(/Scanned/)).toBeNull();
  });

  it('shows the hits with marks, tags, sizes and dates', async () => {
    show();
    await searchFor('invoice');
    const summary = document.querySelector('.summary__text')!;
    expect(summary.textContent).toBe('3 matches');
    const marks = Array.from(document.querySelectorAll('mark.hl')).map((mark) => mark.textContent);
    expect(marks).toEqual(['Invoice', 'INVOICE', 'invoice', 'invoice']);
    expect(screen.getByText('binary file contains the keyword')).toBeTruthy();
    expect(document.querySelector('.hit__snippet')!.textContent).toBe('“the INVOICE total”');
    expect(screen.getAllByText('name')).toHaveLength(3);
    expect(screen.getAllByText('content')).toHaveLength(2);
    expect(screen.getAllByText('2.0 KB')).toHaveLength(3);
  });

  it.each([
    ['context canceled', null],
    ['Search was CANCELLED', null],
    ['open C:\\Docs: access denied', 'open C:\\Docs: access denied'],
  ])('failing with %j shows the results layout and the banner text %j', async (message, banner) => {
    fake().answer('Search.Search', () => {
      throw message;
    });
    show();
    await searchFor('invoice');
    expect(screen.getByText('No matches for “invoice” in Docs.')).toBeTruthy();
    if (banner) expect(screen.getByRole('alert').textContent).toContain(banner);
    else expect(screen.queryByRole('alert')).toBeNull();
  });

  it('groups by folder with the folders in order and the result order inside', async () => {
    show();
    await searchFor('invoice');
    fireEvent.click(screen.getByLabelText('Group by folder'));
    const rows = Array.from(document.querySelectorAll('tbody tr')).map((row) => row.textContent);
    expect(rows[0]).toBe('📁 C:\\a (1)');
    expect(rows[1]).toContain('invoice.pdf');
    expect(rows[2]).toBe('📁 C:\\b (2)');
    expect(rows[3]).toContain('Invoice one.docx');
    expect(rows[4]).toContain('legacy invoice.doc');
  });
});

describe('selection and actions', () => {
  it('the header box selects all, and with all selected clears', async () => {
    show();
    await searchFor('invoice');
    const all = screen.getByLabelText('Select all') as HTMLInputElement;
    fireEvent.click(screen.getByLabelText('Select invoice.pdf'));
    expect(document.querySelector('.summary__text')!.textContent).toBe('3 matches · 1 selected');
    fireEvent.click(all);
    expect(document.querySelector('.summary__text')!.textContent).toBe('3 matches · 3 selected');
    fireEvent.click(all);
    expect(document.querySelector('.summary__text')!.textContent).toBe('3 matches');
  });

  it('moving three of which one fails keeps exactly that one, selected', async () => {
    fake()
      .answer('App.PickFolder', () => 'D:\\Target')
      .answer('Search.MoveSelection', (paths: string[]): Report => ({
        tool: 'move',
        done: [
          { path: paths[0], to: 'D:\\Target\\a' },
          { path: paths[2], to: 'D:\\Target\\c' },
        ],
        failed: [{ path: paths[1], error: 'in use' }],
        skipped: [],
        extra: 'undo-1',
      }));
    await searchAndSelectAll();
    fireEvent.click(screen.getByText('Move to folder'));
    await waitFor(() => expect(document.querySelector('.toast')?.textContent).toBe('Moved 2 file(s), 1 failed'));
    expect(fake().callsOf('App.PickFolder')).toEqual([['Move selected files to…']]);
    expect(fake().callsOf('Search.MoveSelection')[0]).toEqual([hits.map((h) => h.path), 'D:\\Target', false]);
    const rows = document.querySelectorAll('tbody tr.hit');
    expect(rows).toHaveLength(1);
    expect(rows[0].textContent).toContain('invoice.pdf');
    expect(document.querySelector('.summary__text')!.textContent).toBe('1 match · 1 selected');
  });

  it('copies the selection and tells how many', async () => {
    fake()
      .answer('App.PickFolder', () => 'D:\\Copies')
      .answer('Search.CopySelection', (paths: string[]) => ({
        tool: 'copy',
        done: paths.map((path) => ({ path })),
        failed: null,
      }));
    await searchAndSelectAll();
    fireEvent.click(screen.getByText('Copy to folder'));
    await waitFor(() => expect(document.querySelector('.toast')?.textContent).toBe('3 copied'));
    expect(fake().callsOf('App.PickFolder')).toEqual([['Copy selected files to…']]);
    expect(document.querySelectorAll('tbody tr.hit')).toHaveLength(3);
  });

  it('a copy whose files fail says why in the banner, with every failure behind "Show all"', async () => {
    fake()
      .answer('App.PickFolder', () => 'D:\\gone')
      .answer('Search.CopySelection', (paths: string[]) => ({
        tool: 'copy',
        done: null,
        failed: paths.map((path) => ({ path, error: 'open D:\\gone: no such file or directory' })),
      }));
    await searchAndSelectAll();
    fireEvent.click(screen.getByText('Copy to folder'));
    const banner = await screen.findByRole('alert');
    expect(banner.textContent).toContain(
      `0 copied, 3 failed. ${hits[0].path}: open D:\\gone: no such file or directory`,
    );
    const all = banner.querySelector('details')!;
    expect(all.querySelector('summary')!.textContent).toBe('Show all 3');
    expect([...all.querySelectorAll('li')].map((li) => li.textContent)).toEqual(
      hits.map((h) => `${h.path}: open D:\\gone: no such file or directory`),
    );
    fireEvent.click(screen.getByText('dismiss'));
    expect(screen.queryByRole('alert')).toBeNull();
  });

  it('deletes to the Recycle Bin only when confirmed', async () => {
    fake().answer('Batch.DeleteToRecycle', (paths: string[]) => ({
      tool: 'recycle',
      done: paths.map((path) => ({ path, to: 'Recycle Bin' })),
    }));
    await searchAndSelectAll();
    fireEvent.click(screen.getByText('Delete'));
    await screen.findByText('Move to Recycle Bin?');
    expect(document.querySelector('.dialog__message')!.textContent).toBe(
      'Move 3 file(s) to the Recycle Bin? Files stay restorable from the Recycle Bin afterwards.',
    );
    fireEvent.keyDown(document, { key: 'Escape' });
    await waitFor(() => expect(document.querySelector('.dialog')).toBeNull());
    expect(fake().callsOf('Batch.DeleteToRecycle')).toHaveLength(0);

    fireEvent.click(screen.getByText('Delete'));
    fireEvent.click(await screen.findByRole('button', { name: 'Move to Recycle Bin' }));
    await waitFor(() =>
      expect(document.querySelector('.toast')?.textContent).toBe('Moved 3 file(s) to the Recycle Bin'),
    );
    expect(screen.getByText('No matches for “invoice” in Docs.')).toBeTruthy();
  });

  it('exports every result, not only the selected ones', async () => {
    fake()
      .answer('App.SaveFileDialog', () => 'D:\\out\\hits.csv')
      .answer('Search.ExportCSV', () => undefined);
    show();
    await searchFor('invoice');
    fireEvent.click(screen.getByLabelText('Select invoice.pdf'));
    fireEvent.click(screen.getByText('Export CSV'));
    await waitFor(() => expect(document.querySelector('.toast')?.textContent).toBe('Exported 3 rows to hits.csv'));
    expect(fake().callsOf('App.SaveFileDialog')).toEqual([['Export results as CSV', 'corvalith-results.csv']]);
    expect(fake().callsOf('Search.ExportCSV')).toEqual([[hits, 'D:\\out\\hits.csv']]);
  });

  it('an action that fails shows its text in the banner', async () => {
    fake()
      .answer('App.PickFolder', () => 'D:\\nowhere')
      .answer('Search.MoveSelection', () => {
        throw 'target folder is not accessible: D:\\nowhere';
      });
    await searchAndSelectAll();
    fireEvent.click(screen.getByText('Move to folder'));
    expect((await screen.findByRole('alert')).textContent).toContain('target folder is not accessible: D:\\nowhere');
    fireEvent.click(screen.getByText('dismiss'));
    expect(screen.queryByRole('alert')).toBeNull();
  });

  it('the batch bar hands the selection and the chosen tool to the shell', async () => {
    const { onHandOff } = show();
    await searchFor('invoice');
    fireEvent.click(screen.getByLabelText('Select invoice.pdf'));
    const select = screen.getByLabelText('Batch action') as HTMLSelectElement;
    expect(Array.from(select.querySelectorAll('optgroup')).map((group) => group.label)).toEqual([
      'Organize',
      'Content',
      'Security & Properties',
    ]);
    const open = screen.getByText('Open in Batch Tools →') as HTMLButtonElement;
    expect(open.disabled).toBe(true);
    fireEvent.change(select, { target: { value: 'dedupe' } });
    fireEvent.click(open);
    expect(onHandOff).toHaveBeenCalledWith(['C:\\a\\invoice.pdf'], 'dedupe');
    expect(screen.getByText(/1 file\(s\) selected — every tool's full options/)).toBeTruthy();
  });

  it('the context menu toggles a row and reports a failing open', async () => {
    fake().answer('Search.OpenFile', () => {
      throw 'no application for .pdf';
    });
    show();
    await searchFor('invoice');
    const row = screen.getByText('C:\\a\\invoice.pdf').closest('tr')!;
    fireEvent.contextMenu(row, { clientX: 40, clientY: 50 });
    fireEvent.click(screen.getByRole('menuitem', { name: 'Check file' }));
    expect(screen.queryByRole('menu')).toBeNull();
    expect(document.querySelector('.summary__text')!.textContent).toBe('3 matches · 1 selected');

    const box = screen.getByLabelText('Select invoice.pdf');
    box.focus();
    fireEvent.contextMenu(row, { clientX: 40, clientY: 50 });
    expect(document.activeElement).toBe(screen.getByRole('menuitem', { name: 'Open invoice.pdf' }));
    expect(screen.getByRole('menuitem', { name: 'Uncheck file' })).toBeTruthy();
    fireEvent.keyDown(document, { key: 'Escape' });
    expect(screen.queryByRole('menu')).toBeNull();
    await waitFor(() => expect(document.activeElement).toBe(box));

    fireEvent.contextMenu(row, { clientX: 40, clientY: 50 });
    fireEvent.click(screen.getByRole('menuitem', { name: 'Open invoice.pdf' }));
    expect((await screen.findByRole('alert')).textContent).toContain('no application for .pdf');
  });

  it('the row buttons stay quiet when opening fails', async () => {
    fake().answer('Search.OpenFile', () => {
      throw 'no application';
    });
    show();
    await searchFor('invoice');
    fireEvent.click(screen.getAllByTitle('Open')[0]);
    await waitFor(() => expect(fake().callsOf('Search.OpenFile')).toHaveLength(1));
    expect(screen.queryByRole('alert')).toBeNull();
  });

  it('copying a path puts it on the clipboard, or says it failed', async () => {
    const writeText = vi.fn(async () => {});
    Object.defineProperty(navigator, 'clipboard', { value: { writeText }, configurable: true });
    show();
    await searchFor('invoice');
    fireEvent.click(screen.getAllByTitle('Copy path')[1]);
    await waitFor(() => expect(document.querySelector('.toast')?.textContent).toBe('Path copied'));
    expect(writeText).toHaveBeenCalledWith('C:\\a\\invoice.pdf');

    writeText.mockRejectedValue(new Error('denied'));
    document.execCommand = () => false;
    fireEvent.click(screen.getAllByTitle('Copy path')[1]);
    await waitFor(() => expect(document.querySelector('.toast')?.textContent).toBe('Copy failed'));
  });

  // Names arrive with each byte that is no character as U+F780 + (byte − 0x80).
  it.each([
    ['a genuine character of the escape range', '/d/x\uf7ef\uf79e\uf780y.txt', '/d/x\uf780y.txt'],
    ['a Chinese name', '/d/报告.txt', '/d/报告.txt'],
  ])('copying the path of %s copies the real path', async (_, path, copied) => {
    const writeText = vi.fn(async () => {});
    Object.defineProperty(navigator, 'clipboard', { value: { writeText }, configurable: true });
    fake().answer('Search.Search', () => [hit(path)]);
    show();
    await searchFor('x');
    fireEvent.click(screen.getByTitle('Copy path'));
    await waitFor(() => expect(document.querySelector('.toast')?.textContent).toBe('Path copied'));
    expect(writeText).toHaveBeenCalledWith(copied);
  });

  it('a name that is not UTF-8 is not copied, and the box says why', async () => {
    const writeText = vi.fn(async () => {});
    Object.defineProperty(navigator, 'clipboard', { value: { writeText }, configurable: true });
    fake().answer('Search.Search', () => [hit('/d/caf\uf7e9.txt')]);
    show();
    await searchFor('caf');
    fireEvent.click(screen.getByTitle('Copy path'));
    const box = await screen.findByRole('alertdialog');
    expect(box.textContent).toContain('Path not copied');
    expect(box.textContent).toContain(pathNotCopied);
    expect(box.textContent).toContain('/d/caf\\xE9.txt');
    expect(writeText).not.toHaveBeenCalled();
    expect(document.querySelector('.toast')).toBeNull();
  });
});

it('the results folder box keeps the end of a long path and shows all of it on hover', async () => {
  const long = 'C:\\Users\\someone\\Documents\\Projects\\2024\\Quarterly reports\\Final';
  localStorage.setItem('cv:folder', long);
  show();
  await searchFor('invoice');
  const box = document.querySelector('.folder-box') as HTMLElement;
  expect(box.title).toBe(long);
  const shown = box.querySelector('.folder-box__path')!.textContent!;
  expect(shown.length).toBe(28);
  expect(shown).toContain('…');
  expect(long.endsWith(shown.slice(shown.indexOf('…') + 1))).toBe(true);
  expect(shown.endsWith('Final')).toBe(true);
});

it('a search in a folder that is gone says so and offers another', async () => {
  fake()
    .answer('Search.Search', () => [])
    .answer('App.FolderExists', () => false)
    .answer('App.PickFolder', () => 'D:\\Elsewhere');
  show();
  await searchFor('invoice');
  expect(await screen.findByText('The folder “C:\\Docs” does not exist.')).toBeTruthy();
  expect(screen.queryByText(/No matches/)).toBeNull();
  expect(fake().callsOf('App.FolderExists')).toEqual([['C:\\Docs']]);
  fireEvent.click(screen.getByRole('button', { name: 'Choose another folder' }));
  await waitFor(() => expect(localStorage.getItem('cv:folder')).toBe('D:\\Elsewhere'));

  // A folder that is there but holds no match keeps the usual line.
  fake().answer('App.FolderExists', () => true);
  fireEvent.click(searchButton());
  expect(await screen.findByText('No matches for “invoice” in Elsewhere.')).toBeTruthy();
});

it('shown again, the screen is empty except for the folder', async () => {
  const first = show();
  await searchFor('invoice');
  first.unmount();
  show();
  expect(keywordField().value).toBe('');
  expect(screen.queryByText('← New search')).toBeNull();
  expect(screen.getByTitle('C:\\Docs')).toBeTruthy();
});
