// The search screen against the real program in browser mode: a search over a scratch
// folder, its hits, selection, copy and CSV export, the context menu, a long hit list, and
// screenshots of both layouts in both themes.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { openAnsweringPage, screenshots, Server } from './support.mjs';

const scratch = mkdtempSync(path.join(tmpdir(), 'corvalith-search-e2e-'));
const docs = path.join(scratch, 'Quarterly Docs');
// The program's data (undo journal) goes into the scratch folder, not the user's.
const server = new Server({ XDG_DATA_HOME: path.join(scratch, 'data') });
let context;
let page;
const answers = [];

const files = {
  'report summary.txt': 'Nothing else in here.',
  'minutes.md': 'The meeting agreed on the REPORT format and the budget.',
  'budget.csv': 'item,amount\nreport binding,12\n',
  'unrelated.txt': 'Only apples and pears.',
  'sub/deeper report.txt': 'A report one level down.',
};

before(async () => {
  for (const [name, text] of Object.entries(files)) {
    const file = path.join(docs, name);
    mkdirSync(path.dirname(file), { recursive: true });
    writeFileSync(file, text);
  }
  await server.start();
  ({ context, page } = await openAnsweringPage(path.join(scratch, 'profile'), answers));
});

after(async () => {
  await context?.close();
  await server.stop();
  rmSync(scratch, { recursive: true, force: true });
});

async function shot(name) {
  mkdirSync(screenshots, { recursive: true });
  // The halo pulses and the toast fades; let both settle into a comparable frame.
  await page.waitForTimeout(250);
  await page.screenshot({ path: path.join(screenshots, name) });
}

async function setTheme(theme) {
  const now = await page.evaluate(() => document.documentElement.dataset.theme);
  if (now !== theme) await page.getByRole('button', { name: /mode$/ }).click();
  assert.equal(await page.evaluate(() => document.documentElement.dataset.theme), theme);
}

const toast = () => page.locator('.toast');

test('the start layout with its frame, in both themes', async () => {
  await page.goto(server.address);
  await server.within(page.getByText('Local engine ready').waitFor(), 30000, 'the frame');
  assert.equal(await page.title(), 'Corvalith — Find anything in your files');
  assert.match(await page.locator('.side__version').innerText(), /^v\d+\.\d+\.\d+ · Linux$/);
  assert.equal(await page.locator('.search-start__title').innerText(), 'Corvalith');
  assert.equal(await page.getByText('No folder selected').count(), 1);
  // The keyword field has the focus as the screen appears.
  assert.equal(await page.evaluate(() => document.activeElement?.getAttribute('aria-label')), 'Keyword');

  answers.push(docs);
  await page.getByRole('button', { name: 'Choose folder' }).click();
  await page.locator('.start__folder', { hasText: docs }).waitFor();
  assert.equal(await page.evaluate(() => localStorage.getItem('cv:folder')), docs);

  await setTheme('dark');
  await shot('search-start-dark.png');
  await setTheme('light');
  assert.equal(await page.evaluate(() => localStorage.getItem('cv:theme')), 'light');
  await shot('search-start-light.png');
});

test('a search finds names and contents and marks the keyword', async () => {
  await page.getByRole('combobox', { name: 'Search depth' }).selectOption('all');
  await page.getByLabel('Keyword').fill('report');
  await page.getByLabel('Keyword').press('Enter');
  await server.within(page.getByText('← New search').waitFor(), 30000, 'the results layout');

  const rows = page.locator('tbody tr.hit');
  // Every file but the unrelated one, sorted by name as the search returns them.
  assert.deepEqual(await page.locator('.hit__name').allInnerTexts(), [
    'budget.csv',
    'deeper report.txt',
    'minutes.md',
    'report summary.txt',
  ]);
  assert.equal(await rows.count(), 4);
  assert.equal(await page.locator('.summary__text').innerText(), '4 matches');
  const minutes = rows.filter({ hasText: 'minutes.md' });
  assert.equal(await minutes.locator('mark.hl').innerText(), 'REPORT');
  assert.equal(await minutes.locator('.tag').allInnerTexts().then((tags) => tags.join(',')), 'content');
  const summary = rows.filter({ hasText: 'report summary.txt' });
  assert.equal(await summary.locator('.tag').allInnerTexts().then((tags) => tags.join(',')), 'name');
});

