// End-to-end test of browser mode: the real program serves its page on the loopback
// address, Debian's Chromium (driven by playwright-core) loads it, and the page answers
// through the bridge. Run with `node --test tests/e2e/` after scripts/build.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { appVersion, exited, launchChromium, program, screenshots, Server } from './support.mjs';

const server = new Server();
const within = (promise, ms, what) => server.within(promise, ms, what);
let address;
let context;
let page;
const scratch = mkdtempSync(path.join(tmpdir(), 'corvalith-e2e-'));

before(async () => {
  // Another test run (the desktop smoke test, say) may hold the lock for a few seconds.
  address = await server.start();
  context = await launchChromium(path.join(scratch, 'profile'));
  page = context.pages()[0] ?? (await context.newPage());
});

after(async () => {
  await context?.close();
  await server.stop();
  rmSync(scratch, { recursive: true, force: true });
});

test('the served page answers App.AppVersion through the bridge', async () => {
  const stream = page.waitForResponse((response) => response.url().includes('/api/events'));
  await page.goto(address);
  await within(page.locator('.start__version', { hasText: `v${appVersion}` }).waitFor(), 30000, 'the version on the page');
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
  server.child.kill('SIGINT');
  assert.deepEqual(await within(exited(server.child), 15000, 'the end of corvalith serve'), { code: 0, signal: null });
});
