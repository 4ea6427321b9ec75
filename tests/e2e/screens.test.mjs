// Every screen of the page against the real program in browser mode, in both themes, with
// the time to a usable search field: the frame and the search field at first paint, the
// overwrite promise of the tool forms, what the recent operations say and the undo's
// confirmation, the duplicate default and its deletion, a missing search folder, word marks
// readable in both themes, and a screenshot of each (tests/e2e/screenshots/screens-*.png).
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, mkdtempSync, readdirSync, rmSync, utimesSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { openAnsweringPage, screenshots, Server } from './support.mjs';

const scratch = mkdtempSync(path.join(tmpdir(), 'corvalith-screens-e2e-'));
const docs = path.join(scratch, 'Project Documents');
// The program's data (undo journal) and the trash go into the scratch folder.
const server = new Server({ XDG_DATA_HOME: path.join(scratch, 'data'), HOME: path.join(scratch, 'home') });
let context;
let page;
const answers = [];

before(async () => {
  mkdirSync(path.join(scratch, 'home'), { recursive: true });
  mkdirSync(docs, { recursive: true });
  writeFileSync(path.join(docs, 'invoice march.txt'), 'The invoice for March, paid by card.');
  writeFileSync(path.join(docs, 'notes.txt'), 'Call about the invoice on Monday.');
  await server.start();
  ({ context, page } = await openAnsweringPage(path.join(scratch, 'profile'), answers));
});

after(async () => {
  await context?.close();
  await server.stop();
  rmSync(scratch, { recursive: true, force: true });
});

// The main area scrolls on its own: `focus` names what the picture must show.
async function shot(name, focus) {
  mkdirSync(screenshots, { recursive: true });
  if (focus) await focus.scrollIntoViewIfNeeded();
  await page.waitForTimeout(250);
  await page.screenshot({ path: path.join(screenshots, `screens-${name}.png`), fullPage: true });
}

async function setTheme(theme) {
  const now = await page.evaluate(() => document.documentElement.dataset.theme);
  if (now !== theme) await page.getByRole('button', { name: /mode$/ }).click();
  assert.equal(await page.evaluate(() => document.documentElement.dataset.theme), theme);
}

// The address differs only in its fragment from the page shown, so a plain goto would not
// load the page again: reload, for a screen as a new start shows it.
async function fresh() {
  await page.goto(server.address);
  await page.reload();
  await page.getByText('Local engine ready').waitFor();
}

// The width of an element's text itself (the element may be a block as wide as its box).
function textWidth(locator) {
  return locator.evaluate((element) => {
    const range = document.createRange();
    range.selectNodeContents(element);
    return range.getBoundingClientRect().width;
  });
}

async function openTools(tab, card) {
  await page.getByRole('button', { name: 'Batch Tools' }).click();
  await page.getByRole('tab', { name: tab }).click();
  await page.getByRole('button', { name: new RegExp(`^${card.replace(/[/&]/g, '\\$&')}`) }).click();
  await page.getByRole('heading', { name: card, level: 2 }).waitFor();
}

async function addFiles(...files) {
  for (const file of files) {
    answers.push(file);
    await page.getByRole('button', { name: '+ Files…' }).click();
    await page.getByText(file, { exact: true }).waitFor();
  }
}

// WCAG 2 contrast of an element's text against its own (opaque) background.
function contrastOf(locator) {
  return locator.evaluate((element) => {
    const rgb = (text) => text.match(/[\d.]+/g).slice(0, 3).map(Number);
    const channel = (value) => {
      const c = value / 255;
      return c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
    };
    const luminance = ([r, g, b]) => 0.2126 * channel(r) + 0.7152 * channel(g) + 0.0722 * channel(b);
    const style = getComputedStyle(element);
    const [hi, lo] = [luminance(rgb(style.color)), luminance(rgb(style.backgroundColor))].sort((a, b) => b - a);
    return (hi + 0.05) / (lo + 0.05);
  });
}

test('the frame and a usable search field come at first paint', async (t) => {
  const started = Date.now();
  await page.goto(server.address);
  // Timed in the page from its navigation start: when the keyword field is there and takes input.
  const usable = await server.within(
    page.waitForFunction(() => {
      const field = document.querySelector('input[aria-label="Keyword"]');
      return field && !field.disabled && document.activeElement === field ? performance.now() : 0;
    }),
    30000,
    'the keyword field',
  );
  const fieldAt = await usable.jsonValue();
  const wall = Date.now() - started;
  const paint = await page.evaluate(
    () => performance.getEntriesByName('first-contentful-paint')[0]?.startTime ?? -1,
  );
  t.diagnostic(`browser mode: first contentful paint ${Math.round(paint)} ms, usable search field ${Math.round(fieldAt)} ms after navigation start (${wall} ms wall from goto)`);
  // Whatever the back-end is still answering, the field takes typing.
  await page.getByLabel('Keyword').fill('invoice');
  assert.equal(await page.getByLabel('Keyword').inputValue(), 'invoice');
  // The digits and spaces of the version come from a text font, not an emoji font.
  const version = page.locator('.side__version');
  await version.filter({ hasText: /^v\d/ }).waitFor();
  const width = await textWidth(version);
  t.diagnostic(`version line "${await version.innerText()}" ${Math.round(width)} px wide`);
  assert.ok(width < 140, `the version line is ${width} px wide`);
});

