// End-to-end runs of the tools that write the user's files, against the real program in
// browser mode, each judged by the files on disk: Find & Replace over the original and
// Group into Folders, each undone from the recent operations (every byte back); Encrypt then
// Decrypt (the passphrase never reaches the address, the console or the program's output);
// Find Duplicates deleting the copies and keeping the original.
// Run with `CORVALITH_BIN=<build>/app/corvalith node --test tests/e2e/tools_runs.test.mjs`.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import {
  existsSync,
  mkdirSync,
  mkdtempSync,
  readdirSync,
  readFileSync,
  rmSync,
  statSync,
  utimesSync,
  writeFileSync,
} from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { openAnsweringPage, Server } from './support.mjs';

const scratch = mkdtempSync(path.join(tmpdir(), 'corvalith-runs-e2e-'));
const data = path.join(scratch, 'data');
const home = path.join(scratch, 'home');
// The trash stays in the scratch folder.
const server = new Server({ XDG_DATA_HOME: data, HOME: home });
let context;
let page;
const answers = [];
const consoleLines = [];

before(async () => {
  mkdirSync(home, { recursive: true });
  await server.start();
  ({ context, page } = await openAnsweringPage(path.join(scratch, 'profile'), answers));
  page.on('console', (message) => consoleLines.push(message.text()));
  page.setDefaultTimeout(15000);
  await page.goto(server.address);
  await server.within(page.getByRole('button', { name: 'Batch Tools' }).click(), 30000, 'the Batch Tools navigation');
});

after(async () => {
  await context?.close();
  await server.stop();
  rmSync(scratch, { recursive: true, force: true });
});

/** Every file under `folder` with its bytes and every folder (as "/"), by path relative to it: what "restored" compares. */
function tree(folder) {
  const files = {};
  const walk = (dir) => {
    for (const entry of readdirSync(dir, { withFileTypes: true })) {
      const full = path.join(dir, entry.name);
      if (entry.isDirectory()) {
        files[path.relative(folder, full)] = '/';
        walk(full);
      } else {
        files[path.relative(folder, full)] = readFileSync(full).toString('base64');
      }
    }
  };
  walk(folder);
  return files;
}

/** A fresh folder of the scratch area holding `files` (name → text or bytes). */
function folderWith(name, files) {
  const folder = path.join(scratch, name);
  mkdirSync(folder);
  for (const [file, content] of Object.entries(files)) writeFileSync(path.join(folder, file), content);
  return folder;
}

async function openTool(tab, card) {
  await page.getByRole('tab', { name: tab }).click();
  await page.getByRole('button', { name: new RegExp(`^${card.replace(/[/&]/g, '\\$&')}`) }).click();
  await page.getByRole('heading', { name: card, level: 2 }).waitFor();
  await clearInputs();
}

// The tools share one form: the files of the last run are still listed.
async function clearInputs() {
  const clear = page.getByRole('button', { name: 'clear' });
  if ((await clear.count()) > 0) await clear.click();
}

/** Adds inputs through the in-page prompts: paths ending in "/" are folders. */
async function addInputs(...inputs) {
  for (const input of inputs) {
    const folder = input.endsWith('/');
    const value = folder ? input.slice(0, -1) : input;
    answers.push(value);
    await page.getByRole('button', { name: folder ? '+ Folder…' : '+ Files…' }).click();
    await page.getByText(value, { exact: true }).waitFor();
  }
}

/** The program's data folder (journal, backups), as the running program names it. */
function dataFolder() {
  return page.evaluate(async () => {
    const token = new URLSearchParams(location.hash.slice(1)).get('token');
    const response = await fetch('/api/call', {
      method: 'POST',
      headers: { 'Content-Type': 'application/json', 'X-Corvalith-Token': token },
      body: JSON.stringify({ object: 'App', method: 'DataDir', args: [] }),
    });
    return (await response.json()).result;
  });
}

async function runAndWait(heading) {
  await page.getByRole('button', { name: 'Run', exact: true }).click();
  await page.getByText(heading, { exact: true }).waitFor();
  assert.equal(await page.getByRole('alert').count(), 0, 'no "Failed" banner');
}

// The tools that change files where they are: each run is undone from the recent
// operations, and the folder is then what it was, byte for byte.
const undoable = [
  {
    name: 'Find & Replace overwriting the original',
    tab: 'Content',
    card: 'Find & Replace Text',
    files: { 'letter.txt': 'Dear Anna,\nthe invoice is paid.\nAnna\n', 'other.txt': 'nothing to change\n' },
    inputs: (folder) => [path.join(folder, 'letter.txt')],
    async fill() {
      await page.getByLabel('Find', { exact: true }).fill('Anna');
      await page.getByLabel('Replace with', { exact: true }).fill('Ben');
      await page.getByLabel('Overwrite originals (undoable)').check();
    },
    heading: 'replace — 1 done',
    recent: /Find & Replace Text\s*1 file · letter\.txt/,
    changed(folder) {
      assert.equal(readFileSync(path.join(folder, 'letter.txt'), 'utf8'), 'Dear Ben,\nthe invoice is paid.\nBen\n');
      assert.deepEqual(readdirSync(folder).sort(), ['letter.txt', 'other.txt'], 'no copy beside the original');
    },
    restored: '↩ Undone: 1 file restored',
  },
  {
    name: 'Group into Folders by type',
    tab: 'Organize',
    card: 'Group into Folders',
    files: { 'notes.txt': 'n', 'photo.png': 'p', 'sheet.csv': 'a,b\n' },
    inputs: (folder) => [`${folder}/`],
    async fill() {
      await page.getByLabel('Group by').selectOption('type');
    },
    heading: 'organize — 3 done',
    recent: /Group into Folders\s*3 files · /,
    changed(folder) {
      assert.deepEqual(Object.keys(tree(folder)).sort(), [
        'Excel',
        'Excel/sheet.csv',
        'Pictures',
        'Pictures/photo.png',
        'Text',
        'Text/notes.txt',
      ]);
    },
    restored: '↩ Undone: 3 files restored',
  },
];

