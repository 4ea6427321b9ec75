// The online services against the real program in browser mode: a local stand-in for the
// vendor's service (CORVALITH_SERVICE_URL) publishes a newer version and an announcement;
// the update banner appears once the background check has run, the announcement reports its
// click, and the settings screen shows the check, the support address and the theme modes.
// Run with `CORVALITH_BIN=<build>/app/corvalith node --test tests/e2e/settings_screen.test.mjs`.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { appVersion, launchChromium, program, screenshots, Server } from './support.mjs';

const scratch = mkdtempSync(path.join(tmpdir(), 'corvalith-settings-e2e-'));
const service = { requests: [], version: '1.2.0' };

const versionAnswer = () => ({
  ok: true,
  latest: {
    version: service.version,
    released_at: '2026-03-01T10:00:00Z',
    critical: true,
    reminder: { title: '', style: 'banner' },
    downloads: { installer: 'https://corvalith.example/setup.exe', portable: 'https://corvalith.example/portable.zip' },
  },
  policy: { force_update: false, check_interval: 86400 },
});

const configAnswer = {
  app: { name: 'Corvalith', version: '1.2.0', site: 'https://corvalith.example' },
  ad: { show: true, title: 'Corvalith Pro: search your mail archives too', image: 'img/pro.png', link: 'https://corvalith.example/pro' },
  support: { email: 'privacy@corvalith.example' },
};

const double = createServer((request, response) => {
  let body = '';
  request.on('data', (chunk) => (body += chunk));
  request.on('end', () => {
    const url = new URL(request.url, 'http://127.0.0.1');
    service.requests.push({ method: request.method, path: url.pathname, query: url.search, agent: request.headers['user-agent'], body });
    const answers = {
      '/api/config.php': configAnswer,
      '/api/version.php': versionAnswer(),
      '/api/ad_click.php': { ok: true },
    };
    const answer = answers[url.pathname];
    response.writeHead(answer ? 200 : 404, { 'Content-Type': 'application/json' });
    response.end(JSON.stringify(answer ?? { error: 'not here' }));
  });
});

let server;
let context;
let page;
let dataDir;

const seen = (pathname) => service.requests.filter((request) => request.path === pathname);

async function until(check, ms, what) {
  const end = Date.now() + ms;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > end) throw new Error(`${what}: not so after ${ms} ms\n--- server output ---\n${server.log}`);
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
}

async function shot(name) {
  mkdirSync(screenshots, { recursive: true });
  await page.waitForTimeout(250);
  await page.screenshot({ path: path.join(screenshots, name) });
}

function clearOnlineState() {
  for (const name of ['update_state.json', 'remote_config.json']) rmSync(path.join(dataDir, name), { force: true });
}

