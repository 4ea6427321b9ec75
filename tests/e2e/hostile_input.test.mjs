// Input that must not hurt, against the real program: file names that are not UTF-8 from a
// search hit through a move to its undo (shown readably on the page, passed back exactly),
// paths with a NUL refused before anything moves, and JSON nested past the limit refused
// with an error by browser mode and by `corvalith call` instead of ending the process.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { openAnsweringPage, program, Server } from './support.mjs';

const scratch = mkdtempSync(path.join(tmpdir(), 'corvalith-hostile-e2e-'));
const docs = path.join(scratch, 'Docs');
const server = new Server({ XDG_DATA_HOME: path.join(scratch, 'data') });
let context;
let page;
const answers = [];

// "café report.txt" in Latin-1: the é is the single byte 0xE9, which is not UTF-8.
const latin1Name = Buffer.concat([Buffer.from('caf'), Buffer.from([0xe9]), Buffer.from(' report.txt')]);
const latin1Path = Buffer.concat([Buffer.from(docs + '/'), latin1Name]);
const namesIn = (folder) => readdirSync(Buffer.from(folder), { encoding: 'buffer' }).map((name) => name.toString('hex'));

before(async () => {
  mkdirSync(docs, { recursive: true });
  writeFileSync(latin1Path, 'a report in a file whose name is not UTF-8');
  writeFileSync(path.join(docs, 'canary.txt'), 'canary');
  await server.start();
  ({ context, page } = await openAnsweringPage(path.join(scratch, 'profile'), answers));
});

after(async () => {
  await context?.close();
  await server.stop();
  rmSync(scratch, { recursive: true, force: true });
});

// One bridge call from inside the page, as the page's own gateway makes it.
function bridgeCall(object, method, args, body) {
  return page.evaluate(
    async ({ object, method, args, body }) => {
      const token = new URLSearchParams(location.hash.replace(/^#/, '')).get('token') ?? '';
      const response = await fetch('/api/call', {
        method: 'POST',
        headers: { 'Content-Type': 'application/json', 'X-Corvalith-Token': token },
        body: body ?? JSON.stringify({ object, method, args }),
      });
      return { status: response.status, reply: await response.json() };
    },
    { object, method, args, body },
  );
}

test('a name that is not UTF-8 goes from search hit to move to undo byte for byte', async () => {
  await page.goto(server.address);
  await server.within(page.getByText('Local engine ready').waitFor(), 30000, 'the frame');
  answers.push(docs);
  await page.getByRole('button', { name: 'Choose folder' }).click();
  await page.locator('.start__folder', { hasText: docs }).waitFor();
  await page.getByLabel('Keyword').fill('report');
  await page.getByLabel('Keyword').press('Enter');
  await server.within(page.getByText('← New search').waitFor(), 30000, 'the results layout');

  // Shown readably, with the raw byte spelt out.
  assert.deepEqual(await page.locator('.hit__name').allInnerTexts(), ['caf\\xE9 report.txt']);
  assert.equal(await page.locator('.hit__path').innerText(), docs + '/caf\\xE9 report.txt');
  // Its path has no text form: "Copy path" says so instead of copying a path that names no file.
  await page.getByTitle('Copy path').click();
  const box = page.getByRole('alertdialog');
  await box.getByText('Path not copied').waitFor();
  await box.getByRole('button', { name: 'OK' }).click();
  await box.waitFor({ state: 'detached' });

  const target = path.join(scratch, 'Moved');
  mkdirSync(target);
  answers.push(target);
  await page.getByLabel('Select caf\\xE9 report.txt').check();
  await page.getByRole('button', { name: 'Move to folder' }).click();
  await server.within(
    (async () => {
      // The copy is in place (and synced) before the original goes: wait for both.
      while (!namesIn(target).includes(latin1Name.toString('hex')) || existsSync(latin1Path)) {
        await page.waitForTimeout(100);
      }
    })(),
    20000,
    'the moved file under its own bytes, gone from where it was',
  );

  const history = await bridgeCall('Batch', 'UndoHistory', []);
  assert.equal(history.status, 200);
  const entry = history.reply.result.find((item) => item.tool === 'move');
  assert.ok(entry, JSON.stringify(history.reply));
  const undone = await bridgeCall('Batch', 'Undo', [entry.id]);
  assert.deepEqual(undone.reply, {});
  assert.equal(readFileSync(latin1Path, 'utf8'), 'a report in a file whose name is not UTF-8');
  assert.deepEqual(namesIn(target), []);
});

test('organize records an undo for a name that is not UTF-8, and the undo puts it back', async () => {
  const hits = await bridgeCall('Search', 'Search', [{ folder: docs, keyword: 'caf', searchName: true }]);
  assert.equal(hits.status, 200, JSON.stringify(hits.reply));
  const escaped = hits.reply.result[0].path;
  assert.equal(escaped, docs + '/caf\uf7e9 report.txt');

  const organized = await bridgeCall('Batch', 'Organize', [{ paths: [escaped], group_by: 'type' }]);
  assert.equal(organized.reply.result?.done?.length, 1, JSON.stringify(organized.reply));
  assert.equal(organized.reply.result.done[0].to, docs + '/Text/caf\uf7e9 report.txt');
  assert.ok(organized.reply.result.extra, 'an undo id');
  assert.ok(!existsSync(latin1Path));

  assert.deepEqual((await bridgeCall('Batch', 'Undo', [organized.reply.result.extra])).reply, {});
  assert.equal(readFileSync(latin1Path, 'utf8'), 'a report in a file whose name is not UTF-8');
});

test('a path with a NUL is refused before anything moves', async () => {
  const canary = path.join(docs, 'canary.txt');
  const target = path.join(scratch, 'Elsewhere');
  mkdirSync(target);
  const refusal = `path contains a NUL character: "${canary}\\0.bak"`;
  const calls = [
    ['Search', 'MoveSelection', [[canary + '\u0000.bak'], target, false]],
    ['Search', 'CopySelection', [[canary + '\u0000.bak'], target, false]],
    ['Batch', 'Organize', [{ paths: [canary + '\u0000.bak'], group_by: 'type', target }]],
  ];
  for (const [object, method, args] of calls) {
    const answer = await bridgeCall(object, method, args);
    assert.deepEqual(answer.reply, { error: refusal }, method);
  }
  const copy = await bridgeCall('Search', 'CopySelection', [[canary], '', false]);
  assert.deepEqual(copy.reply, { error: 'choose a target folder' });
  assert.equal(readFileSync(canary, 'utf8'), 'canary');
  assert.deepEqual(readdirSync(target), []);
});

test('JSON nested past the limit is an error in browser mode and the server goes on', async () => {
  const depth = 100000;
  const body = `{"object":"App","method":"AppVersion","args":${'['.repeat(depth)}${']'.repeat(depth)}}`;
  const answer = await bridgeCall(null, null, null, body);
  assert.deepEqual(answer.reply, { error: 'JSON nested deeper than 256 levels' });
  assert.match((await bridgeCall('App', 'AppVersion', [])).reply.result, /^\d+\.\d+\.\d+$/);
});

test('JSON nested past the limit is an error for corvalith call, not a crash', () => {
  const deep = '['.repeat(65000) + ']'.repeat(65000);
  const run = spawnSync(program, ['call', 'Search.CopySelection', deep], {
    encoding: 'utf8',
    env: { ...process.env, XDG_DATA_HOME: path.join(scratch, 'data') },
  });
  assert.equal(run.signal, null);
  assert.equal(run.status, 2);
  assert.match(run.stderr, /^argument 1 is not usable: JSON nested deeper than 256 levels: \[{200}\n$/);
});
