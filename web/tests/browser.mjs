// SPDX-License-Identifier: MIT
// What the browser tests share: this machine's Chromium, the built page,
// the console tool to compare with, and reading what the page shows.
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before } from 'node:test';
import { pathToFileURL } from 'node:url';
import { chromium } from 'playwright-core';

export const PAGE = process.env.VELMORA_PAGE;
export const PAGE_URL = pathToFileURL(PAGE).href;
export const SAMPLE = process.env.VELMORA_SAMPLE;
const VELMORA = process.env.VELMORA_PATH;

// The page's language follows the browser's; tests ask for one.
export const SPANISH = { locale: 'es-ES' };

// Never a browser of Playwright's own: it would have to be downloaded.
// Chromium takes the file system's encoding from the locale: without a
// UTF-8 one (no LANG at all, as on a new Debian machine) it saves a tape
// named with an "ñ" as "download". So the tests give it one, whatever
// the caller's, and a fixed language.
export function launchChromium(extraArgs = []) {
  return chromium.launch({
    executablePath: process.env.VELMORA_CHROMIUM || '/usr/bin/chromium',
    headless: true,
    env: { ...process.env, LANG: 'C.UTF-8', LC_ALL: 'C.UTF-8', LANGUAGE: 'es' },
    // Playwright adds --headless and a fresh --user-data-dir itself.
    args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--lang=es-ES',
      '--disable-background-networking', '--disable-component-update', '--disable-sync', ...extraArgs],
  });
}

export function scratchFolder() {
  return fs.mkdtempSync(path.join(os.tmpdir(), 'velmora-web-'));
}

// For the tests of one file: Chromium and a scratch folder holding these
// files, made before the first test and gone after the last. The fields
// of what it returns are there once the tests run.
export function browserAndFiles(files = [], extraArgs = []) {
  const shared = {
    browser: null,
    folder: null,
    paths: [],
    // A page in a context of its own, in Spanish unless told otherwise.
    newPage: (options = {}) => shared.browser.newPage({ ...SPANISH, ...options }),
    newContext: (options = {}) => shared.browser.newContext({ ...SPANISH, ...options }),
  };
  before(async () => {
    shared.browser = await launchChromium(extraArgs);
    shared.folder = scratchFolder();
    shared.paths = writeFiles(shared.folder, files);
  });
  after(async () => {
    await shared.browser?.close();
    if (shared.folder) fs.rmSync(shared.folder, { recursive: true, force: true });
  });
  return shared;
}

// Writes the files into one folder; returns their paths in order.
export function writeFiles(folder, files) {
  return files.map(({ name, bytes }) => {
    const file = path.join(folder, name);
    fs.writeFileSync(file, bytes);
    return file;
  });
}

// The console tool run with the source's name alone, in a scratch folder,
// so that it derives the tape's name; the tape is what it left there.
export function consoleConversion(name, bytes) {
  const folder = scratchFolder();
  try {
    fs.writeFileSync(path.join(folder, name), bytes);
    return consoleRun(folder, name);
  } finally {
    fs.rmSync(folder, { recursive: true, force: true });
  }
}

export function consoleRun(folder, source) {
  const before = new Set(fs.readdirSync(folder));
  const run = spawnSync(VELMORA, [source], { cwd: folder });
  const written = fs.readdirSync(folder).filter((entry) => !before.has(entry));
  return {
    status: run.status,
    lines: run.stdout.toString().split('\n'),
    tapeName: written.length === 1 ? written[0] : null,
    tape: written.length === 1 ? fs.readFileSync(path.join(folder, written[0])) : null,
  };
}

// A number as the page writes it in Spanish: in groups of three, apart,
// from five digits on.
export function spanishNumber(value) {
  return value < 10000 ? String(value) : String(value).replace(/\B(?=(\d{3})+$)/g, '\u00a0');
}

export const CELLS = '#results [role="option"]';
export const DETAIL = '#detail';