before(async () => {
  await new Promise((resolve) => double.listen(0, '127.0.0.1', resolve));
  const env = { CORVALITH_SERVICE_URL: `http://127.0.0.1:${double.address().port}/`, XDG_DATA_HOME: path.join(scratch, 'data') };
  // Reminders already shown or dismissed by an earlier run would hide the banner: start from
  // an empty update state and configuration cache in the data folder this program uses.
  const asked = spawnSync(program, ['call', 'App.DataDir'], { env: { ...process.env, ...env }, encoding: 'utf8' });
  assert.equal(asked.status, 0, asked.stderr);
  dataDir = JSON.parse(asked.stdout);
  clearOnlineState();

  server = new Server(env);
  await server.start();
  context = await launchChromium(path.join(scratch, 'profile'), { viewport: { width: 1280, height: 860 } });
  // Links open in new tabs of the browser; there is no network here, so nothing is fetched.
  await context.route(/^https:\/\/corvalith\.example\//, (route) => route.fulfill({ status: 200, body: 'vendor page' }));
  page = context.pages()[0] ?? (await context.newPage());
});

after(async () => {
  await context?.close();
  await server?.stop();
  await new Promise((resolve) => double.close(resolve));
  // The announcement cached from the stand-in service would show on the other tests' pages.
  if (dataDir) clearOnlineState();
  rmSync(scratch, { recursive: true, force: true });
});

test('the configuration is fetched at start with the program as User-Agent', async () => {
  await until(() => seen('/api/config.php').length > 0, 20000, 'the configuration request');
  assert.match(seen('/api/config.php')[0].agent, /^Corvalith\/\d+\.\d+\.\d+ \((Linux|Windows)\)$/);
});

test('the banner appears after the background check, and the announcement reports its click', async () => {
  await page.goto(server.address);
  await server.within(page.getByText('Local engine ready').waitFor(), 30000, 'the frame');
  // The page asked at start-up, before the first check; it asks again once that has run.
  const banner = page.locator('.update-banner');
  // The page asks again 30 s after it loaded, once the first background check has had its time.
  await server.within(banner.waitFor({ timeout: 60000 }), 60000, 'the update banner');
  assert.match(seen('/api/version.php')[0].query, /^\?platform=windows&channel=stable&app=\d+\.\d+\.\d+$/);
  assert.equal(await banner.locator('.banner__title').innerText(), 'A new version of Corvalith is available');
  assert.equal(
    await banner.locator('.banner__text').innerText(),
    'Corvalith 1.2.0 is ready — this release fixes important issues. Your current version keeps working; updating is always your choice.',
  );
  await banner.getByRole('button', { name: 'Get 1.2.0' }).waitFor();

  // The announcement was asked at start-up from the fetched configuration.
  const slot = page.locator('.ad-slot');
  await slot.waitFor();
  assert.equal(await slot.locator('.ad-slot__label').innerText(), 'AD');
  assert.equal(await slot.locator('.ad-slot__title').innerText(), 'Corvalith Pro: search your mail archives too');
  await shot('settings_banner_and_announcement.png');

  const opened = context.waitForEvent('page');
  await slot.getByText('Learn more').click();
  const tab = await opened;
  assert.equal(tab.url(), 'https://corvalith.example/pro');
  await tab.close();
  await until(() => seen('/api/ad_click.php').length === 1, 10000, 'the click report');
  assert.equal(seen('/api/ad_click.php')[0].method, 'POST');
  assert.equal(seen('/api/ad_click.php')[0].body, '{"slot":"app_home"}');
  assert.equal(page.url().startsWith(server.address.split('#')[0]), true);
});

test('the settings screen shows the latest version, the support address and the theme modes', async () => {
  await page.getByRole('button', { name: 'Settings' }).click();
  await page.getByRole('heading', { name: 'Settings & Privacy' }).waitFor();
  await page.getByText('New version available').waitFor();
  assert.match(await page.locator('.settings-latest').innerText(), /^Latest: 1\.2\.0 · Mar 1, 2026, \d\d:\d\d (AM|PM) New version available$/);
  await page.getByText('privacy@corvalith.example').waitFor();
  assert.equal(await page.locator('.settings-path').innerText(), dataDir);

  // An answer with an update: no dialog.
  await page.getByRole('button', { name: 'Check for updates now' }).click();
  await until(() => seen('/api/version.php').length >= 2, 10000, 'the second check');
  await page.getByRole('button', { name: 'Check for updates now' }).and(page.locator(':enabled')).waitFor();
  assert.equal(await page.locator('.dialog').count(), 0);
  await shot('settings_screen_light.png');

  // Nothing newer published any more: the dialog says so.
  service.version = appVersion;
  await page.getByRole('button', { name: 'Check for updates now' }).click();
  await page.getByRole('alertdialog').waitFor();
  assert.equal(await page.locator('.dialog__title').innerText(), 'Up to date');
  assert.match(await page.locator('.dialog__message').innerText(), /^You're up to date — Corvalith \d+\.\d+\.\d+ is the latest\.$/);
  await shot('settings_up_to_date_dialog.png');
  await page.getByRole('button', { name: 'OK' }).click();
  await page.getByText("You're up to date").first().waitFor();

  const group = page.getByRole('group', { name: 'Color theme' });
  await group.getByRole('button', { name: '🌙 Dark' }).click();
  assert.equal(await page.evaluate(() => document.documentElement.dataset.theme), 'dark');
  assert.equal(await page.evaluate(() => localStorage.getItem('cv:theme')), 'dark');
  await shot('settings_screen_dark.png');
  await group.getByRole('button', { name: '☀️ Light' }).click();
  assert.equal(await page.evaluate(() => document.documentElement.dataset.theme), 'light');
});

test('"Maybe later" dismisses the version and removes the banner', async () => {
  await page.locator('.update-banner').getByRole('button', { name: 'Maybe later' }).click();
  await page.locator('.update-banner').waitFor({ state: 'detached' });
  await until(() => {
    try {
      return JSON.parse(readFileSync(path.join(dataDir, 'update_state.json'), 'utf8')).dismissed_version === '1.2.0';
    } catch {
      return false;
    }
  }, 10000, 'the dismissal on disk');
});
