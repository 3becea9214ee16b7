// SPDX-License-Identifier: MIT
// The page on its own: its size, no network request from a file or from a
// static host, the whole path from the keyboard and on a phone, and what
// it says in a browser without JavaScript or WebAssembly.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import http from 'node:http';
import { test } from 'node:test';

import {
  PAGE, PAGE_URL, SAMPLE, action, browserAndFiles, consoleConversion, converted, download, dropFiles,
  launchChromium, select,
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

// Converts by picker and by drop, downloads every tape and the ZIP, plays
// a tape and stops it, downloads its sound and its preview and converts
// that picture, lets the previews flash, stopped and flashing again, for
// a while, switches languages, removes a file and clears the list.
async function useEverything(page) {
  await page.setInputFiles('#files', shared.paths);
  await dropFiles(page, [{ name: 'soltada.scr', bytes: randomBytes(6912, 33) }]);
  await converted(page, files.length + 1);
  for (let index = 0; index <= files.length; index++) {
    assert.equal((await download(page, await action(page, index, 'save'))).bytes.length, 6984);
  }
  assert.ok((await download(page, page.locator('#zip'))).bytes.length > 4 * 6984);
  await (await action(page, 0, 'play')).click();
  await page.locator('#detail .left').filter({ hasText: /^Quedan / }).waitFor();
  await page.locator('#detail [data-action="stop"]').click();
  assert.ok((await download(page, await action(page, 0, 'wav'))).bytes.length > 1e6);
  const picture = await download(page, await action(page, 0, 'png'));
  await dropFiles(page, [{ name: 'vista.png', bytes: picture.bytes }]);
  await converted(page, files.length + 2);
  await select(page, files.length + 1);
  assert.deepEqual(await page.locator('#detail .success').allTextContents(), ['Convertida.']);
  await select(page, 1);
  await page.uncheck('#flash');
  await page.check('#flash');
  // FLASH runs on the page's clock: let it tick for a while.
  await page.waitForTimeout(1000);
  await page.locator('#filters input[value="noted"]').check();
  await page.locator('#filters input[value="all"]').check();
  await page.click('#language');
  await page.click('#language');
  await page.locator('#detail [data-action="remove"]').click();
  await page.click('#clear');
  assert.equal(await page.locator('#results [role="option"]').count(), 0);
}

test('weighs at most 40 KB', () => {
  assert.ok(fs.statSync(PAGE).size <= 40 * 1024, `${fs.statSync(PAGE).size} bytes`);
});

test('opened from a file, it makes no network request', async () => {
  const context = await shared.newContext();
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
  const context = await shared.newContext();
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

test('from the keyboard: choose files, stop FLASH, download all, then each file\'s tape from the grid', async () => {
  const page = await shared.newPage();
  await page.goto(PAGE_URL);
  // Waiting this early lets Playwright take over the dialog, which it
  // starts doing only now, before the key that opens it is pressed.
  const chosen = page.waitForEvent('filechooser');
  const focused = () => page.evaluate(() => {
    const active = document.activeElement;
    return active.id || active.dataset.action || active.getAttribute('role') || active.value || active.textContent;
  });
  const tabTo = async (wanted) => {
    await page.keyboard.press('Tab');
    assert.equal(await focused(), wanted);
  };
  await tabTo('language');
  await tabTo('choose');
  await page.keyboard.press('Space');
  const chooser = await chosen;
  assert.ok(chooser.isMultiple());
  await chooser.setFiles(shared.paths);
  await converted(page, files.length);

  await tabTo('choose-folder');
  // The summary's counts, which lead to the filters, then the filters.
  await tabTo('Fallidas: 0');
  await tabTo('Con avisos: 1');
  await tabTo('all');
  await tabTo('zip');
  const zip = await download(page, null, () => page.keyboard.press('Enter'));
  assert.equal(zip.name, 'cintas.zip');
  await tabTo('clear');
  await tabTo('flash');
  await page.keyboard.press('Space');
  assert.equal(await page.isChecked('#flash'), false);
  // The file in focus in the grid, the first at first, and what it offers.
  const label = () => page.evaluate(() => document.activeElement.getAttribute('aria-label'));
  for (const [index, { name, bytes }] of files.entries()) {
    if (index > 0) {
      // Back in the grid, to the next file, and Enter goes to what it offers.
      await page.keyboard.press('ArrowRight');
      await page.keyboard.press('Enter');
    } else await page.keyboard.press('Tab');
    const expected = consoleConversion(name, bytes);
    assert.equal(await focused(), 'save');
    const saved = await download(page, null, () => page.keyboard.press('Enter'));
    assert.equal(saved.name, expected.tapeName);
    assert.ok(saved.bytes.equals(expected.tape), name);
    await page.keyboard.press('Tab');
    assert.equal(await label(), `Reproducir ${name}`);
    if (index === 0) {
      // The focus stays where the key was, on the button that takes its place.
      await page.keyboard.press('Enter');
      await page.waitForFunction((wanted) => document.activeElement.getAttribute('aria-label') === wanted &&
        /^Quedan \d:\d\d$/.test(document.activeElement.nextSibling.textContent), `Detener ${name}`);
      await page.keyboard.press('Enter');
      assert.equal(await label(), `Reproducir ${name}`);
    }
    await page.keyboard.press('Tab');
    assert.equal(await label(), `Descargar WAV de ${name}`);
    if (index === 0) {
      const wav = await download(page, null, () => page.keyboard.press('Enter'));
      assert.equal(wav.name, expected.tapeName.replace(/tap$/, 'wav'));
      assert.equal(wav.bytes.subarray(0, 4).toString(), 'RIFF');
    }
    await page.keyboard.press('Tab');
    assert.equal(await label(), `Descargar PNG de ${name}`);
    await page.keyboard.press('Tab');
    assert.equal(await label(), `Quitar ${name}`);
    await tabTo('option');
    assert.equal(await page.evaluate(() => document.activeElement.querySelector('bdi').textContent), name);
  }
  // Delete in the grid removes the file in focus, and the focus stays in the grid.
  await page.keyboard.press('Delete');
  assert.equal(await page.evaluate(() => document.activeElement.querySelector('bdi').textContent), files[1].name);
  assert.equal(await page.locator('#results [role="option"]').count(), files.length - 1);
  await page.close();
});

test('on a phone: fits the screen, large targets, a tap downloads', async () => {
  const context = await shared.newContext({
    viewport: { width: 360, height: 740 }, deviceScaleFactor: 3, isMobile: true, hasTouch: true,
  });
  const page = await context.newPage();
  await page.goto(PAGE_URL);
  await page.setInputFiles('#files', shared.paths);
  await converted(page, files.length);
  // In view once the files are chosen: the progress and the summary.
  assert.ok(await page.evaluate(() => {
    const box = document.getElementById('summary').getBoundingClientRect();
    return box.top >= 0 && box.bottom <= innerHeight;
  }), 'the summary is out of view');
  assert.ok(await page.evaluate(() => document.documentElement.scrollWidth <= window.innerWidth),
    'the page scrolls sideways');
  const targets = ['#language', '#choose', '#choose-folder', '#zip', '#clear', '#results [role="option"]',
    ...['save', 'play', 'wav', 'png', 'remove'].map((name) => `#detail [data-action="${name}"]`)];
  for (const target of targets) {
    const box = await page.locator(target).first().boundingBox();
    assert.ok(box.height >= 44 && box.width >= 44, `${target}: ${JSON.stringify(box)}`);
  }
  // Scrolled down to the grid, the next cells come.
  await page.locator('#results [role="option"]').first().scrollIntoViewIfNeeded();
  const cell = page.locator('#results [role="option"]').nth(1);
  await cell.tap();
  const button = page.locator('#detail [data-action="save"]');
  const saved = await download(page, button, () => button.tap());
  assert.ok(saved.bytes.equals(consoleConversion(files[1].name, files[1].bytes).tape));
  await context.close();
});

test('on a phone held sideways, the progress and the summary come into view once files are chosen', async () => {
  const context = await shared.newContext({
    viewport: { width: 740, height: 360 }, deviceScaleFactor: 3, isMobile: true, hasTouch: true,
  });
  const page = await context.newPage();
  await page.goto(PAGE_URL);
  // Where the progress and the summary stand each time they change.
  await page.evaluate(() => {
    window.placed = [];
    for (const id of ['progress', 'summary']) {
      const region = document.getElementById(id);
      new MutationObserver(() => requestAnimationFrame(() => {
        const box = region.getBoundingClientRect();
        if (region.textContent !== '') window.placed.push([id, box.top >= 0 && box.bottom <= innerHeight]);
      })).observe(region, { childList: true, characterData: true, subtree: true });
    }
  });
  await page.setInputFiles('#files', Array.from({ length: 400 }, () => shared.paths[0]));
  await converted(page, 400);
  await page.waitForFunction(() => window.placed.some(([id]) => id === 'summary'));
  const placed = await page.evaluate(() => window.placed);
  assert.ok(placed.some(([id]) => id === 'progress'), 'no progress was shown');
  assert.deepEqual(placed.filter(([, seen]) => !seen), [], 'out of view');
  await context.close();
});

// What is left to read and use of the page, as a person sees it.
const visibleText = (page) => page.evaluate(() => document.body.innerText);

test('without JavaScript, the page says that it needs it, and shows no control', async () => {
  const context = await shared.newContext({ javaScriptEnabled: false });
  const page = await context.newPage();
  await page.goto(PAGE_URL);
  const text = await visibleText(page);
  assert.match(text, /Esta página necesita JavaScript para convertir las pantallas, y este navegador lo tiene desactivado\./);
  assert.match(text, /This page needs JavaScript/);
  assert.match(text, /Cómo cargar la cinta/);
  assert.equal(await page.locator('button:visible, input:visible').count(), 0);
  await context.close();
});

test('without WebAssembly, the page says what the browser lacks, in its language', async () => {
  // V8 without its compilers, as some locked-down browsers run, has no WebAssembly at all.
  const browser = await launchChromium(['--js-flags=--jitless']);
  try {
    for (const [locale, said] of [['es-ES', /le falta WebAssembly/], ['en-GB', /it lacks WebAssembly/]]) {
      const page = await browser.newPage({ locale });
      const errors = [];
      page.on('pageerror', (error) => errors.push(error.message));
      await page.goto(PAGE_URL);
      assert.equal(await page.evaluate(() => typeof WebAssembly), 'undefined');
      const status = page.getByRole('alert');
      await status.filter({ hasText: said }).waitFor();
      assert.equal(await page.locator('#choose').isVisible(), false);
      assert.deepEqual(errors, []);
      await page.close();
    }
  } finally {
    await browser.close();
  }
});
