// SPDX-License-Identifier: MIT
// The page's own words: proper Spanish, English when the browser prefers
// it, a switch between the two that reaches every file's lines, names
// kept apart from the text around them, and no accessibility violation
// that axe-core finds, in either language.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';
import { test } from 'node:test';

import { ITEMS, PAGE_URL, browserAndFiles, consoleConversion, shownResults, writeFiles } from './browser.mjs';
import { allFlashScreen, randomBytes } from './screens.mjs';

const AXE = fs.readFileSync(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');

const files = [
  { name: 'carta.scr', bytes: randomBytes(6912, 1) },
  { name: 'corta.scr', bytes: randomBytes(3000, 2) },
  { name: 'foto.png', bytes: Buffer.concat([Buffer.from('\x89PNG\r\n\x1a\n', 'latin1'), randomBytes(500, 3)]) },
  { name: 'שלום עולם.scr', bytes: allFlashScreen(4) },
  { name: 'mezcla abc אבג 123.v2.scr', bytes: randomBytes(6912, 5) },
];
const shared = browserAndFiles(files);

// A sparse file of 50 MiB: the page reads only its first screen.
function largeFile() {
  const file = path.join(shared.folder, 'enorme.scr');
  if (!fs.existsSync(file)) {
    fs.writeFileSync(file, randomBytes(6912, 6));
    fs.truncateSync(file, 52428800);
  }
  return file;
}

async function openPage(locale, chosen = shared.paths) {
  const page = await shared.newPage({ locale });
  await page.goto(PAGE_URL);
  if (chosen.length > 0) {
    await page.setInputFiles('#files', chosen);
    await shownResults(page, chosen.length);
  }
  return page;
}

// The page as a person reads it, without the console tool's own lines,
// which stay as the tool prints them.
const pageText = (page) => page.evaluate(() => {
  const copy = document.body.cloneNode(true);
  copy.querySelectorAll('samp, script').forEach((node) => node.remove());
  return copy.innerText;
});

const SPANISH = {
  lang: 'es',
  title: 'VELMORA: de pantalla SCR a cinta TAP',
  headings: ['Elige las pantallas', 'Pantallas y cintas', 'Cómo cargar la cinta'],
  choose: 'Elegir archivos…',
  other: ['English', 'en'],
};
const ENGLISH = {
  lang: 'en',
  title: 'VELMORA: from SCR screen to TAP tape',
  headings: ['Choose the screens', 'Screens and tapes', 'How to load the tape'],
  choose: 'Choose files…',
  other: ['Español', 'es'],
};

async function checkLanguage(page, expected) {
  assert.equal(await page.getAttribute('html', 'lang'), expected.lang);
  assert.equal(await page.title(), expected.title);
  assert.deepEqual(await page.locator('h2').allTextContents(), expected.headings);
  assert.equal(await page.textContent('#choose'), expected.choose);
  const language = page.locator('#language');
  assert.deepEqual([await language.textContent(), await language.getAttribute('lang')], expected.other);
}

test('Spanish unless the browser prefers English', async () => {
  for (const [locale, expected] of [['es-ES', SPANISH], ['es-419', SPANISH], ['en-US', ENGLISH],
    ['en-GB', ENGLISH], ['fr-FR', SPANISH], ['de', SPANISH]]) {
    const page = await openPage(locale, []);
    await checkLanguage(page, expected);
    await page.close();
  }
});

test('proper Spanish: accents, ñ, ¿?, and numbers in groups of three', async () => {
  const page = await openPage('es-ES', [...shared.paths, largeFile()]);
  const text = await pageText(page);
  for (const word of ['página', 'conexión', 'Cómo cargar', 'arrástralos', 'píxel']) {
    assert.ok(text.includes(word), word);
  }
  for (const word of [/\bpagina\b/, /\bconexion\b/, /\bComo cargar\b/, /\barrastralos\b/, /\bpixel\b/, /\bConversion\b/]) {
    assert.doesNotMatch(text, word);
  }
  const shown = await shownResults(page, files.length + 1);
  assert.equal(shown.at(-1).title, 'enorme.scr (52\u00a0428\u00a0800 bytes)');
  assert.deepEqual(shown.at(-1).notes,
    ['Archivo largo: tiene 52\u00a0428\u00a0800 bytes. Solo se usan los primeros 6912, como en VELMORA.']);
  assert.equal(shown[0].title, 'carta.scr (6912 bytes)');
  assert.match(shown[1].notes[0], /^Archivo corto: tiene 3000 de 6912 bytes\. Se ha completado/);
  assert.deepEqual(shown[2].outcome, ['Parece una imagen PNG, pero este navegador no ha podido leerla: no se ha hecho ninguna cinta.']);
  // The tool's own line stays as the console prints it, marked as Spanish.
  assert.deepEqual(shown[0].outcome, consoleConversion('carta.scr', files[0].bytes).lines);
  assert.equal(await page.locator(`${ITEMS} samp`).first().getAttribute('lang'), 'es');
  await page.close();
});

test('the switch turns every text, the files\' lines included, and is remembered', async () => {
  const page = await openPage('es-ES', [...shared.paths, largeFile()]);
  await page.click('#language');
  await checkLanguage(page, ENGLISH);
  const shown = await shownResults(page, files.length + 1);
  assert.equal(shown[0].title, 'carta.scr (6,912 bytes)');
  assert.deepEqual(shown.at(-1).notes, ['Long file: 52,428,800 bytes. Only the first 6,912 are used, as in VELMORA.']);
  assert.match(shown[1].notes[0], /^Short file: 3,000 of 6,912 bytes\. Completed as VELMORA completes it/);
  assert.deepEqual(shown[2].outcome, ['This looks like a PNG image, but this browser could not read it: no tape was made.']);
  assert.deepEqual(shown[0].outcome, consoleConversion('carta.scr', files[0].bytes).lines);
  assert.equal(await page.textContent('#summary'), 'Done. Converted: 5. Failed: 1. With notes: 2.');
  assert.equal(await page.locator(`${ITEMS} [data-action="save"]`).first().textContent(), 'Download carta.tap (6,984 bytes)');
  assert.equal(await page.locator(`${ITEMS} [data-action="remove"]`).first().getAttribute('aria-label'), 'Remove carta.scr');
  assert.equal(await page.locator(`${ITEMS} canvas`).first().getAttribute('aria-label'), 'Preview of carta.scr');

  await page.reload();
  await checkLanguage(page, ENGLISH);
  await page.click('#language');
  await checkLanguage(page, SPANISH);
  await page.close();
});

test('the file button is the page\'s own, in the page\'s language', async () => {
  for (const [locale, label] of [['es-ES', 'Elegir archivos…'], ['en-US', 'Choose files…']]) {
    const page = await openPage(locale, []);
    // The browser's own control, which speaks the browser's language, is never shown.
    assert.equal(await page.locator('input[type="file"]').isVisible(), false);
    // Waiting first lets Playwright take over the dialog before the click.
    const chosen = page.waitForEvent('filechooser');
    const button = page.getByRole('button', { name: label });
    await button.waitFor();
    await button.click();
    assert.ok((await chosen).isMultiple());
    await page.close();
  }
});

test('names stand apart from the text around them, whatever their direction', async () => {
  const page = await openPage('es-ES');
  const names = await page.$$eval(ITEMS, (items) => items.map((item) => ({
    title: item.querySelector('h3 > bdi')?.textContent,
    tape: item.querySelector('[data-action="save"] > bdi')?.textContent ?? null,
  })));
  assert.deepEqual(names, [
    { title: 'carta.scr', tape: 'carta.tap' },
    { title: 'corta.scr', tape: 'corta.tap' },
    { title: 'foto.png', tape: null },
    { title: 'שלום עולם.scr', tape: 'שלום עולם.tap' },
    { title: 'mezcla abc אבג 123.v2.scr', tape: 'mezcla abc אבג 123.tap' },
  ]);
  // The size stays after a right-to-left name, where the line began.
  const order = await page.locator(`${ITEMS} h3`).nth(3).evaluate((title) => {
    const name = title.querySelector('bdi').getBoundingClientRect();
    const range = document.createRange();
    range.selectNodeContents(title.lastChild);
    return range.getBoundingClientRect().left >= name.right - 1;
  });
  assert.ok(order, 'the size does not stand after the right-to-left name');
  await page.close();
});

async function axeViolations(page) {
  await page.evaluate(AXE);
  return page.evaluate(async () => {
    const result = await window.axe.run(document, {
      runOnly: { type: 'tag', values: ['wcag2a', 'wcag2aa', 'wcag21a', 'wcag21aa', 'wcag22aa', 'best-practice'] },
    });
    return result.violations.map(({ id, nodes }) => `${id}: ${nodes.map((node) => node.target.join(' ')).join(', ')}`);
  });
}

test('axe-core finds no violation, in Spanish and in English, on a computer and on a phone', async () => {
  for (const options of [{}, { viewport: { width: 360, height: 740 }, deviceScaleFactor: 3, isMobile: true, hasTouch: true }]) {
    for (const locale of ['es-ES', 'en-US']) {
      const page = await shared.newPage({ locale, ...options });
      await page.goto(PAGE_URL);
      assert.deepEqual(await axeViolations(page), [], `${locale}, empty`);
      await page.setInputFiles('#files', shared.paths);
      await shownResults(page, files.length);
      assert.deepEqual(await axeViolations(page), [], `${locale}, with files`);
      await page.locator(`${ITEMS} [data-action="play"]`).first().click();
      await page.locator(`${ITEMS} .left`).filter({ hasText: /\d:\d\d/ }).waitFor();
      assert.deepEqual(await axeViolations(page), [], `${locale}, playing a tape`);
      await page.close();
    }
  }
});
