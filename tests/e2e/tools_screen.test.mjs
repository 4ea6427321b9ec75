// End-to-end test of the tools screen against the real program in browser mode: a rename is
// previewed, applied and undone on scratch files, and two files are compared side by side.
// Run with `CORVALITH_BIN=<build>/app/corvalith node --test tests/e2e/tools_screen.test.mjs`.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, mkdtempSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { launchChromium, screenshots, Server } from './support.mjs';

const server = new Server();
let context;
let page;
const scratch = mkdtempSync(path.join(tmpdir(), 'corvalith-tools-e2e-'));
const within = (promise, ms, what) => server.within(promise, ms, what);

async function until(check, ms, what) {
  const end = Date.now() + ms;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > end) throw new Error(`${what}: not so after ${ms} ms`);
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
}

// In browser mode the file and folder dialogs are prompts of the page.
async function pickWith(answer, click) {
  page.once('dialog', (dialog) => dialog.accept(answer));
  await click();
}

async function shot(name) {
  mkdirSync(screenshots, { recursive: true });
  await page.screenshot({ path: path.join(screenshots, name), fullPage: true });
}

before(async () => {
  const address = await server.start();
  // Tall enough that a screenshot shows the form and its results together.
  context = await launchChromium(path.join(scratch, 'profile'), { viewport: { width: 1280, height: 2000 } });
  page = context.pages()[0] ?? (await context.newPage());
  await page.goto(address);
  await within(page.getByRole('button', { name: 'Batch Tools' }).click(), 30000, 'the Batch Tools navigation');
  await within(page.getByRole('heading', { name: 'Batch Tools' }).waitFor(), 10000, 'the tools screen');
});

after(async () => {
  await context?.close();
  await server.stop();
  rmSync(scratch, { recursive: true, force: true });
});

test('a rename is previewed, applied and undone', async () => {
  const folder = path.join(scratch, 'rename');
  mkdirSync(folder);
  writeFileSync(path.join(folder, 'alpha.txt'), 'a');
  writeFileSync(path.join(folder, 'beta.txt'), 'b');

  await page.getByRole('button', { name: /^Batch Rename/ }).click();
  await page.getByRole('heading', { name: 'Batch Rename', level: 2 }).waitFor();
  await pickWith(folder, () => page.getByRole('button', { name: '+ Folder…' }).click());
  await page.getByText(folder, { exact: true }).waitFor();
  await page.getByLabel('Prefix').fill('new-');
  await page.getByLabel('Number files').check();
  await page.getByRole('button', { name: 'Preview changes' }).click();

  await page.getByText('Preview — nothing is renamed yet').waitFor();
  await page.getByText('new-01-alpha.txt').waitFor();
  await page.getByText('new-02-beta.txt').waitFor();
  assert.deepEqual(readdirSync(folder).sort(), ['alpha.txt', 'beta.txt'], 'a preview renames nothing');
  await shot('tools_rename_preview.png');

  await page.getByRole('button', { name: 'Apply 2 change(s)' }).click();
  await page.getByText('rename — 2 done').waitFor();
  assert.deepEqual(readdirSync(folder).sort(), ['new-01-alpha.txt', 'new-02-beta.txt']);
  assert.equal(await page.getByText('Preview — nothing is renamed yet').count(), 0);
  await page.getByRole('button', { name: '↩ This run is undoable' }).waitFor();
  await page.getByText('Recent operations (undoable for 14 days)').waitFor();
  await shot('tools_rename_applied.png');

  // The newest entry heads the list: this run.
  await page.getByRole('button', { name: '↩ Undo' }).first().click();
  await until(() => existsSync(path.join(folder, 'alpha.txt')) && existsSync(path.join(folder, 'beta.txt')), 10000, 'the undo');
  assert.deepEqual(readdirSync(folder).sort(), ['alpha.txt', 'beta.txt']);
  assert.equal(await page.getByRole('alert').count(), 0, 'no "Failed" banner');
});

