// Browser mode's time to a usable search field, for this build and an earlier one in
// alternation: each round starts `corvalith serve`, opens the page in a fresh Chromium
// context and takes, from the page's navigation start, the first contentful paint and the
// moment the keyword field is there, enabled and focused (as the end-to-end test does).
//   node bench/startup/first-paint.mjs [ROUNDS] CORVALITH [EARLIER-CORVALITH]
import { spawn } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { exited, launchChromium } from '../../tests/e2e/support.mjs';

const [rounds, ...programs] = process.argv.slice(2);
if (!programs.length) throw new Error('usage: first-paint.mjs ROUNDS CORVALITH [EARLIER-CORVALITH]');

// The address it prints, or null when another instance holds the lock (it handed over).
function serve(program) {
  const child = spawn(program, ['serve', '--no-open', '--port', '0'], { stdio: ['ignore', 'pipe', 'inherit'] });
  let out = '';
  return new Promise((resolve, reject) => {
    child.stdout.on('data', (chunk) => {
      out += chunk;
      const found = /http:\/\/127\.0\.0\.1:\d+\/#token=[0-9a-f]{64}/.exec(out);
      if (found) resolve({ child, address: found[0] });
    });
    child.once('exit', (code) => (code === 0 ? resolve(null) : reject(new Error(`${program} serve ended with ${code}`))));
  });
}

async function once(program) {
  let server;
  for (let attempt = 0; !(server = await serve(program)); attempt++) {
    if (attempt === 120) throw new Error('another Corvalith keeps running here');
    await new Promise((resolve) => setTimeout(resolve, 1000));
  }
  const profile = mkdtempSync(path.join(os.tmpdir(), 'corvalith-paint-'));
  const context = await launchChromium(profile, { viewport: { width: 1280, height: 800 } });
  try {
    const page = context.pages()[0] ?? (await context.newPage());
    await page.goto(server.address);
    const usable = await page.waitForFunction(() => {
      const field = document.querySelector('input[aria-label="Keyword"]');
      return field && !field.disabled && document.activeElement === field ? performance.now() : 0;
    });
    const field = await usable.jsonValue();
    const paint = await page.evaluate(() => performance.getEntriesByName('first-contentful-paint')[0]?.startTime ?? -1);
    return { paint, field };
  } finally {
    await context.close();
    rmSync(profile, { recursive: true, force: true });
    server.child.kill('SIGKILL');
    await exited(server.child);
  }
}

const load = () => readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ');
console.log(`load before: ${load()}`);
const figures = programs.map(() => ({ paint: [], field: [] }));
for (let round = 0; round < Number(rounds); round++) {
  for (let i = 0; i < programs.length; i++) {
    const which = (i + round) % programs.length;  // each round starts with another build
    const { paint, field } = await once(programs[which]);
    figures[which].paint.push(paint);
    figures[which].field.push(field);
  }
}
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
programs.forEach((program, i) => {
  console.log(`${program}: first contentful paint median ${Math.round(median(figures[i].paint))} ms, ` +
              `usable search field median ${Math.round(median(figures[i].field))} ms ` +
              `(runs: ${figures[i].field.map(Math.round).join(' ')})`);
});
console.log(`load after: ${load()}`);
