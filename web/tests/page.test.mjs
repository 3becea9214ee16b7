// SPDX-License-Identifier: MIT
// The page on its own: its size, no network request from a file or from a
// static host, and the whole path from the keyboard and on a phone.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import http from 'node:http';
import { test } from 'node:test';

import {
  PAGE, PAGE_URL, SAMPLE, browserAndFiles, consoleConversion, download, dropFiles, shownResults,
} from './browser.mjs';
import { allFlashScreen, randomBytes } from './screens.mjs';

const files = [
  { name: 'carta.scr', bytes: fs.readFileSync(SAMPLE) },
  { name: 'parpadeo.scr', bytes: allFlashScreen(31) },
  { name: 'corta.scr', bytes: randomBytes(100, 32) },
];

const shared = browserAndFiles(files);

// Everything the browser fetched or tried to, and every error the page
// reported (a request the page's policy blocks is one).
function watch(context, page) {
  const seen = { requests: [], errors: [] };
  context.on('request', (request) => seen.requests.push(request.url()));
  page.on('websocket', (socket) => seen.requests.push(socket.url()));
  page.on('console', (message) => {
    if (message.type() === 'error') seen.errors.push(message.text());
  });
  page.on('pageerror', (error) => seen.errors.push(error.message));
  return seen;
}

// Converts by picker and by drop, downloads every tape, and lets the
// previews flash, stopped and flashing again, for a while.
async function useEverything(page) {
  await page.setInputFiles('#files', shared.paths);
  await dropFiles(page, [{ name: 'soltada.scr', bytes: randomBytes(6912, 33) }]);
  const shown = await shownResults(page, files.length + 1);
  const links = page.locator('#results a[download]');
  for (const index of shown.keys()) {
    assert.equal((await download(page, links.nth(index))).bytes.length, 6984);
  }
  await page.getByLabel(/Parpadeo/).uncheck();
  await page.getByLabel(/Parpadeo/).check();
  await page.waitForTimeout(1000);
}

test('weighs at most 32 KB', () => {
  assert.ok(fs.statSync(PAGE).size <= 32 * 1024, `${fs.statSync(PAGE).size} bytes`);
});

test('opened from a file, it makes no network request', async () => {
  const context = await shared.browser.newContext();
  const page = await context.newPage();
  const seen = watch(context, page);
  await page.goto(PAGE_URL);
  await useEverything(page);
  // Blob URLs of the tapes are the page's own memory, not the network.
  assert.deepEqual(seen.requests.filter((url) => !url.startsWith('blob:')), [PAGE_URL]);
  assert.deepEqual(seen.errors, []);
  await context.close();
});

test('from a static host, the page itself is the only request', async () => {
  const received = [];
  const server = http.createServer((request, response) => {
    received.push(`${request.method} ${request.url}`);
    if (request.url !== '/velmora.html') {
      response.writeHead(404).end();
      return;
    }
    response.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' }).end(fs.readFileSync(PAGE));
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const url = `http://127.0.0.1:${server.address().port}/velmora.html`;
  const context = await shared.browser.newContext();
  const page = await context.newPage();
  const seen = watch(context, page);
  try {
    await page.goto(url);
    await useEverything(page);
  } finally {
    await context.close();
    await new Promise((resolve) => server.close(resolve));
  }
  assert.deepEqual(received, ['GET /velmora.html']);
  assert.deepEqual(seen.requests.filter((address) => !address.startsWith('blob:')), [url]);
  assert.deepEqual(seen.errors, []);
});

test('from the keyboard: choose files, stop FLASH, download each tape', async () => {
  const page = await shared.browser.newPage();
  await page.goto(PAGE_URL);
  // Waiting first lets Playwright take the dialog before any key is pressed.
  const chosen = page.waitForEvent('filechooser');
  await page.keyboard.press('Tab');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'files');
  await page.keyboard.press('Space');
  const chooser = await chosen;
  assert.ok(chooser.isMultiple());
  await chooser.setFiles(shared.paths);
  await shownResults(page, files.length);

  await page.keyboard.press('Tab');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'flash');
  await page.keyboard.press('Space');
  assert.equal(await page.isChecked('#flash'), false);
  for (const { name, bytes } of files) {
    await page.keyboard.press('Tab');
    const expected = consoleConversion(name, bytes);
    assert.equal(await page.evaluate(() => document.activeElement.getAttribute('download')),
      expected.tapeName);
    const saved = await download(page, null, () => page.keyboard.press('Enter'));
    assert.ok(saved.bytes.equals(expected.tape), name);
  }
  await page.close();
});

test('on a phone: fits the screen, large targets, a tap downloads', async () => {
  const context = await shared.browser.newContext({
    viewport: { width: 360, height: 740 }, deviceScaleFactor: 3, isMobile: true, hasTouch: true,
  });
  const page = await context.newPage();
  await page.goto(PAGE_URL);
  await page.setInputFiles('#files', shared.paths);
  await shownResults(page, files.length);
  assert.ok(await page.evaluate(() => document.documentElement.scrollWidth <= window.innerWidth),
    'the page scrolls sideways');
  for (const target of [page.locator('#files'), page.locator('#results a[download]').first()]) {
    const box = await target.boundingBox();
    assert.ok(box.height >= 44 && box.width >= 44, JSON.stringify(box));
  }
  const link = page.locator('#results a[download]').first();
  const saved = await download(page, link, () => link.tap());
  assert.ok(saved.bytes.equals(consoleConversion(files[0].name, files[0].bytes).tape));
  await context.close();
});