// Waits until the page has dealt with count files and says so in its
// summary.
export async function converted(page, count) {
  await page.waitForFunction((wanted) => document.getElementById('summary').textContent !== '' &&
    document.querySelector('#results [role="option"]')?.getAttribute('aria-setsize') === String(wanted), count);
}

// Puts the focus on the grid's file at index, from the first one with
// the arrow keys, as a person would.
export async function select(page, index) {
  const first = page.locator(CELLS).first();
  if (!(await page.evaluate(() => document.activeElement?.getAttribute('role') === 'option'))) {
    await page.evaluate(() => window.scrollTo(0, 0));
    await first.click();
  }
  await page.keyboard.press('Home');
  for (let i = 0; i < index; i++) await page.keyboard.press('ArrowRight');
  await page.waitForFunction((position) => document.activeElement?.getAttribute('aria-posinset') === position,
    String(index + 1));
}

// What the page shows for the file in focus.
export function shownDetail(page) {
  return page.$eval('#detail', (detail) => ({
    title: detail.querySelector('h3').textContent,
    notes: Array.from(detail.querySelectorAll('.note, .info'), (note) => note.textContent),
    outcome: Array.from(detail.querySelectorAll('.success, .failure'), (line) => line.textContent),
    download: detail.querySelector('[data-action="save"] bdi')?.textContent ?? null,
  }));
}

// Waits until the page has dealt with count files and says so in its
// summary, then returns what it shows for each, in order.
export async function shownResults(page, count) {
  await converted(page, count);
  const shown = [];
  for (let index = 0; index < count; index++) {
    await select(page, index);
    shown.push(await shownDetail(page));
  }
  return shown;
}

// The button of an action for the file at index: save, play, wav, png, remove.
export async function action(page, index, name) {
  await select(page, index);
  return page.locator(`#detail [data-action="${name}"]`);
}

// Chromium quietly drops a download that follows ten others within about
// a second; no hand clicks that fast, so the tests don't either.
const DOWNLOAD_SPACING_MS = 250;
let lastDownload = 0;

// Clicks a button that saves a file and returns what the browser saved.
export async function download(page, button, click = () => button.click()) {
  const wait = lastDownload + DOWNLOAD_SPACING_MS - Date.now();
  if (wait > 0) await new Promise((resolve) => setTimeout(resolve, wait));
  lastDownload = Date.now();
  const [saved] = await Promise.all([page.waitForEvent('download'), click()]);
  return { name: saved.suggestedFilename(), bytes: fs.readFileSync(await saved.path()) };
}

// Drops files on the page as a file manager would.
export async function dropFiles(page, files) {
  const transfer = await page.evaluateHandle((list) => {
    const data = new DataTransfer();
    for (const { name, base64 } of list) {
      data.items.add(new File([Uint8Array.from(atob(base64), (c) => c.charCodeAt(0))], name));
    }
    return data;
  }, files.map(({ name, bytes }) => ({ name, base64: Buffer.from(bytes).toString('base64') })));
  await page.dispatchEvent('body', 'dragover', { dataTransfer: transfer });
  await page.dispatchEvent('body', 'drop', { dataTransfer: transfer });
}

// A canvas's device pixels and how it sits on the page.
export async function readCanvas(canvas) {
  const seen = await canvas.evaluate((element) => {
    const data = element.getContext('2d').getImageData(0, 0, element.width, element.height).data;
    let text = '';
    for (let i = 0; i < data.length; i += 0x8000) {
      text += String.fromCharCode.apply(null, data.subarray(i, i + 0x8000));
    }
    return {
      phase: element.dataset.phase,
      width: element.width,
      height: element.height,
      shownWidth: element.getBoundingClientRect().width,
      shownHeight: element.getBoundingClientRect().height,
      ratio: window.devicePixelRatio,
      pixels: btoa(text),
    };
  });
  return { ...seen, pixels: Buffer.from(seen.pixels, 'base64') };
}
