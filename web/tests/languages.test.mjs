// SPDX-License-Identifier: MIT
// The page's own words: proper Spanish for the languages of Spain,
// English for any other, a switch between the two that reaches every
// file's lines, names kept apart from the text around them, and no
// accessibility violation that axe-core finds, in either language, light
// or dark.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';
import { test } from 'node:test';

import { PAGE_URL, browserAndFiles, converted, select, shownResults } from './browser.mjs';
import { allFlashScreen, damagedPng, randomBytes } from './screens.mjs';

const AXE = fs.readFileSync(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');

const files = [
  { name: 'carta.scr', bytes: randomBytes(6912, 1) },
  { name: 'corta.scr', bytes: randomBytes(3000, 2) },
  { name: 'foto.png', bytes: damagedPng(500, 3) },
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
    await converted(page, chosen.length);
  }
  return page;
}

// The page as a person reads it.
const pageText = (page) => page.evaluate(() => document.body.innerText);

const SPANISH = {
  lang: 'es',
  title: 'De pantallas de ZX Spectrum a cintas TAP, en tu navegador: VELMORA',
  headings: ['Elige las pantallas', 'Pantallas y cintas', 'Cómo cargar la cinta'],
  choose: 'Elegir archivos…',
  other: ['English', 'en'],
};
const ENGLISH = {
  lang: 'en',
  title: 'ZX Spectrum screens to TAP tapes, in your browser: VELMORA',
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

test('Spanish for the languages of Spain, English for any other', async () => {
  for (const [locale, expected] of [['es-ES', SPANISH], ['es-419', SPANISH], ['ca-ES', SPANISH], ['gl', SPANISH],
    ['eu-ES', SPANISH], ['en-US', ENGLISH], ['en-GB', ENGLISH], ['fr-FR', ENGLISH], ['de', ENGLISH],
    ['pt-BR', ENGLISH], ['ja', ENGLISH]]) {
    const page = await openPage(locale, []);
    await checkLanguage(page, expected);
    await page.close();
  }
});

test('proper Spanish: accents, ñ, ¿?, and numbers in groups of three', async () => {
  const page = await openPage('es-ES', [...shared.paths, largeFile()]);
  const shown = await shownResults(page, files.length + 1);
  const text = await pageText(page);
  for (const word of ['página', 'conexión', 'Cómo cargar', 'Convertida', 'también']) {
    assert.ok(text.includes(word), word);
  }
  for (const word of [/\bpagina\b/, /\bconexion\b/, /\bComo cargar\b/, /\bConversion\b/]) {
    assert.doesNotMatch(text, word);
  }
  assert.equal(shown.at(-1).title, 'enorme.scr (52\u00a0428\u00a0800 bytes)');
  assert.deepEqual(shown.at(-1).notes, ['Archivo largo: tiene 52\u00a0428\u00a0800 bytes. Solo se usan los primeros 6912.']);
  assert.equal(shown[0].title, 'carta.scr (6912 bytes)');
  assert.match(shown[1].notes[0], /^Archivo corto: tiene 3000 de 6912 bytes\. Se ha completado/);
  assert.deepEqual(shown[2].outcome, ['Parece una imagen PNG, pero este navegador no ha podido leerla: no se ha hecho ninguna cinta.']);
  // The page's own words, never the console tool's, and never of itself as another program.
  assert.deepEqual(shown[0].outcome, ['Convertida.']);
  for (const { notes, outcome } of shown) assert.doesNotMatch([...notes, ...outcome].join(' '), /VELMORA|exitosa/);
  await page.close();
});

test('the switch turns every text, the files\' lines included, and is remembered', async () => {
  const page = await openPage('es-ES', [...shared.paths, largeFile()]);
  await page.click('#language');
  await checkLanguage(page, ENGLISH);
  const shown = await shownResults(page, files.length + 1);
  assert.equal(shown[0].title, 'carta.scr (6,912 bytes)');
  assert.deepEqual(shown.at(-1).notes, ['Long file: 52,428,800 bytes. Only the first 6,912 are used.']);
  assert.match(shown[1].notes[0], /^Short file: 3,000 of 6,912 bytes\. Completed: the missing bitmap/);
  assert.deepEqual(shown[2].outcome, ['This looks like a PNG image, but this browser could not read it: no tape was made.']);
  assert.deepEqual(shown[0].outcome, ['Converted.']);
  assert.equal(await page.textContent('#summary'), 'Done. Converted: 5. Failed: 1. With notes: 2.');
  assert.deepEqual(await page.locator('#filters label').allTextContents(), ['All (6)', 'Failed (1)', 'With notes (2)']);
  await select(page, 0);
  assert.equal(await page.locator('#detail [data-action="save"]').textContent(), 'Download carta.tap (6,984 bytes)');
  assert.equal(await page.locator('#detail [data-action="remove"]').getAttribute('aria-label'), 'Remove carta.scr');
  assert.equal(await page.locator('#detail canvas').getAttribute('aria-label'), 'Preview of carta.scr');

  await page.reload();
  await checkLanguage(page, ENGLISH);
  await page.click('#language');
  await checkLanguage(page, SPANISH);
  await page.close();
});

test('the file and folder buttons are the page\'s own, in the page\'s language', async () => {
  for (const [locale, labels] of [['es-ES', ['Elegir archivos…', 'Elegir una carpeta…']],
    ['en-US', ['Choose files…', 'Choose a folder…']]]) {
    const page = await openPage(locale, []);
    // The browser's own controls, which speak the browser's language, are never shown.
    assert.equal(await page.locator('input[type="file"]:visible').count(), 0);
    for (const label of labels) {
      // Waiting first lets Playwright take over the dialog before the click.
      const chosen = page.waitForEvent('filechooser');
      const button = page.getByRole('button', { name: label });
      await button.waitFor();
      await button.click();
      assert.equal(await (await chosen).element().evaluate((input) => input.webkitdirectory), label === labels[1]);
    }
    await page.close();
  }
});

test('names stand apart from the text around them, whatever their direction', async () => {
  const page = await openPage('es-ES');
  const names = [];
  for (let index = 0; index < files.length; index++) {
    await select(page, index);
    names.push(await page.$eval('#detail', (detail) => ({
      title: detail.querySelector('h3 > bdi')?.textContent,
      tape: detail.querySelector('[data-action="save"] > bdi')?.textContent ?? null,
      cell: document.activeElement.querySelector('bdi')?.textContent,
    })));
  }
  assert.deepEqual(names, [
    { title: 'carta.scr', tape: 'carta.tap', cell: 'carta.scr' },
    { title: 'corta.scr', tape: 'corta.tap', cell: 'corta.scr' },
    { title: 'foto.png', tape: null, cell: 'foto.png' },
    { title: 'שלום עולם.scr', tape: 'שלום עולם.tap', cell: 'שלום עולם.scr' },
    { title: 'mezcla abc אבג 123.v2.scr', tape: 'mezcla abc אבג 123.tap', cell: 'mezcla abc אבג 123.v2.scr' },
  ]);
  // The size stays after a right-to-left name, where the line began.
  await select(page, 3);
  const order = await page.locator('#detail h3').evaluate((title) => {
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

test('axe-core finds no violation, in Spanish and in English, light and dark, on a computer and on a phone', async () => {
  const phone = { viewport: { width: 360, height: 740 }, deviceScaleFactor: 3, isMobile: true, hasTouch: true };
  for (const [options, locale, colorScheme] of [[{}, 'es-ES', 'light'], [{}, 'en-US', 'dark'],
    [phone, 'es-ES', 'dark'], [phone, 'en-US', 'light']]) {
    const what = `${locale}, ${colorScheme}${options.isMobile ? ', phone' : ''}`;
    const page = await shared.newPage({ locale, colorScheme, ...options });
    await page.goto(PAGE_URL);
    assert.deepEqual(await axeViolations(page), [], `${what}, empty`);
    await page.setInputFiles('#files', shared.paths);
    await converted(page, files.length);
    await select(page, 0);
    assert.deepEqual(await axeViolations(page), [], `${what}, with files`);
    await page.locator('#detail [data-action="play"]').click();
    await page.locator('#detail .left').filter({ hasText: /\d:\d\d/ }).waitFor();
    assert.deepEqual(await axeViolations(page), [], `${what}, playing a tape`);
    await page.locator('#filters input[value="failed"]').check();
    await select(page, 0);
    assert.deepEqual(await axeViolations(page), [], `${what}, the failed ones`);
    await page.close();
  }
});

test('dark when the system is: light text on a dark page, and the same contrast', async () => {
  const colours = async (colorScheme) => {
    const page = await shared.newPage({ colorScheme });
    await page.goto(PAGE_URL);
    const seen = await page.evaluate(() => [getComputedStyle(document.body).backgroundColor,
      getComputedStyle(document.body).color, getComputedStyle(document.getElementById('choose')).backgroundColor]);
    await page.close();
    return seen;
  };
  const luminance = (colour) => {
    const [r, g, b] = colour.match(/\d+/g).map(Number).map((value) => {
      const level = value / 255;
      return level <= 0.03928 ? level / 12.92 : ((level + 0.055) / 1.055) ** 2.4;
    });
    return 0.2126 * r + 0.7152 * g + 0.0722 * b;
  };
  const contrast = (a, b) => (Math.max(luminance(a), luminance(b)) + 0.05) / (Math.min(luminance(a), luminance(b)) + 0.05);
  const [lightPaper, lightInk] = await colours('light');
  const [darkPaper, darkInk] = await colours('dark');
  assert.ok(luminance(lightPaper) > 0.8 && luminance(darkPaper) < 0.05, `${lightPaper}, ${darkPaper}`);
  assert.ok(contrast(darkPaper, darkInk) >= 7 && contrast(lightPaper, lightInk) >= 7,
    `${contrast(lightPaper, lightInk)}, ${contrast(darkPaper, darkInk)}`);
});