test('selected hits are copied into a folder and every hit is exported as CSV', async () => {
  await page.getByLabel('Select minutes.md').check();
  await page.getByLabel('Select report summary.txt').check();
  assert.equal(await page.locator('.summary__text').innerText(), '4 matches · 2 selected');
  await page.getByText('Batch action').waitFor();

  await setTheme('dark');
  await shot('search-results-dark.png');
  await setTheme('light');
  await shot('search-results-light.png');

  const target = path.join(scratch, 'Copies');
  mkdirSync(target);
  answers.push(target);
  await page.getByRole('button', { name: 'Copy to folder' }).click();
  await toast().filter({ hasText: '2 copied' }).waitFor();
  assert.ok(existsSync(path.join(target, 'minutes.md')));
  assert.ok(existsSync(path.join(target, 'report summary.txt')));

  const csv = path.join(scratch, 'hits.csv');
  answers.push(csv);
  await page.getByRole('button', { name: 'Export CSV' }).click();
  await toast().filter({ hasText: 'Exported 4 rows to hits.csv' }).waitFor();
  const lines = readFileSync(csv, 'utf8').trimEnd().split('\n');
  assert.equal(lines[0], '\uFEFFFile name,Folder,Full path,Size (bytes),Modified');
  assert.equal(lines.length, 5);
});

test('the batch bar hands the selection to the tools screen', async () => {
  await page.getByLabel('Batch action').selectOption('rename');
  await page.getByRole('button', { name: 'Open in Batch Tools →' }).click();
  await page.locator('.nav__item.active', { hasText: 'Batch Tools' }).waitFor();
  // Back on the search screen everything but the folder is gone.
  await page.getByRole('button', { name: 'Search', exact: true }).first().click();
  await page.locator('.search-start').waitFor();
  assert.equal(await page.getByLabel('Keyword').inputValue(), '');
  await page.locator('.start__folder', { hasText: docs }).waitFor();
});

test('the context menu opened at the bottom-right corner stays inside the window', async () => {
  await page.getByLabel('Keyword').fill('report');
  await page.getByLabel('Keyword').press('Enter');
  await page.getByText('← New search').waitFor();
  const size = page.viewportSize();
  const row = page.locator('tbody tr.hit').first();
  await row.dispatchEvent('contextmenu', { clientX: size.width - 2, clientY: size.height - 2, button: 2 });
  const menu = page.getByRole('menu');
  await menu.waitFor();
  const box = await menu.boundingBox();
  assert.ok(box.x >= 8 && box.x + box.width <= size.width - 8, `menu at x ${box.x} width ${box.width}`);
  assert.ok(box.y >= 8 && box.y + box.height <= size.height - 8, `menu at y ${box.y} height ${box.height}`);
  assert.equal(await menu.getByRole('menuitem').first().innerText(), 'Open budget.csv');
  await page.keyboard.press('Escape');
  assert.equal(await menu.count(), 0);
});

test('ten thousand hits: only the rows in view are drawn, and the last one can be reached', async () => {
  const many = path.join(scratch, 'Many');
  mkdirSync(many);
  for (let i = 0; i < 10000; i++) writeFileSync(path.join(many, `note ${String(i).padStart(5, '0')}.txt`), '');
  answers.push(many);
  await page.locator('.folder-box').click();
  // A long path shows its middle cut; the whole of it is the box's tooltip.
  await page.locator(`.folder-box[title="${many}"]`).waitFor();
  await page.getByRole('combobox', { name: 'Search depth' }).selectOption('top');
  await page.getByLabel('Keyword').fill('note');
  await page.getByLabel('Keyword').press('Enter');
  await server.within(page.locator('.summary__text', { hasText: '10000 matches' }).waitFor(), 60000, 'ten thousand hits');

  const drawn = await page.locator('tbody tr.hit').count();
  assert.ok(drawn > 0 && drawn < 200, `${drawn} rows drawn`);
  await page.locator('main').evaluate((main) => (main.scrollTop = main.scrollHeight));
  await page.locator('.hit__name', { hasText: 'note 09999.txt' }).waitFor();
  // Selecting all still reaches every hit.
  await page.getByLabel('Select all').check();
  assert.equal(await page.locator('.summary__text').innerText(), '10000 matches · 10000 selected');
});