for (const theme of ['light', 'dark']) {
  test(`search screens in the ${theme} theme`, async () => {
    await fresh();
    await setTheme(theme);
    await page.evaluate((folder) => localStorage.setItem('cv:folder', folder), docs);
    await page.reload();
    await page.getByLabel('Keyword').waitFor();
    await shot(`search-start-${theme}`);

    await page.getByLabel('Keyword').fill('invoice');
    await page.keyboard.press('Enter');
    await page.getByText('← New search').waitFor();
    await page.locator('tr.hit').first().waitFor();
    assert.equal(await page.locator('tr.hit').count(), 2);
    // The date and its time share one line.
    const tops = await page.locator('tr.hit td.col-date').first().evaluate((cell) => {
      const range = document.createRange();
      range.selectNodeContents(cell);
      return [...range.getClientRects()].map((rect) => Math.round(rect.top));
    });
    assert.equal(new Set(tops).size, 1, `the date runs over ${new Set(tops).size} lines`);
    await shot(`search-results-${theme}`);

    // A copy into a folder that cannot be made says why, and keeps saying it.
    await page.getByLabel('Select all').check();
    const blocked = path.join(docs, 'notes.txt', 'inside');
    answers.push(blocked);
    await page.getByRole('button', { name: 'Copy to folder' }).click();
    const banner = page.getByRole('alert');
    await banner.waitFor();
    assert.match(await banner.innerText(), /not accessible|not a directory|failed/i);
    await shot(`search-copy-failed-${theme}`);
    await page.getByRole('button', { name: 'dismiss' }).click();

    // A folder that is gone is named as such, with a way to another.
    await page.evaluate((folder) => localStorage.setItem('cv:folder', folder), path.join(scratch, 'gone'));
    await page.reload();
    await page.getByLabel('Keyword').fill('invoice');
    await page.keyboard.press('Enter');
    await page.getByText(/does not exist\.$/).waitFor();
    await page.getByRole('button', { name: 'Choose another folder' }).waitFor();
    await shot(`search-missing-folder-${theme}`);
  });

  test(`tools screens in the ${theme} theme`, async () => {
    const folder = path.join(scratch, `tools-${theme}`);
    mkdirSync(folder);
    const original = path.join(folder, 'report.txt');
    const copy = path.join(folder, 'report - Copy.txt');
    writeFileSync(original, 'same bytes');
    writeFileSync(copy, 'same bytes');
    // The copy is older and first in byte order: only its name gives it away.
    utimesSync(copy, new Date('2020-01-01'), new Date('2020-01-01'));
    await fresh();
    await setTheme(theme);

    // Overwrite off and no output folder: Run waits, and says what it waits for.
    await openTools('Content', 'Find & Replace Text');
    await addFiles(original);
    await page.getByLabel('Find', { exact: true }).fill('same');
    await page.getByLabel('Overwrite originals (undoable)').uncheck();
    await page.getByText('Choose an output folder, or tick Overwrite originals').waitFor();
    assert.equal(await page.getByRole('button', { name: 'Run', exact: true }).isDisabled(), true);
    await shot(`tools-replace-needs-folder-${theme}`, page.locator('.tf-toolbar'));
    await page.getByLabel('Output folder', { exact: true }).fill(path.join(folder, 'out'));
    assert.equal(await page.getByRole('button', { name: 'Run', exact: true }).isDisabled(), false);

    // Split has nothing to overwrite: no such row.
    await openTools('Organize', 'Split File');
    assert.equal(await page.getByLabel('Overwrite originals (undoable)').count(), 0);
    await page.getByLabel('Output folder', { exact: true }).waitFor();

    // Duplicates keep the original by default; after deleting, the groups only show what went.
    await openTools('Content', 'Find Duplicates');
    await page.getByRole('button', { name: 'clear' }).click();
    answers.push(folder);
    await page.getByRole('button', { name: '+ Folder…' }).click();
    await page.getByRole('button', { name: 'Scan for duplicates' }).click();
    await page.getByText('1 duplicate group(s)', { exact: false }).waitFor();
    const keep = page.locator('.tr-group-row', { has: page.getByText('keep', { exact: true }) });
    assert.equal(await keep.locator('.tr-mono').innerText(), original);
    await shot(`tools-duplicates-${theme}`, page.locator('.tr-actions'));
    await page.getByRole('button', { name: 'Delete duplicates to Recycle Bin' }).click();
    await page.getByText(/^Moved 1 file\(s\) to the Recycle Bin/).waitFor();
    assert.equal(existsSync(original), true);
    assert.equal(existsSync(copy), false);
    assert.equal(await page.locator('.tr-group-row input[type=radio]:disabled').count(), 2);
    await shot(`tools-duplicates-deleted-${theme}`, page.locator('.tr-group').last());

    // A rename, as the recent operations tell it, then undone with a confirmation.
    await openTools('Organize', 'Batch Rename');
    await page.getByRole('button', { name: 'clear' }).click();
    const second = path.join(folder, 'second.txt');
    writeFileSync(second, 'x');
    await addFiles(original, second);
    await page.getByLabel('Prefix').fill('new-');
    await page.getByLabel('Number files').check();
    await page.getByText('Start at').waitFor();
    await page.getByRole('button', { name: 'Preview changes' }).click();
    await page.getByRole('button', { name: 'Apply 2 change(s)' }).click();
    await page.getByText('rename — 2 done').waitFor();
    const newest = page.locator('#recent-operations tbody tr').first();
    await newest.getByText('Batch Rename').waitFor();
    assert.match(await newest.innerText(), /2 files · report\.txt and 1 more/);
    await shot(`tools-rename-applied-${theme}`, page.locator('#recent-operations'));
    await newest.getByRole('button', { name: '↩ Undo' }).click();
    await page.getByText('↩ Undone: 2 files restored').waitFor();
    assert.equal(await page.getByText('rename — 2 done').count(), 0);
    assert.deepEqual(readdirSync(folder).filter((name) => name.endsWith('.txt')).sort(), ['report.txt', 'second.txt']);
    await shot(`tools-undone-${theme}`, page.getByText('↩ Undone: 2 files restored'));

    // Recycling from the tools screen asks first, with the focus on Cancel.
    await openTools('Security & Properties', 'Delete to Recycle Bin');
    await page.getByRole('button', { name: 'clear' }).click();
    await addFiles(second);
    await page.getByRole('button', { name: 'Run', exact: true }).click();
    await page.getByRole('dialog').waitFor();
    assert.equal(await page.evaluate(() => document.activeElement?.textContent), 'Cancel');
    await shot(`tools-recycle-confirm-${theme}`);
    await page.keyboard.press('Enter');
    await page.getByRole('dialog').waitFor({ state: 'detached' });
    assert.equal(existsSync(second), true, 'Enter on the focused Cancel recycles nothing');

    // Arrow keys walk the tabs.
    await page.getByRole('tab', { name: 'Security & Properties' }).focus();
    await page.keyboard.press('ArrowRight');
    assert.equal(await page.getByRole('tab', { name: 'Organize' }).getAttribute('aria-selected'), 'true');
    assert.equal(await page.evaluate(() => document.activeElement?.textContent), 'Organize');
  });

  test(`comparison and settings in the ${theme} theme`, async () => {
    const left = path.join(scratch, `left-${theme}.txt`);
    const right = path.join(scratch, `right-${theme}.txt`);
    writeFileSync(left, 'This section describes the plan.\nIt ends in March.\n');
    writeFileSync(right, 'This section explains the plan.\nIt ends in Sept.\n');
    await fresh();
    await setTheme(theme);
    await openTools('Organize', 'Compare Folders / Files');
    await page.getByLabel('Compare', { exact: true }).selectOption('folders');
    await page.getByLabel('Left folder', { exact: true }).fill(docs);
    await page.getByLabel('Right folder', { exact: true }).fill(scratch);
    await page.getByRole('button', { name: 'Run', exact: true }).click();
    await page.getByText('Only in Project Documents').waitFor();
    await page.getByLabel('Compare', { exact: true }).selectOption('files');
    await addFiles(left, right);
    await page.getByRole('button', { name: 'Run', exact: true }).click();
    await page.getByRole('heading', { name: 'File comparison' }).waitFor();
    await page.locator('mark.cmp-w').first().waitFor();
    assert.equal(await page.getByText('Only in Project Documents').count(), 0, 'the folder result is gone');
    assert.equal(await page.locator('.tr-md5').count(), 0, 'no MD5 line without hashes');
    assert.deepEqual(await page.locator('mark.cmp-w').allTextContents(), ['describes', 'explains', 'March', 'Sept']);
    for (const mark of await page.locator('mark.cmp-w').all()) {
      const ratio = await contrastOf(mark);
      assert.ok(ratio >= 4.5, `a word mark reads at ${ratio.toFixed(2)}:1`);
    }
    await shot(`tools-compare-${theme}`, page.locator('.diff-row').last());

    await page.getByRole('button', { name: 'Settings' }).click();
    await page.getByRole('heading', { name: 'Settings & Privacy' }).waitFor();
    await page.getByText('Runs on Linux.', { exact: false }).waitFor();
    // The subtitle sits under the title, not beside it.
    const title = await page.getByRole('heading', { name: 'Settings & Privacy' }).boundingBox();
    const subtitle = await page.getByText('Everything Corvalith stores on this PC').boundingBox();
    assert.ok(subtitle.y >= title.y + title.height - 1);
    await shot(`settings-${theme}`);
  });
}
