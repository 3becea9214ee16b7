// SPDX-License-Identifier: MIT
// The browser page with whole collections, against the browser's own
// floor, all in one run on this machine. Prints figures and ratios only: a
// shared machine's timings make no pass or fail.
//
//   The floor: a bare page in the same browser that only reads the same
//     files and saves one file of their tapes' size. Both are timed from
//     the moment the page is given the files (its input's change event) to
//     the moment the file it saves is whole on disk: for the page, every
//     tape converted and their ZIP saved.
//   1,000 and 10,000 screens, page against floor, each the best of two
//     runs, taken in turns.
//   Memory: the proportional set size of all the browser's processes,
//     less that of the same page empty, once the ZIP of 10,000 screens is
//     saved.
//   Idle with 1,000 screens and FLASH on: CPU over 10 s (share of one
//     core) and the longest gap between frames over 5 s.
//   The console tool on the same 1,000 screens, for scale.
//
// Usage (after building with -DVELMORA_WEB=ON and npm ci in web/):
//   node bench/page_collection.mjs [BUILD_DIR]
// Needs Debian's chromium (or VELMORA_CHROMIUM) and findutils.
import { execFileSync, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import { createRequire } from 'node:module';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const build = path.resolve(process.argv[2] || path.join(here, '..', 'build'));
const velmora = path.join(build, 'velmora');
const pageUrl = pathToFileURL(path.join(build, 'velmora.html')).href;
const { chromium } = createRequire(path.join(here, '..', 'web', 'package.json'))('playwright-core');

const CLOCK_TICKS = Number(execFileSync('getconf', ['CLK_TCK']).toString());
const MIB = 1024 * 1024;
const TAPE_BYTES = 6984;

// What the page measured before the collection view (same machine, same
// floor), printed beside today's.
const BEFORE = { thousand: 4.3, tenThousand: 8.1, memory: '717 MB' };

// The floor: read every file, in batches as any page must, and save one
// file as large as their tapes.
const FLOOR_PAGE = `<!DOCTYPE html><html lang="en"><title>floor</title><input type="file" id="files" multiple>
<script>
document.getElementById('files').addEventListener('change', async (event) => {
  const files = Array.from(event.target.files);
  let bytes = 0;
  for (let at = 0; at < files.length; at += 100) {
    bytes += (await new Blob(files.slice(at, at + 100)).arrayBuffer()).byteLength;
  }
  const link = document.createElement('a');
  link.href = URL.createObjectURL(new Blob([new Uint8Array(files.length * ${TAPE_BYTES})]));
  link.download = 'floor.bin';
  document.body.append(link);
  link.click();
  window.read = bytes;
});
</script>`;

// Seeded screens; one in four has FLASH cells, the first ones always.
function screen(index) {
  const bytes = Buffer.alloc(6912);
  let state = index + 1;
  for (let i = 0; i < bytes.length; i++) {
    state = (Math.imul(state, 1103515245) + 12345) >>> 0;
    bytes[i] = state >>> 24;
  }
  if (index % 4 !== 0 && index > 8) for (let i = 6144; i < 6912; i++) bytes[i] &= 0x7f;
  return bytes;
}

function writeScreens(folder, count) {
  fs.mkdirSync(folder);
  return Array.from({ length: count }, (_, i) => {
    const file = path.join(folder, `pantalla-${String(i).padStart(5, '0')}.scr`);
    fs.writeFileSync(file, screen(i));
    return file;
  });
}

function consoleSeconds(folder) {
  const started = process.hrtime.bigint();
  const run = spawnSync('sh', ['-c', 'find "$1" -name "*.scr" -print0 | xargs -0 -n1 -P2 "$2" >/dev/null',
    'sh', folder, velmora]);
  if (run.status !== 0) throw new Error(`the console tool failed: ${run.stderr}`);
  return Number(process.hrtime.bigint() - started) / 1e9;
}

// Every process this one started, however deep, but not itself: the
// browser and its helpers.
function browserProcesses() {
  const children = new Map();
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${entry}/stat`, 'utf8');
      const parent = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (!children.has(parent)) children.set(parent, []);
      children.get(parent).push(Number(entry));
    } catch {
      // Gone meanwhile.
    }
  }
  const all = [process.pid];
  for (let i = 0; i < all.length; i++) all.push(...(children.get(all[i]) || []));
  return all.slice(1);
}

function sumOver(read) {
  let sum = 0;
  for (const pid of browserProcesses()) {
    try {
      sum += read(pid);
    } catch {
      // Gone meanwhile.
    }
  }
  return sum;
}

const pssBytes = () => sumOver((pid) =>
  1024 * Number(/^Pss:\s+(\d+)/m.exec(fs.readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8'))[1]));
const cpuTicks = () => sumOver((pid) => {
  const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
  const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
  return Number(fields[11]) + Number(fields[12]);
});

// The memory once it holds still: a page just loaded or just done goes on
// allocating for a few seconds.
async function settledPss() {
  let last = pssBytes();
  for (let tries = 0; tries < 40; tries++) {
    await new Promise((resolve) => setTimeout(resolve, 500));
    const now = pssBytes();
    if (Math.abs(now - last) < MIB) return now;
    last = now;
  }
  return last;
}

// Gives a page the files and returns the seconds from its change event to
// the saved file being whole on disk, and the page itself.
async function timed(browser, url, paths, { empty = false } = {}) {
  const page = await browser.newPage({ locale: 'es-ES', acceptDownloads: true });
  await page.goto(url);
  const emptyPss = empty ? await settledPss() : 0;
  await page.evaluate(() => {
    window.benchGiven = 0;
    document.getElementById('files').addEventListener('change', () => {
      window.benchGiven = performance.timeOrigin + performance.now();
    }, { capture: true, once: true });
  });
  const saving = page.waitForEvent('download', { timeout: 900000 });
  await page.setInputFiles('#files', paths);
  if (url === pageUrl) {
    await page.waitForFunction((count) => document.getElementById('summary').textContent !== '' &&
      document.querySelector('#results [role="option"]')?.getAttribute('aria-setsize') === String(count),
    paths.length, { polling: 10, timeout: 900000 });
    await page.click('#zip');
  }
  const saved = await saving;
  await saved.path();
  const seconds = (Date.now() - await page.evaluate(() => window.benchGiven)) / 1000;
  return { page, seconds, emptyPss };
}

async function idle(page) {
  await page.evaluate(() => window.scrollTo(0, 0));
  await page.locator('#results [role="option"]').first().click();
  const flashing = await page.evaluate(() => document.getElementById('flash').checked);
  const before = cpuTicks();
  const started = Date.now();
  await new Promise((resolve) => setTimeout(resolve, 10000));
  const cpu = (cpuTicks() - before) / CLOCK_TICKS / ((Date.now() - started) / 1000);
  const gap = await page.evaluate(() => new Promise((resolve) => {
    let last = performance.now();
    let longest = 0;
    const until = last + 5000;
    const frame = (now) => {
      longest = Math.max(longest, now - last);
      last = now;
      if (now < until) requestAnimationFrame(frame);
      else resolve(longest);
    };
    requestAnimationFrame(frame);
  }));
  return { flashing, cpu, gap };
}

const work = fs.mkdtempSync(path.join(os.tmpdir(), 'velmora-page-bench-'));
try {
  const thousand = writeScreens(path.join(work, 'mil'), 1000);
  const tenThousand = writeScreens(path.join(work, 'diez-mil'), 10000);
  const floorFile = path.join(work, 'floor.html');
  fs.writeFileSync(floorFile, FLOOR_PAGE);
  const floorUrl = pathToFileURL(floorFile).href;
  const consoleTime = consoleSeconds(path.join(work, 'mil'));

  const browser = await chromium.launch({
    executablePath: process.env.VELMORA_CHROMIUM || '/usr/bin/chromium',
    env: { ...process.env, LANG: 'C.UTF-8' },
    args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync'],
  });
  try {
    const best = { floor1k: Infinity, page1k: Infinity, floor10k: Infinity, page10k: Infinity };
    let quiet = null;
    for (let round = 0; round < 2; round++) {
      for (const [key, url, paths] of [['floor1k', floorUrl, thousand], ['page1k', pageUrl, thousand],
        ['floor10k', floorUrl, tenThousand], ['page10k', pageUrl, tenThousand]]) {
        const { page, seconds } = await timed(browser, url, paths);
        best[key] = Math.min(best[key], seconds);
        if (key === 'page1k' && round === 0) quiet = await idle(page);
        await page.close();
      }
    }
    // Memory last, on its own: the empty page, then 10,000 screens and their ZIP.
    const large = await timed(browser, pageUrl, tenThousand, { empty: true });
    const added = pssBytes() - large.emptyPss;
    const addedSettled = (await settledPss()) - large.emptyPss;
    await large.page.close();

    const row = (what, value, limit = '') => console.log(`${what.padEnd(62)} ${value.padStart(11)}   ${limit}`);
    const mb = (bytes) => `${(bytes / 1e6).toFixed(0)} MB`;
    console.log(`velmora.html: ${fs.statSync(path.join(build, 'velmora.html')).size} bytes; ` +
      `${os.cpus().length} cores; load average ${os.loadavg()[0].toFixed(2)}`);
    row('console tool, 1,000 screens (find | xargs -0 -n1 -P2)', `${consoleTime.toFixed(2)} s`);
    row('floor, 1,000 screens: read them, save 6.98 MB', `${best.floor1k.toFixed(2)} s`);
    row('page, 1,000 screens: convert them, save their ZIP', `${best.page1k.toFixed(2)} s`);
    row('page / floor, 1,000 screens', `${(best.page1k / best.floor1k).toFixed(2)}x`,
      `at most 2x (before: ${BEFORE.thousand}x)`);
    row('floor, 10,000 screens: read them, save 69.8 MB', `${best.floor10k.toFixed(2)} s`);
    row('page, 10,000 screens: convert them, save their ZIP', `${best.page10k.toFixed(2)} s`);
    row('page / floor, 10,000 screens', `${(best.page10k / best.floor10k).toFixed(2)}x`,
      `at most 2x (before: ${BEFORE.tenThousand}x)`);
    row('memory added by 10,000 screens and their ZIP, when saved', mb(added),
      `at most 300 MB (before: ${BEFORE.memory})`);
    row('memory added by 10,000 screens and their ZIP, settled', mb(addedSettled), 'at most 300 MB');
    row('page / console tool, 1,000 screens', `${(best.page1k / consoleTime).toFixed(2)}x`);
    row(`idle, 1,000 screens, FLASH ${quiet.flashing ? 'on' : 'off'}: CPU, share of one core`,
      `${(100 * quiet.cpu).toFixed(2)} %`, 'under 5 %');
    row('idle: longest gap between frames', `${quiet.gap.toFixed(1)} ms`, 'at most 100 ms');
  } finally {
    await browser.close();
  }
} finally {
  fs.rmSync(work, { recursive: true, force: true });
}
