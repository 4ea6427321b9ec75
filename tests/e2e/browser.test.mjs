// End-to-end test of browser mode: the real program serves its page on the loopback
// address, Debian's Chromium (driven by playwright-core) loads it, and the page answers
// through the bridge. Run with `node --test tests/e2e/` after scripts/build.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const require = createRequire(path.join(root, 'frontend', 'package.json'));
const { chromium } = require('playwright-core');

const program = process.env.CORVALITH_BIN ?? path.join(root, 'build', 'app', 'corvalith');
const screenshots = path.join(root, 'tests', 'e2e', 'screenshots');
const chromiumFlags = [
  '--headless',
  '--no-sandbox',
  '--disable-gpu',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
  '--no-first-run',
];

let server;
let address;
let serverLog = '';
let context;
let page;
const scratch = mkdtempSync(path.join(tmpdir(), 'corvalith-e2e-'));

function exited(child) {
  return new Promise((resolve) => {
    if (child.exitCode !== null || child.signalCode !== null) resolve({ code: child.exitCode, signal: child.signalCode });
    else child.once('exit', (code, signal) => resolve({ code, signal }));
  });
}

function within(promise, ms, what) {
  let timer;
  const limit = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error(`${what}: nothing after ${ms} ms\n--- server output ---\n${serverLog}`)), ms);
  });
  return Promise.race([promise, limit]).finally(() => clearTimeout(timer));
}

// Starts browser mode and gives the address it prints, or null when another Corvalith of
// this user holds the single-instance lock (it then hands over and ends with 0).
function startServer() {
  serverLog = '';
  server = spawn(program, ['serve', '--no-open', '--port', '0'], { stdio: ['ignore', 'pipe', 'pipe'] });
  server.stderr.on('data', (chunk) => (serverLog += chunk));
  return within(
    new Promise((resolve, reject) => {
      server.stdout.on('data', (chunk) => {
        serverLog += chunk;
        const found = /http:\/\/127\.0\.0\.1:\d+\/#token=[0-9a-f]{64}/.exec(serverLog);
        if (found) resolve(found[0]);
      });
      server.once('exit', (code) =>
        code === 0 ? resolve(null) : reject(new Error(`corvalith serve ended with ${code}:\n${serverLog}`)),
      );
    }),
    30000,
    'the address printed by corvalith serve',
  );
}

before(async () => {
  // Another test run (the desktop smoke test, say) may hold the lock for a few seconds.
  for (let attempt = 0; !(address = await startServer()); attempt++) {
    if (attempt === 120) throw new Error(`another Corvalith keeps running here:\n${serverLog}`);
    await new Promise((resolve) => setTimeout(resolve, 1000));
  }

  context = await chromium.launchPersistentContext(path.join(scratch, 'profile'), {
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: chromiumFlags,
  });
  page = context.pages()[0] ?? (await context.newPage());
});

after(async () => {
  await context?.close();
  if (server && server.exitCode === null) {
    server.kill('SIGKILL');
    await exited(server);
  }
  rmSync(scratch, { recursive: true, force: true });
});

test('the served page answers App.AppVersion through the bridge', async () => {
  const stream = page.waitForResponse((response) => response.url().includes('/api/events'));
  await page.goto(address);
  await within(page.locator('.start__version', { hasText: 'v1.1.5' }).waitFor(), 30000, 'the version on the page');
  assert.equal((await stream).status(), 200);

  mkdirSync(screenshots, { recursive: true });
  await page.screenshot({ path: path.join(screenshots, 'browser.png') });
});

test('a second launch hands its folder over and the page receives it as an event', async () => {
  const folder = path.join(scratch, 'Handed Over');
  mkdirSync(folder);
  const second = spawn(program, ['--search', folder], { stdio: 'ignore' });
  assert.deepEqual(await within(exited(second), 20000, 'the second launch'), { code: 0, signal: null });
  await within(page.locator('.start__folder', { hasText: folder }).waitFor(), 20000, 'the folder on the page');
});

test('without the token the page itself is refused, and a foreign page cannot call even with it', async () => {
  const status = await page.evaluate(async () => {
    const response = await fetch('/api/call', {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ object: 'App', method: 'AppVersion', args: [] }),
    });
    return response.status;
  });
  assert.equal(status, 403);

  const token = new URL(address).hash.replace('#token=', '');
  const foreign = await context.newPage();
  await foreign.goto('data:text/html,<title>elsewhere</title>');
  const outcome = await foreign.evaluate(
    async ({ url, token }) => {
      try {
        const response = await fetch(url, {
          method: 'POST',
          headers: { 'Content-Type': 'application/json', 'X-Corvalith-Token': token },
          body: JSON.stringify({ object: 'App', method: 'AppVersion', args: [] }),
        });
        return `read ${response.status}: ${await response.text()}`;
      } catch (error) {
        return `blocked: ${error}`;
      }
    },
    { url: new URL('/api/call', address).href, token },
  );
  assert.match(outcome, /^blocked:/);
  await foreign.close();
});

test('Ctrl-C ends browser mode cleanly', async () => {
  server.kill('SIGINT');
  assert.deepEqual(await within(exited(server), 15000, 'the end of corvalith serve'), { code: 0, signal: null });
});