for (const tool of undoable) {
  test(`${tool.name}, then undone`, async () => {
    const folder = folderWith(tool.card.replace(/\W+/g, '-'), tool.files);
    const before = tree(folder);
    await openTool(tool.tab, tool.card);
    await addInputs(...tool.inputs(folder));
    await tool.fill();
    await runAndWait(tool.heading);
    tool.changed(folder);

    const newest = page.locator('#recent-operations tbody tr').first();
    await newest.getByText(tool.card).waitFor();
    assert.match(await newest.innerText(), tool.recent);
    await newest.getByRole('button', { name: '↩ Undo' }).click();
    await page.getByText(tool.restored, { exact: true }).waitFor();
    assert.deepEqual(tree(folder), before, 'every file back, byte for byte, and no folder left behind');
  });
}

test('a file encrypted and decrypted again is the same, and the passphrase shows nowhere', async () => {
  const passphrase = 'Kestrel-7-harbour';
  // Bytes of every value, so a text conversion anywhere would show.
  const bytes = Buffer.from(Array.from({ length: 4096 }, (_, k) => (k * 7 + 3) % 256));
  const folder = folderWith('crypto', { 'ledger.bin': bytes });
  const original = path.join(folder, 'ledger.bin');
  const out = path.join(scratch, 'crypto-out');
  const sealed = path.join(folder, 'ledger.bin.cvenc');

  await openTool('Security & Properties', 'Encrypt / Decrypt');
  await addInputs(original);
  await page.getByLabel('Passphrase', { exact: true }).fill(passphrase);
  await page.getByLabel('Repeat passphrase').fill(passphrase);
  await runAndWait('encrypt — 1 done');
  assert.equal(existsSync(sealed), true, 'the container beside the original');
  assert.equal(
    readFileSync(sealed).includes(bytes.subarray(0, 64)),
    false,
    'the container does not hold the plain bytes',
  );
  assert.deepEqual(readFileSync(original), bytes, 'the original stays as it was');

  await clearInputs();
  await addInputs(sealed);
  await page.getByLabel('Direction').selectOption('decrypt');
  await page.getByLabel('Passphrase', { exact: true }).fill(passphrase);
  await page.getByLabel('Output folder', { exact: true }).fill(out);
  await runAndWait('decrypt — 1 done');
  assert.deepEqual(readFileSync(path.join(out, 'ledger.bin')), bytes, 'the round trip gives the same bytes');
  assert.equal(statSync(path.join(out, 'ledger.bin')).size, bytes.length);

  assert.doesNotMatch(page.url(), new RegExp(passphrase), 'the address');
  assert.equal(consoleLines.filter((line) => line.includes(passphrase)).length, 0, 'the console');
  assert.doesNotMatch(server.log, new RegExp(passphrase), "the program's output");
  const kept = Object.entries(tree(await dataFolder())).filter(([, content]) =>
    Buffer.from(content, 'base64').includes(passphrase),
  );
  assert.deepEqual(kept, [], 'the data folder');
});

test('Find Duplicates keeps the original and moves only the copies to the trash', async () => {
  const content = 'the minutes of the March meeting\n';
  // The copies come first in the listing and are older, so neither order nor age alone
  // would keep the original.
  const folder = folderWith('dupes', {
    'a - Copy.txt': content,
    'minutes - 副本.txt': content,
    'minutes.txt': content,
    'unique.txt': 'only once\n',
  });
  const hourAgo = new Date(Date.now() - 3600 * 1000);
  for (const copy of ['a - Copy.txt', 'minutes - 副本.txt']) utimesSync(path.join(folder, copy), hourAgo, hourAgo);

  await openTool('Content', 'Find Duplicates');
  await addInputs(`${folder}/`);
  await page.getByRole('button', { name: 'Scan for duplicates' }).click();
  await page.getByText('1 duplicate group(s)', { exact: false }).waitFor();
  const keep = page.locator('.tr-group-row', { has: page.getByText('keep', { exact: true }) });
  assert.equal(await keep.locator('.tr-mono').innerText(), path.join(folder, 'minutes.txt'));

  await page.getByRole('button', { name: 'Delete duplicates to Recycle Bin' }).click();
  await page.getByText(/^Moved 2 file\(s\) to the Recycle Bin$/).waitFor();
  assert.deepEqual(readdirSync(folder).sort(), ['minutes.txt', 'unique.txt']);
  assert.equal(readFileSync(path.join(folder, 'minutes.txt'), 'utf8'), content);
  const trashed = readdirSync(path.join(data, 'Trash', 'files')).sort();
  assert.deepEqual(trashed, ['a - Copy.txt', 'minutes - 副本.txt'], 'the copies are in the trash, to be got back');
});
