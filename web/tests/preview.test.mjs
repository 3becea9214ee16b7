// SPDX-License-Identifier: MIT
// Every device pixel of each preview against the Spectrum's display of
// the screen on its tape, in both FLASH phases, at the page's scale; and
// only the previews on or near the screen hold a picture or are redrawn.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { test } from 'node:test';

import {
  ITEMS, PAGE_URL, SAMPLE, browserAndFiles, consoleConversion, readCanvas, shownResults,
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
const many = Array.from({ length: 30 }, (_, index) => ({
  name: `pantalla ${index}.scr`,
  bytes: index % 3 === 0 ? allFlashScreen(100 + index) : randomBytes(6144, 100 + index),
}));

const shared = browserAndFiles([...files, ...many]);
const firstPaths = () => shared.paths.slice(0, files.length);

// A page whose clock stands still until the test moves it.
async function openPage(options, paths = firstPaths()) {
  const page = await shared.newPage(options);
  await page.clock.install({ time: 0 });
  await page.clock.pauseAt(1000);
  await page.goto(PAGE_URL);
  await page.setInputFiles('#files', paths);
  await shownResults(page, paths.length);
  return page;
}

// Brings a preview near, waits until it holds its picture, and reads it.
async function nearCanvas(page, index) {
  const canvas = page.locator(`${ITEMS} canvas`).nth(index);
  await canvas.scrollIntoViewIfNeeded();
  await page.waitForFunction((element) => element.width > 0 && element.dataset.phase !== undefined,
    await canvas.elementHandle());
  return readCanvas(canvas);
}

// Checks every preview in one FLASH phase; returns the scale in use.
async function checkPreviews(page, phase) {
  assert.equal(await page.locator(`${ITEMS} canvas`).count(), files.length);
  let scale = 0;
  for (const [index, screen] of screens.entries()) {
    const what = `${files[index].name}, phase ${phase}`;
    const canvas = await nearCanvas(page, index);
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
  assert.equal(await checkPreviews(page, 0), 2);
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
  for (let index = 0; index < files.length; index++) {
    const box = await page.locator(`${ITEMS} canvas`).nth(index).boundingBox();
    assert.ok(box.height <= 360 && box.width <= 740, `${files[index].name}: ${JSON.stringify(box)}`);
  }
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

test('only previews on or near the screen hold a picture, and FLASH redraws only those', async () => {
  const page = await openPage({ viewport: { width: 1280, height: 900 } }, shared.paths.slice(files.length));
  const held = () => page.$$eval(`${ITEMS} canvas`, (canvases) =>
    canvases.map((canvas, index) => (canvas.width > 0 ? index : -1)).filter((index) => index >= 0));
  const top = await held();
  assert.ok(top.length > 0 && top.length <= 4 && top[0] === 0, `held at the top: ${top}`);

  // Every phase change of any preview, while FLASH runs for a while.
  await page.evaluate(() => {
    window.redrawn = [];
    const canvases = Array.from(document.querySelectorAll('#results canvas'));
    new MutationObserver((changes) => {
      for (const { target } of changes) window.redrawn.push(canvases.indexOf(target));
    }).observe(document.getElementById('results'), { subtree: true, attributeFilter: ['data-phase'] });
  });
  await page.clock.runFor(320 * 4);
  const redrawn = await page.evaluate(() => window.redrawn);
  const flashingNear = top.filter((index) => index % 3 === 0);
  assert.deepEqual([...new Set(redrawn)].sort((a, b) => a - b), flashingNear);
  assert.equal(redrawn.length, 4 * flashingNear.length);

  // At the end of the list, the first previews are let go and the last drawn as they should be.
  const last = many.length - 1;
  const canvas = await nearCanvas(page, last);
  const screen = consoleConversion(many[last].name, many[last].bytes).tape.subarray(TAPE_SCREEN_AT, TAPE_SCREEN_AT + SCREEN_BYTES);
  assert.equal(differences(spectrumDisplay(screen, canvas.phase === '1'), canvas, canvas.width / DISPLAY_WIDTH), '');
  const bottom = await held();
  assert.ok(bottom.includes(last) && !bottom.includes(0) && bottom.length <= 4, `held at the end: ${bottom}`);
  await page.close();
});

test('FLASH starts off when the system asks for reduced motion, and can be turned on', async () => {
  const page = await openPage({ reducedMotion: 'reduce', viewport: { width: 1280, height: 900 } });
  assert.equal(await page.isChecked('#flash'), false);
  await page.clock.runFor(320 * 3);
  await checkPreviews(page, 0);
  await page.check('#flash');
  await page.clock.runFor(320);
  await checkPreviews(page, 1);
  await page.close();
});
