// SPDX-License-Identifier: MIT
// Every device pixel of the large preview against the Spectrum's display
// of the screen on its tape, in both FLASH phases, at the page's scale;
// only the grid's cells in or near view are in the document, and FLASH
// redraws only the large preview.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { test } from 'node:test';

import {
  CELLS, PAGE_URL, SAMPLE, browserAndFiles, consoleConversion, converted, readCanvas, select,
} from './browser.mjs';
import {
  DISPLAY_HEIGHT, DISPLAY_WIDTH, allFlashScreen, differences, randomBytes, spectrumDisplay,
} from './screens.mjs';

const TAPE_SCREEN_AT = 71;
const SCREEN_BYTES = 6912;

const files = [
  { name: 'carta.scr', bytes: fs.readFileSync(SAMPLE) },
  { name: 'aleatoria.scr', bytes: randomBytes(6912, 21) },
  { name: 'todo flash.scr', bytes: allFlashScreen(22) },
  { name: 'corta.scr', bytes: randomBytes(2500, 23) },
  { name: 'solo bitmap.scr', bytes: randomBytes(6144, 24) },
];
// The screens as the console tool puts them on tape: a short one completed.
const screens = files.map(({ name, bytes }) =>
  consoleConversion(name, bytes).tape.subarray(TAPE_SCREEN_AT, TAPE_SCREEN_AT + SCREEN_BYTES));
const flashes = (screen) => screen.subarray(6144).some((attribute) => attribute & 0x80);

// Many screens, for the tests of what is off screen: every third flashes.
const many = Array.from({ length: 300 }, (_, index) => ({
  name: `pantalla ${index}.scr`,
  bytes: index % 3 === 0 ? allFlashScreen(100 + index) : randomBytes(6144, 100 + index),
}));

const shared = browserAndFiles([...files, ...many]);
const firstPaths = () => shared.paths.slice(0, files.length);

// A page whose clock stands still until the test moves it: frames come
// only as it does. Once the files are converted, the clock stands at the
// start of FLASH's first phase.
async function openPage(options, paths = firstPaths()) {
  const page = await shared.newPage(options);
  await page.clock.install({ time: 0 });
  await page.clock.pauseAt(1000);
  await page.goto(PAGE_URL);
  await page.setInputFiles('#files', paths);
  const done = converted(page, paths.length);
  let finished = false;
  done.then(() => { finished = true; }, () => { finished = true; });
  while (!finished) await page.clock.runFor(20);
  await done;
  const now = await page.evaluate(() => performance.now());
  await page.clock.runFor(640 - (now % 640));
  return page;
}

// The large preview of the file at index, once it holds its picture.
async function largeCanvas(page, index) {
  await select(page, index);
  const canvas = page.locator('#detail canvas.large');
  await page.waitForFunction(() => document.querySelector('#detail canvas.large')?.dataset.phase !== undefined);
  return readCanvas(canvas);
}

// Checks every preview in one FLASH phase; returns the scale in use.
async function checkPreviews(page, phase) {
  let scale = 0;
  for (const [index, screen] of screens.entries()) {
    const what = `${files[index].name}, phase ${phase}`;
    const canvas = await largeCanvas(page, index);
    // A screen without FLASH cells looks the same in both phases and is drawn once.
    const shown = flashes(screen) ? phase : 0;
    assert.equal(canvas.phase, String(shown), what);
    scale = canvas.width / DISPLAY_WIDTH;
    assert.ok(Number.isInteger(scale) && scale >= 1, `${what}: scale ${scale}`);
    assert.equal(canvas.height, DISPLAY_HEIGHT * scale, what);
    // One canvas pixel to one device pixel, so the browser does no
    // resampling; layout keeps sizes to 1/64 of a CSS pixel.
    const slack = canvas.ratio / 64;
    assert.ok(Math.abs(canvas.shownWidth * canvas.ratio - canvas.width) <= slack, what);
    assert.ok(Math.abs(canvas.shownHeight * canvas.ratio - canvas.height) <= slack, what);
    assert.equal(differences(spectrumDisplay(screen, shown === 1), canvas, scale), '', what);
  }
  return scale;
}

const PHONE = { viewport: { width: 360, height: 740 }, deviceScaleFactor: 3, isMobile: true, hasTouch: true };

