// SPDX-License-Identifier: MIT
// The browser page with whole collections, against the console tool on the
// same screens, all in one run on this machine. Prints figures and ratios
// only: a shared machine's timings make no pass or fail.
//
//   1,000 screens chosen at once, until every tape is ready, against
//     find | xargs -0 -n1 -P2 velmora on the same files;
//   10,000 screens, against the page's own time for 1,000;
//   memory: the proportional set size of all the browser's processes,
//     less that of the empty page, with 1,000 and with 10,000 screens,
//     when the last tape is ready and once it holds still;
//   idle with 1,000 screens and FLASH on: CPU over 10 s (share of one core)
//     and the longest gap between frames over 5 s;
//   a phone-sized view with 1,000 screens turned sideways: how long until
//     the page answers again;
//   Play with 1,000 screens: how long until the sound starts, the memory
//     it takes while it plays, and what is left once it is stopped (the
//     browser keeps the process of its audio service, some 28 MiB);
//   200 screenshots (PNG, twice the size, in a border) against 200 screens.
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

import { drawScreen, png } from '../web/tests/pictures.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const build = path.resolve(process.argv[2] || path.join(here, '..', 'build'));
const velmora = path.join(build, 'velmora');
const pageUrl = pathToFileURL(path.join(build, 'velmora.html')).href;
const { chromium } = createRequire(path.join(here, '..', 'web', 'package.json'))('playwright-core');

const CLOCK_TICKS = Number(execFileSync('getconf', ['CLK_TCK']).toString());
const MIB = 1024 * 1024;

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
  const paths = [];
  for (let i = 0; i < count; i++) {
    const file = path.join(folder, `pantalla-${String(i).padStart(5, '0')}.scr`);
    fs.writeFileSync(file, screen(i));
    paths.push(file);
  }
  return paths;
}

// The same screens as an emulator's screenshots.
function writePictures(folder, count) {
  fs.mkdirSync(folder);
  return Array.from({ length: count }, (_, i) => {
    const file = path.join(folder, `captura-${String(i).padStart(5, '0')}.png`);
    fs.writeFileSync(file, png(drawScreen(screen(i), { scale: 2, border: [32, 24] })));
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
// browser and its helpers, once the console tool's runs are over.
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

async function launch() {
  return chromium.launch({
    executablePath: process.env.VELMORA_CHROMIUM || '/usr/bin/chromium',
    env: { ...process.env, LANG: 'C.UTF-8' },
    args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync'],
  });
}

// Chooses the files and waits until the page has dealt with every one.
// Two times: from the call that chooses them, and from the moment the
// page is given them (its input's change event), which leaves out what
// the automation and the browser spend on handing over the paths.
// Also the time per file over the first and the last tenth of them, from
// the moments the page's count moves.
async function convertAll(page, paths) {
  await page.evaluate(() => {
    window.benchGiven = null;
    window.benchCounts = [];
    document.getElementById('files').addEventListener('change', () => {
      window.benchGiven = performance.now();
    }, { capture: true, once: true });
    const progress = document.getElementById('progress');
    new MutationObserver(() => {
      const done = /^\D*([\d\s\u00a0,]+)\D/.exec(progress.textContent);
      if (done) window.benchCounts.push([Number(done[1].replace(/\D/g, '')), performance.now()]);
    }).observe(progress, { childList: true, characterData: true, subtree: true });
  });
  const started = Date.now();
  await page.setInputFiles('#files', paths);
  const given = await page.waitForFunction((count) => {
    const done = document.querySelectorAll('#results [role="listitem"]').length === count &&
      document.getElementById('summary').textContent !== '';
    return done && performance.now() - window.benchGiven;
  }, paths.length, { polling: 20, timeout: 600000 });
  const counts = await page.evaluate(() => window.benchCounts);
  const tenth = paths.length / 10;
  const msPerFile = (from, to) => {
    const first = counts.find(([done]) => done >= from);
    const last = counts.find(([done]) => done >= to) || counts.at(-1);
    // A few hundred files show too few counts to tell.
    return first && last[0] > first[0] ? (last[1] - first[1]) / (last[0] - first[0]) : NaN;
  };
  return {
    seconds: (Date.now() - started) / 1000,
    fromGiven: (await given.jsonValue()) / 1000,
    firstTenth: msPerFile(0, tenth),
    lastTenth: msPerFile(paths.length - tenth, paths.length),
  };
}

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

// Time and memory for a collection, past the empty page's memory: right
// when the last tape is ready, and once the memory holds still.
async function collection(browser, paths) {
  const page = await browser.newPage({ locale: 'es-ES' });
  await page.goto(pageUrl);
  const empty = await settledPss();
  const times = await convertAll(page, paths);
  const done = pssBytes() - empty;
  return { page, ...times, done, settled: (await settledPss()) - empty };
}

async function idle(page) {
  await page.evaluate(() => window.scrollTo(0, 0));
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

// Plays the first tape of a collection until its time left shows, then
// stops it: the time to start, and the memory past what it was before,
// while it plays and once stopped.
async function playing(page) {
  await page.evaluate(() => window.scrollTo(0, 0));
  const before = await settledPss();
  const first = page.locator('#results [role="listitem"]').first();
  const started = Date.now();
  await first.locator('[data-action="play"]').click();
  await first.locator('.left').filter({ hasText: /\d:\d\d/ }).waitFor();
  const seconds = (Date.now() - started) / 1000;
  const during = pssBytes() - before;
  await first.locator('[data-action="stop"]').click();
  return { seconds, during, after: (await settledPss()) - before };
}

async function rotation(browser, paths) {
  const context = await browser.newContext({
    locale: 'es-ES', viewport: { width: 360, height: 740 }, deviceScaleFactor: 3, isMobile: true, hasTouch: true,
  });
  const page = await context.newPage();
  await page.goto(pageUrl);
  await convertAll(page, paths);
  await page.evaluate(() => document.querySelectorAll('#results [role="listitem"]')[499].scrollIntoView());
  const started = Date.now();
  await page.setViewportSize({ width: 740, height: 360 });
  // Answering means running a task after the next frame.
  await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve))));
  const seconds = (Date.now() - started) / 1000;
  await context.close();
  return seconds;
}

