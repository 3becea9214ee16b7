// SPDX-License-Identifier: MIT
// Every device pixel of each preview against the Spectrum's display of
// the screen on its tape, in both FLASH phases, at the page's scale.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { test } from 'node:test';

import {
  PAGE_URL, SAMPLE, browserAndFiles, consoleConversion, readCanvas, shownResults,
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

const shared = browserAndFiles(files);

// A page whose clock stands still until the test moves it.
async function openPage(options) {
  const page = await shared.browser.newPage(options);
  await page.clock.install({ time: 0 });
  await page.clock.pauseAt(1000);
  await page.goto(PAGE_URL);
  await page.setInputFiles('#files', shared.paths);
  await shownResults(page, files.length);
  return page;
}

// Checks every preview in one FLASH phase; returns the scale in use.
async function checkPreviews(page, phase) {
  const canvases = page.locator('#results canvas');
  assert.equal(await canvases.count(), files.length);
  let scale = 0;
  for (const [index, screen] of screens.entries()) {
    const what = `${files[index].name}, phase ${phase}`;
    const canvas = await readCanvas(canvases.nth(index));
    assert.equal(canvas.phase, String(phase), what);
    scale = canvas.width / DISPLAY_WIDTH;
    assert.ok(Number.isInteger(scale) && scale >= 1, `${what}: scale ${scale}`);
    assert.equal(canvas.height, DISPLAY_HEIGHT * scale, what);
    // One canvas pixel to one device pixel, so the browser does no
    // resampling; layout keeps sizes to 1/64 of a CSS pixel.
    const slack = canvas.ratio / 64;
    assert.ok(Math.abs(canvas.shownWidth * canvas.ratio - canvas.width) <= slack, what);
    assert.ok(Math.abs(canvas.shownHeight * canvas.ratio - canvas.height) <= slack, what);
    assert.equal(differences(spectrumDisplay(screen, phase === 1), canvas, scale), '', what);
  }
  return scale;
}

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
  await page.getByLabel(/Parpadeo/).uncheck();
  await checkPreviews(page, 0);
  await page.clock.runFor(1000);
  await checkPreviews(page, 0);
  await page.close();
});

test('previews keep whole-number scales on a phone and when the window narrows', async () => {
  const page = await openPage({
    viewport: { width: 360, height: 740 }, deviceScaleFactor: 3, isMobile: true, hasTouch: true,
  });
  assert.equal(await checkPreviews(page, 0), 3);
  await page.clock.runFor(320);
  await checkPreviews(page, 1);

  // The page's own resize handler runs first, so this one waits for it.
  await page.evaluate(() => {
    window.resized = new Promise((resolve) => window.addEventListener('resize', resolve, { once: true }));
  });
  await page.setViewportSize({ width: 300, height: 740 });
  await page.evaluate(() => window.resized);
  await page.clock.runFor(320);
  assert.equal(await checkPreviews(page, 0), 2);
  await page.close();
});
