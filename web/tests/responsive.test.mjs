// SPDX-License-Identifier: MIT
// Thousands of screens at once keep the page usable: while 2,000 screens
// convert, the page's main thread never works more than 100 ms of
// processor time without a frame, and a click is answered within 100 ms;
// with the processor slowed six times, as on a phone, "download all" and
// "clear" answer within 500 ms; and with 2,000 screens the page stays
// within 100 window heights and 100 tab stops. The frames are measured in
// the processor time of the page's own thread, from the browser's trace,
// so that another process taking the processor can't fail them; the
// browser's wall-clock measures (long animation frames, the time from an
// input to its frame) are checked too where the machine is not busier
// than its cores.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { test } from 'node:test';

import { PAGE_URL, browserAndFiles, converted, download } from './browser.mjs';
import { randomBytes } from './screens.mjs';

const shared = browserAndFiles();
const COUNT = 2000;
const WINDOW = { width: 1280, height: 800 };

let paths = null;
function screens() {
  if (!paths) {
    const folder = path.join(shared.folder, 'dos mil');
    fs.mkdirSync(folder);
    paths = Array.from({ length: COUNT }, (_, index) => {
      const file = path.join(folder, `pantalla ${String(index).padStart(4, '0')}.scr`);
      fs.writeFileSync(file, randomBytes(index % 40 === 3 ? 4000 : 6912, index));
      return file;
    });
  }
  return paths;
}

// Watches, from before the files are given: every long animation frame
// from the moment the page is given the files (the browser's own work of
// making thousands of files for the input, which a frame may hold before
// that, is not the page's), each input's time to its next frame, and each
// count the progress shows.
async function watchPage(page) {
  await page.evaluate(() => {
    window.seen = { given: Infinity, frames: [], inputs: [], counts: [] };
    document.addEventListener('change', () => {
      window.seen.given = Math.min(window.seen.given, performance.now());
    }, { capture: true });
    new PerformanceObserver((list) => {
      for (const entry of list.getEntries()) {
        const end = entry.startTime + entry.duration;
        if (end > window.seen.given) window.seen.frames.push(end - Math.max(entry.startTime, window.seen.given));
      }
    }).observe({ type: 'long-animation-frame' });
    new PerformanceObserver((list) => {
      for (const entry of list.getEntries()) {
        window.seen.inputs.push({ name: entry.name, start: entry.startTime, duration: entry.duration });
      }
    }).observe({ type: 'event', buffered: true, durationThreshold: 16 });
    const progress = document.getElementById('progress');
    new MutationObserver(() => {
      const match = /^Convirtiendo: ([\d\s\u00a0]+) de/.exec(progress.textContent);
      if (match) window.seen.counts.push(Number(match[1].replace(/\D/g, '')));
    }).observe(progress, { childList: true, characterData: true, subtree: true });
  });
}

// Clicks while the files still convert, and returns how long the page
// took to answer that click: from the input to the frame that shows it.
async function clickMidRun(page, locator) {
  await page.waitForFunction(() => /^Convirtiendo: [1-9]/.test(document.getElementById('progress').textContent));
  const before = await page.evaluate(() => performance.now());
  await locator.click();
  const [running, inputs] = await page.evaluate(async () => {
    // The entries come once the frame after the click is shown.
    await new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 100)));
    return [document.getElementById('progress').textContent !== '' || document.getElementById('summary').textContent === '',
      window.seen.inputs];
  });
  const answered = inputs.filter(({ start }) => start >= before - 1);
  return { running, answeredMs: Math.max(0, ...answered.map(({ duration }) => duration)) };
}

// The elements the Tab key stops at, from the first one on the page to
// the last.
async function tabStops(page) {
  await page.evaluate(() => {
    window.scrollTo(0, 0);
    document.getElementById('language').focus();
  });
  const stops = ['language'];
  for (let presses = 0; presses < 300; presses++) {
    await page.keyboard.press('Tab');
    const key = await page.evaluate(() => {
      const active = document.activeElement;
      if (!active || active === document.body) return null;
      active.dataset.stop ||= `${active.id || active.dataset.action || active.getAttribute('role') || active.textContent}`;
      return active.dataset.stop;
    });
    if (key === null || stops.includes(key)) break;
    stops.push(key);
  }
  return stops;
}

// Records the browser's trace of the page; the function returned ends it
// and tells, of the page's main thread from the moment it is given the
// files: the most processor time its tasks took between two frames, and
// that of the stretch between frames in which a click came and was handled.
async function traceMainThread(page) {
  const cdp = await page.context().newCDPSession(page);
  const events = [];
  cdp.on('Tracing.dataCollected', ({ value }) => events.push(...value));
  await cdp.send('Tracing.start', {
    categories: 'toplevel,devtools.timeline,disabled-by-default-devtools.timeline.frame', transferMode: 'ReportEvents',
  });
  return async () => {
    const complete = new Promise((resolve) => cdp.once('Tracing.tracingComplete', resolve));
    await cdp.send('Tracing.end');
    await complete;
    const dispatched = (type) => events.filter((event) => event.name === 'EventDispatch' && event.args.data?.type === type);
    const [change] = dispatched('change');
    const mine = (event) => event.pid === change.pid && event.tid === change.tid;
    // The task that gave the files (the browser making thousands of them for
    // the input) is not the page's: its tasks count from the next one on.
    const tasks = events.filter((event) => mine(event) && event.name === 'ThreadControllerImpl::RunTask' &&
      event.ph === 'X' && event.ts > change.ts);
    const frames = events.filter((event) => mine(event) && event.name === 'BeginMainThreadFrame' && event.ts > change.ts)
      .map((event) => event.ts).sort((a, b) => a - b);
    // Processor time in microseconds, where the trace has it.
    const work = (from, to) => tasks.filter((task) => task.ts >= from && task.ts < to)
      .reduce((sum, task) => sum + (task.tdur ?? task.dur), 0) / 1000;
    let longest = work(change.ts, frames[0]);
    for (let i = 1; i < frames.length; i++) longest = Math.max(longest, work(frames[i - 1], frames[i]));
    const [click] = dispatched('click').filter(mine);
    const before = frames.filter((ts) => ts <= click.ts).at(-1) ?? change.ts;
    const after = frames.find((ts) => ts > click.ts);
    return { longest, click: work(before, after), frames: frames.length };
  };
}

