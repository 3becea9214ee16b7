// SPDX-License-Identifier: MIT
// Takes the README's picture of the page showing the test card, in Spanish.
//
// Usage (after npm ci in web/):
//   node web/screenshot.mjs build/velmora.html sample/carta.scr doc/velmora-web.png
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import { chromium } from 'playwright-core';

const [page, card, picture] = process.argv.slice(2);
if (!picture) {
  console.log('usage: node web/screenshot.mjs PAGE.html CARD.scr PICTURE.png');
  process.exit(1);
}
const browser = await chromium.launch({
  executablePath: process.env.VELMORA_CHROMIUM || '/usr/bin/chromium',
  env: { ...process.env, LANG: 'C.UTF-8', LANGUAGE: 'es' },
  args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
    '--disable-background-networking', '--disable-component-update', '--disable-sync'],
});
try {
  const tab = await browser.newPage({ locale: 'es-ES', viewport: { width: 760, height: 600 } });
  await tab.goto(pathToFileURL(path.resolve(page)).href);
  await tab.setInputFiles('#files', path.resolve(card));
  await tab.waitForFunction(() => document.getElementById('summary').textContent !== '' &&
    document.querySelector('#detail canvas.large')?.width > 0 &&
    document.querySelector('#results [role="option"] canvas')?.width > 0);
  await tab.screenshot({ path: picture, fullPage: true });
} finally {
  await browser.close();
}