test('previews show the screens in both FLASH phases, swapping every 0.32 s', async () => {
  const page = await openPage({ viewport: { width: 1280, height: 900 } });
  assert.equal(await checkPreviews(page, 0), 1);
  await page.clock.runFor(319);
  await checkPreviews(page, 0);
  await page.clock.runFor(1);
  await checkPreviews(page, 1);
  await page.clock.runFor(319);
  await checkPreviews(page, 1);
  await page.clock.runFor(1);
  await checkPreviews(page, 0);

  // Stopped, the previews show ink and paper as stored, and stay so.
  await page.clock.runFor(320);
  await page.uncheck('#flash');
  await checkPreviews(page, 0);
  await page.clock.runFor(1000);
  await checkPreviews(page, 0);
  await page.close();
});

test('previews keep whole-number scales on a phone, turned sideways and when the window narrows', async () => {
  const page = await openPage(PHONE);
  assert.equal(await checkPreviews(page, 0), 3);
  await page.clock.runFor(320);
  await checkPreviews(page, 1);

  // Sideways the whole preview fits the window's height, still at a whole-number scale.
  await page.setViewportSize({ width: 740, height: 360 });
  await page.clock.runFor(320);
  const scale = await checkPreviews(page, 0);
  const box = await page.locator('#detail canvas.large').boundingBox();
  assert.ok(box.height <= 360 && box.width <= 740, JSON.stringify(box));
  assert.ok(await page.evaluate(() => document.documentElement.scrollWidth <= window.innerWidth),
    'the page scrolls sideways');

  // The page's own resize handler runs first, so this one waits for it.
  await page.setViewportSize({ width: 360, height: 740 });
  await page.evaluate(() => {
    window.resized = new Promise((resolve) => window.addEventListener('resize', resolve, { once: true }));
  });
  await page.setViewportSize({ width: 300, height: 740 });
  await page.evaluate(() => window.resized);
  await page.clock.runFor(320);
  assert.equal(await checkPreviews(page, 1), 2);
  assert.ok(scale >= 2);
  await page.close();
});

test('only the grid\'s cells in or near view are in the document, and FLASH redraws only the large preview', async () => {
  const page = await openPage({ viewport: { width: 1280, height: 900 } }, shared.paths.slice(files.length));
  const cellsHeld = () => page.$$eval(CELLS, (cells) => cells.map((cell) => Number(cell.getAttribute('aria-posinset'))));
  const top = await cellsHeld();
  assert.ok(top.length > 10 && top.length <= 100 && top.includes(1), `cells at the top: ${top.length}`);

  // Every phase change of any canvas, while FLASH runs for a while: the
  // first file flashes.
  await select(page, 0);
  await page.evaluate(() => {
    window.redrawn = [];
    new MutationObserver((changes) => {
      for (const { target } of changes) window.redrawn.push(target.className);
    }).observe(document.body, { subtree: true, attributeFilter: ['data-phase'] });
  });
  await page.clock.runFor(320 * 4);
  assert.deepEqual(await page.evaluate(() => window.redrawn), ['large', 'large', 'large', 'large']);

  // At the end of the list, the first cells are gone and the last ones
  // there, each with its small picture; the large preview is the last
  // file's, drawn as it should be.
  await page.keyboard.press('End');
  await page.clock.runFor(100);
  const bottom = await cellsHeld();
  assert.ok(bottom.includes(many.length) && !bottom.includes(1) && bottom.length <= 100, `cells at the end: ${bottom}`);
  await page.waitForFunction(() => Array.from(document.querySelectorAll('#results [role="option"]'))
    .every((cell) => cell.querySelector('canvas').width > 0));
  const last = many.length - 1;
  const canvas = await largeCanvas(page, last);
  const screen = consoleConversion(many[last].name, many[last].bytes).tape.subarray(TAPE_SCREEN_AT, TAPE_SCREEN_AT + SCREEN_BYTES);
  assert.equal(differences(spectrumDisplay(screen, canvas.phase === '1'), canvas, canvas.width / DISPLAY_WIDTH), '');
  await page.close();
});

test('FLASH starts off when the system asks for reduced motion, and can be turned on', async () => {
  const page = await openPage({ reducedMotion: 'reduce', viewport: { width: 1280, height: 900 } });
  assert.equal(await page.isChecked('#flash'), false);
  await page.clock.runFor(320 * 4);
  await checkPreviews(page, 0);
  await page.check('#flash');
  await page.clock.runFor(320);
  await checkPreviews(page, 1);
  await page.close();
});