const quiet = () => os.loadavg()[0] <= os.cpus().length;

test('2,000 screens: no frame held over 100 ms, progress per file, a click answered within 100 ms, ' +
  'at most 100 window heights and 100 tab stops', async (t) => {
  const page = await shared.newPage({ viewport: WINDOW });
  await page.goto(PAGE_URL);
  await watchPage(page);
  const traced = await traceMainThread(page);
  await page.setInputFiles('#files', screens());
  const click = await clickMidRun(page, page.locator('#filters input[value="noted"]'));
  await converted(page, COUNT / 40);
  await page.locator('#filters input[value="all"]').check();
  await converted(page, COUNT);
  const thread = await traced();
  const { frames, counts } = await page.evaluate(() => window.seen);
  const longest = Math.max(0, ...frames);

  t.diagnostic(`main thread, processor time: at most ${thread.longest.toFixed(1)} ms between two of ` +
    `${thread.frames} frames; ${thread.click.toFixed(1)} ms where the click came`);
  t.diagnostic(`wall clock, load average ${os.loadavg()[0].toFixed(1)}: longest frame ${longest.toFixed(0)} ms ` +
    `(${frames.length} over 50 ms); click answered in ${click.answeredMs} ms; ${counts.length} counts shown`);
  assert.ok(click.running, 'the click came after the conversion had ended');
  assert.ok(thread.longest <= 100, `${thread.longest} ms of work between two frames`);
  assert.ok(thread.click <= 100, `${thread.click} ms of work where the click came`);
  if (quiet()) {
    assert.ok(click.answeredMs <= 100, `the click was answered in ${click.answeredMs} ms`);
    assert.ok(longest <= 100, `frames of ${frames.filter((ms) => ms > 100).map(Math.round)} ms`);
  } else t.diagnostic('the machine is busier than its cores: the wall-clock figures are not checked');
  // The count moves on with the files, many times over, never back.
  assert.ok(new Set(counts).size >= 10, `counts: ${counts}`);
  assert.deepEqual(counts, [...counts].sort((a, b) => a - b));

  const heights = await page.evaluate(() => document.documentElement.scrollHeight / innerHeight);
  const stops = await tabStops(page);
  t.diagnostic(`page ${heights.toFixed(1)} window heights, ${stops.length} tab stops: ${stops.join(', ')}`);
  assert.ok(heights <= 100, `${heights} window heights`);
  assert.ok(stops.length <= 100, `${stops.length} tab stops`);
  // Every control, each file's actions and the grid among them.
  for (const stop of ['choose', 'choose-folder', 'zip', 'clear', 'flash', 'save', 'remove', 'option']) {
    assert.ok(stops.includes(stop), `${stop} is not among the tab stops`);
  }
  // And the last file is there, reached from the keyboard.
  await page.locator('#results [role="option"][tabindex="0"]').focus();
  await page.keyboard.press('End');
  assert.equal(await page.evaluate(() => document.activeElement.querySelector('bdi').textContent), 'pantalla 1999.scr');
  await page.close();
});

test('with the processor six times slower, "download all" and "clear" answer within 500 ms mid-run, ' +
  'and the ZIP says how many tapes it holds', async (t) => {
  const page = await shared.newPage({ viewport: WINDOW });
  const cdp = await page.context().newCDPSession(page);
  await page.goto(PAGE_URL);
  await cdp.send('Emulation.setCPUThrottlingRate', { rate: 6 });
  await watchPage(page);
  await page.setInputFiles('#files', screens());

  await page.waitForFunction(() => /^Convirtiendo: [1-9]/.test(document.getElementById('progress').textContent) &&
    !document.getElementById('zip').disabled);
  const before = await page.evaluate(() => performance.now());
  const [saved] = await Promise.all([download(page, page.locator('#zip')), page.waitForTimeout(0)]);
  const said = await page.evaluate(() => document.getElementById('zip').textContent);
  const inputs = await page.evaluate(async (from) => {
    await new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 100)));
    return window.seen.inputs.filter(({ start }) => start >= from - 1);
  }, before);
  const zipMs = Math.max(0, ...inputs.map(({ duration }) => duration));
  // The name says how many of how many; the ZIP's last record counts them.
  const match = /^cintas \((\d+) de 2000\)\.zip$/.exec(saved.name);
  assert.ok(match, saved.name);
  const held = saved.bytes.readUInt16LE(saved.bytes.length - 12);
  assert.equal(held, Number(match[1]));
  assert.ok(held > 0 && held < COUNT, `${held} tapes`);
  assert.match(said, /^Descargar las [\d\s\u00a0]+ hechas de 2000 \(ZIP\)$/);

  const clear = await clickMidRun(page, page.locator('#clear'));
  t.diagnostic(`six times slower: "download all" answered in ${zipMs} ms, "clear" in ${clear.answeredMs} ms`);
  assert.ok(zipMs <= 500, `"download all" was answered in ${zipMs} ms`);
  assert.ok(clear.answeredMs <= 500, `"clear" was answered in ${clear.answeredMs} ms`);
  assert.equal(await page.locator('#results [role="option"]').count(), 0);
  await page.close();
});