test('two text files are compared with line and word differences', async () => {
  const left = path.join(scratch, 'left.txt');
  const right = path.join(scratch, 'right.txt');
  writeFileSync(left, 'Invoice 2024-03\ntotal 10 EUR\nshipping free\npaid by card\n');
  writeFileSync(right, 'Invoice 2024-03\ntotal 12 EUR\nshipping free\nthanks\npaid by card\n');

  await page.getByRole('button', { name: /^Compare Folders \/ Files/ }).click();
  await page.getByRole('heading', { name: 'Compare Folders / Files', level: 2 }).waitFor();
  await page.getByLabel('Compare', { exact: true }).selectOption('files');
  await page.getByRole('button', { name: 'clear' }).click();
  await pickWith(left, () => page.getByRole('button', { name: '+ Files…' }).click());
  await page.getByText(left, { exact: true }).waitFor();
  await pickWith(right, () => page.getByRole('button', { name: '+ Files…' }).click());
  await page.getByText(right, { exact: true }).waitFor();
  await page.getByRole('button', { name: 'Run', exact: true }).click();

  await page.getByRole('heading', { name: 'File comparison' }).waitFor();
  await page.getByText(/^Different size \(\d+ B vs \d+ B\)$/).waitFor();
  await page.locator('.diff-row').first().waitFor();
  // Line by line: the changed total pairs up with word marks, the new line is added whole
  // (facing an empty cell of the same colour).
  assert.equal(await page.locator('.diff-row').count(), 6);
  assert.deepEqual(await page.locator('mark.cmp-w').allTextContents(), ['10', '12']);
  assert.equal(await page.locator('.diff-cell.diff-del').count(), 1);
  assert.deepEqual(
    (await page.locator('.diff-cell.diff-add .diff-text').allTextContents()).map((text) => text.trim()),
    ['total 12 EUR', '', 'thanks'],
  );
  await page.locator('.tr-card').scrollIntoViewIfNeeded();
  await shot('tools_compare_files.png');
});

test('two files of 2500 lines are compared without holding up the page', async () => {
  const lines = (changeAt) =>
    Array.from({ length: 2500 }, (_, k) => (k === changeAt ? 'changed line' : `line ${k} of the file`)).join('\n');
  const left = path.join(scratch, 'long-left.txt');
  const right = path.join(scratch, 'long-right.txt');
  writeFileSync(left, lines(-1));
  writeFileSync(right, lines(1500));

  await page.getByRole('button', { name: 'clear' }).click();
  await pickWith(left, () => page.getByRole('button', { name: '+ Files…' }).click());
  await pickWith(right, () => page.getByRole('button', { name: '+ Files…' }).click());
  await page.getByText(right, { exact: true }).waitFor();
  await page.getByRole('button', { name: 'Run', exact: true }).click();
  await page.getByRole('heading', { name: 'File comparison' }).waitFor();
  // The page answers while the worker compares.
  assert.equal(await within(page.evaluate(() => 1 + 1), 5000, 'the page during the comparison'), 2);
  await page.locator('.diff-row').first().waitFor({ timeout: 30000 });
  const marked = (await page.locator('.diff-add mark.cmp-w').allTextContents()).join('');
  assert.match(marked, /changed/);
  assert.doesNotMatch(marked, /line 0 of/, 'the shared start is not marked');
});

test('the crypto form checks the passphrase before sending, in the dark theme too', async () => {
  await page.getByRole('button', { name: /Dark mode/ }).click();
  await page.getByRole('tab', { name: 'Security & Properties' }).click();
  await page.getByRole('heading', { name: 'Attributes & Dates', level: 2 }).waitFor();
  await page.getByRole('button', { name: /^Encrypt \/ Decrypt/ }).click();
  await page.getByLabel('Passphrase', { exact: true }).fill('short');
  await page.getByLabel('Repeat passphrase').fill('short');
  await page.getByRole('button', { name: 'Run', exact: true }).click();
  const banner = page.getByRole('alert');
  await banner.waitFor();
  assert.match(await banner.textContent(), /Failed\s*Passphrase must be at least 8 characters\./);
  await shot('tools_crypto_dark.png');

  await page.getByRole('tab', { name: 'Content' }).click();
  await page.getByRole('button', { name: /^Header & Footer/ }).click();
  await page.getByText('Advanced options').click();
  await page.getByLabel('Number format').selectOption('custom');
  await page.getByPlaceholder('Use {page} and {pages}, e.g. “{page} / {pages}”').waitFor();
  await shot('tools_header_dark.png');
});
