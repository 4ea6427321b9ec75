// What the end-to-end tests share: starting `corvalith serve` (waiting while another run
// holds the single-instance lock), Chromium through playwright-core, and time limits that
// print the server's output when they strike.
import { spawn } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

export const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const require = createRequire(path.join(root, 'frontend', 'package.json'));
export const { chromium } = require('playwright-core');

export const program = process.env.CORVALITH_BIN ?? path.join(root, 'build', 'app', 'corvalith');
/** The program's version, as the build wrote it into the page's API. */
export const appVersion = /export const appVersion = '([^']+)';/.exec(
  readFileSync(path.join(root, 'frontend', 'src', 'api.ts'), 'utf8'),
)[1];
export const screenshots = path.join(root, 'tests', 'e2e', 'screenshots');
export const chromiumFlags = [
  '--headless',
  '--no-sandbox',
  '--disable-gpu',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
  '--no-first-run',
];

export function exited(child) {
  return new Promise((resolve) => {
    if (child.exitCode !== null || child.signalCode !== null) resolve({ code: child.exitCode, signal: child.signalCode });
    else child.once('exit', (code, signal) => resolve({ code, signal }));
  });
}

/** One running `corvalith serve`, its output kept for failure messages. */
export class Server {
  constructor(env = {}) {
    this.env = env;
    this.log = '';
    this.child = null;
    this.address = null;
  }

  within(promise, ms, what) {
    let timer;
    const limit = new Promise((_, reject) => {
      timer = setTimeout(() => reject(new Error(`${what}: nothing after ${ms} ms\n--- server output ---\n${this.log}`)), ms);
    });
    return Promise.race([promise, limit]).finally(() => clearTimeout(timer));
  }

  // The address the server prints, or null when another Corvalith of this user holds the
  // single-instance lock (the launch then hands over and ends with 0).
  startOnce() {
    this.log = '';
    const child = spawn(program, ['serve', '--no-open', '--port', '0'], {
      stdio: ['ignore', 'pipe', 'pipe'],
      env: { ...process.env, ...this.env },
    });
    this.child = child;
    child.stderr.on('data', (chunk) => (this.log += chunk));
    return this.within(
      new Promise((resolve, reject) => {
        child.stdout.on('data', (chunk) => {
          this.log += chunk;
          const found = /http:\/\/127\.0\.0\.1:\d+\/#token=[0-9a-f]{64}/.exec(this.log);
          if (found) resolve(found[0]);
        });
        child.once('exit', (code) =>
          code === 0 ? resolve(null) : reject(new Error(`corvalith serve ended with ${code}:\n${this.log}`)),
        );
      }),
      30000,
      'the address printed by corvalith serve',
    );
  }

  /** Starts, waiting up to two minutes while another run (another test file, say) holds the lock. */
  async start() {
    for (let attempt = 0; !(this.address = await this.startOnce()); attempt++) {
      if (attempt === 120) throw new Error(`another Corvalith keeps running here:\n${this.log}`);
      await new Promise((resolve) => setTimeout(resolve, 1000));
    }
    return this.address;
  }

  async stop() {
    if (this.child && this.child.exitCode === null && this.child.signalCode === null) {
      this.child.kill('SIGKILL');
      await exited(this.child);
    }
  }
}

export function launchChromium(profile, options = {}) {
  return chromium.launchPersistentContext(profile, {
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: chromiumFlags,
    ...options,
  });
}

/**
 * A Chromium page at 1280×800 whose prompts (browser mode's file dialogs) take the next entry
 * of `answers` in turn; with none left, a prompt is dismissed. Gives the context and the page.
 */
export async function openAnsweringPage(profile, answers) {
  const context = await launchChromium(profile, { viewport: { width: 1280, height: 800 } });
  const page = context.pages()[0] ?? (await context.newPage());
  page.on('dialog', (dialog) => {
    const answer = answers.shift();
    if (answer === undefined) void dialog.dismiss();
    else void dialog.accept(answer);
  });
  return { context, page };
}