const work = fs.mkdtempSync(path.join(os.tmpdir(), 'velmora-page-bench-'));
try {
  const thousand = writeScreens(path.join(work, 'mil'), 1000);
  const tenThousand = writeScreens(path.join(work, 'diez-mil'), 10000);
  const pictures = writePictures(path.join(work, 'capturas'), 200);
  const consoleTime = consoleSeconds(path.join(work, 'mil'));

  const browser = await launch();
  try {
    const small = await collection(browser, thousand);
    const quiet = await idle(small.page);
    const sound = await playing(small.page);
    await small.page.close();
    const screens = await collection(browser, thousand.slice(0, pictures.length));
    await screens.page.close();
    const shots = await collection(browser, pictures);
    await shots.page.close();
    const turned = await rotation(browser, thousand);
    const large = await collection(browser, tenThousand);
    await large.page.close();

    const row = (what, value, limit = '') => console.log(`${what.padEnd(60)} ${value.padStart(10)}   ${limit}`);
    const mib = (bytes) => `${(bytes / MIB).toFixed(1)} MiB`;
    console.log(`velmora.html: ${fs.statSync(path.join(build, 'velmora.html')).size} bytes; ` +
      `${os.cpus().length} cores; load average ${os.loadavg()[0].toFixed(2)}`);
    row('console tool, 1,000 screens (find | xargs -0 -n1 -P2)', `${consoleTime.toFixed(2)} s`);
    row('page, 1,000 screens, from choosing them', `${small.seconds.toFixed(2)} s`);
    row('page, 1,000 screens, from the page being given them', `${small.fromGiven.toFixed(2)} s`);
    row('page / console tool, from choosing', (small.seconds / consoleTime).toFixed(3), 'at most 0.5');
    row('page / console tool, from the page being given them', (small.fromGiven / consoleTime).toFixed(3), 'at most 0.5');
    row('page, 10,000 screens, from choosing them', `${large.seconds.toFixed(2)} s`);
    row('page 10,000 / page 1,000, from choosing', (large.seconds / small.seconds).toFixed(2), 'at most 12');
    row('page, 10,000 screens, time per file: first tenth, last tenth',
      `${large.firstTenth.toFixed(2)}, ${large.lastTenth.toFixed(2)} ms`);
    row('memory added by 1,000 screens, when done', mib(small.done), 'under 100 MB');
    row('memory added by 1,000 screens, settled', mib(small.settled), 'under 100 MB');
    row('memory added by 10,000 screens, when done', mib(large.done), 'under 600 MB');
    row('memory added by 10,000 screens, settled', mib(large.settled), 'under 600 MB');
    row(`idle, 1,000 screens, FLASH ${quiet.flashing ? 'on' : 'off'}: CPU, share of one core`,
      `${(100 * quiet.cpu).toFixed(2)} %`, 'under 5 %');
    row('idle: longest gap between frames', `${quiet.gap.toFixed(1)} ms`, 'at most 100 ms');
    row('phone turned sideways with 1,000 screens: answers after', `${turned.toFixed(3)} s`, 'within 1 s');
    row('Play with 1,000 screens: sound starts after', `${sound.seconds.toFixed(3)} s`, 'within 1 s');
    row('memory added while it plays', mib(sound.during));
    row('memory added once stopped, settled', mib(sound.after));
    row('page, 200 screenshots (PNG, 640x480), from choosing them', `${shots.seconds.toFixed(2)} s`);
    row('page, 200 screenshots / 200 screens, from choosing', (shots.seconds / screens.seconds).toFixed(2));
  } finally {
    await browser.close();
  }
} finally {
  fs.rmSync(work, { recursive: true, force: true });
}
