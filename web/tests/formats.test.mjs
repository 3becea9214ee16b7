// SPDX-License-Identifier: MIT
// Not every file is a screen: an empty file, a file that is plainly some
// other format and a file that can't be read get a message and no tape;
// a file of a screen's size is a screen whatever its bytes.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';

import {
  CELLS, PAGE_URL, SAMPLE, action, browserAndFiles, consoleConversion, download, shownResults, writeFiles,
} from './browser.mjs';
import { damagedJpeg, damagedPng, randomBytes } from './screens.mjs';

const shared = browserAndFiles();

const bytes = (...parts) => Buffer.concat(parts.map((part) => (typeof part === 'string' ? Buffer.from(part, 'latin1') : part)));
const le32 = (value) => {
  const field = Buffer.alloc(4);
  field.writeUInt32LE(value);
  return field;
};
const noise = (count, seed) => randomBytes(count, seed);
const tape = consoleConversion('carta.scr', fs.readFileSync(SAMPLE)).tape;
const text = 'Pantallas de mi colección:\r\n\tcarta.scr — la carta de ajuste\n¿Y la próxima? ¡Pronto!\f\n'.repeat(40);

// Each file, and the format the page must name for it. A picture the
// page would read, were it not damaged, gets told apart from the others.
const notRead = (kind) => `Parece ${kind}, pero este navegador no ha podido leerla: no se ha hecho ninguna cinta.`;
const notScreen = (kind) => `Parece ${kind}, no una pantalla SCR: no se ha hecho ninguna cinta.`;
const JPEG = 'Es una imagen JPEG, que cambia los colores: no se ha hecho ninguna cinta. Guarda la captura como PNG ' +
  'desde el emulador.';
const others = [
  ['foto.png', damagedPng(5000, 1), notRead('una imagen PNG')],
  ['foto.jpg', damagedJpeg(9000, 2), JPEG],
  ['animada.gif', bytes('GIF89a\x00\x01\xc0\x00', noise(3000, 3)), notRead('una imagen GIF')],
  ['antigua.gif', bytes('GIF87a\x40\x01\x00\x01', noise(300, 4)), notRead('una imagen GIF')],
  ['captura.bmp', bytes('BM', le32(7000), le32(0), le32(54), le32(40), noise(6982, 5)), notRead('una imagen BMP')],
  ['captura.webp', bytes('RIFF', le32(4000), 'WEBPVP8 ', noise(4000, 6)), notRead('una imagen WebP')],
  // A first entry stored by version 2.0, named "a.scr".
  ['pantallas.zip', bytes('PK\x03\x04\x14\0', Buffer.alloc(20), '\x05\0\0\0a.scr', noise(7000, 7)), notScreen('un archivo ZIP')],
  ['vacio.zip', bytes('PK\x05\x06', Buffer.alloc(18)), notScreen('un archivo ZIP')],
  ['carta.tap', tape, notScreen('una cinta TAP')],
  ['juego.tzx', bytes('ZXTape!\x1a\x01\x14', noise(2000, 8)), notScreen('una cinta TZX')],
  ['manual.pdf', bytes('%PDF-1.7\n', noise(8000, 9)), notScreen('un documento PDF')],
  ['léeme.txt', Buffer.from(text, 'utf8'), notScreen('un texto')],
];

// What stays a screen: a file of a screen's size whatever it starts
// with, and short or long files whose bytes don't say otherwise.
const screens = [
  { name: 'parece png.scr', bytes: damagedPng(6896, 10) },
  // Text is UTF-8: Latin-1's accented letters are no text.
  { name: 'latin1.txt', bytes: Buffer.from('Canción en Latin-1, año 1982.\n'.repeat(30), 'latin1') },
  { name: 'parece texto.scr', bytes: Buffer.from('a'.repeat(6912)) },
  { name: 'corta.scr', bytes: noise(3000, 11) },
  { name: 'casi una cinta.scr', bytes: bytes('\x13\x00\x00\x00', noise(3000, 12)) },
  { name: 'larga.scr', bytes: noise(8000, 13) },
];

test('an empty file and files of other formats get a message and no tape', async () => {
  const files = [
    { name: 'vacía.scr', bytes: Buffer.alloc(0) },
    ...others.map(([name, content]) => ({ name, bytes: content })),
    ...screens,
  ];
  const page = await shared.newPage();
  await page.goto(PAGE_URL);
  await page.setInputFiles('#files', writeFiles(shared.folder, files));
  const shown = await shownResults(page, files.length);

  assert.deepEqual(shown[0].outcome, ['El archivo está vacío: no hay ninguna pantalla que convertir.']);
  for (const [index, [name, , said]] of others.entries()) assert.deepEqual(shown[index + 1].outcome, [said], name);
  for (const item of shown.slice(0, others.length + 1)) {
    assert.equal(item.download, null, item.title);
    assert.deepEqual(item.notes, [], item.title);
  }
  assert.equal(await page.locator(`${CELLS}.refused`).count(), others.length + 1);

  for (const [offset, { name, bytes: content }] of screens.entries()) {
    const index = others.length + 1 + offset;
    const expected = consoleConversion(name, content);
    assert.deepEqual(shown[index].outcome, ['Convertida.'], name);
    const saved = await download(page, await action(page, index, 'save'));
    assert.ok(saved.bytes.equals(expected.tape), name);
  }
  assert.equal(await page.textContent('#summary'),
    `Listo. Convertidas: ${screens.length}. Fallidas: ${others.length + 1}. Con avisos: 4.`);
  await page.close();
});

test('a file that can\'t be read when its turn comes gets a message, and the rest convert', async () => {
  const folder = path.join(shared.folder, 'ilegibles');
  fs.mkdirSync(folder);
  const files = [
    { name: 'antes.scr', bytes: noise(6912, 20) },
    { name: 'borrada.scr', bytes: noise(6912, 21) },
    { name: 'cambiada.scr', bytes: noise(6912, 22) },
    { name: 'después.scr', bytes: noise(6912, 23) },
  ];
  const paths = writeFiles(folder, files);
  const page = await shared.newPage();
  await page.goto(PAGE_URL);
  // Files the browser holds as it does once chosen: names on disk, read
  // only when asked. A second input, which the page doesn't watch, holds
  // them while one is deleted and one is rewritten; then they are dropped.
  await page.evaluate(() => {
    const input = Object.assign(document.createElement('input'), { type: 'file', multiple: true, id: 'held' });
    document.body.append(input);
  });
  await page.setInputFiles('#held', paths);
  fs.rmSync(paths[1]);
  fs.writeFileSync(paths[2], noise(100, 24));
  const transfer = await page.evaluateHandle(() => {
    const data = new DataTransfer();
    for (const file of document.getElementById('held').files) data.items.add(file);
    return data;
  });
  await page.dispatchEvent('body', 'dragover', { dataTransfer: transfer });
  await page.dispatchEvent('body', 'drop', { dataTransfer: transfer });
  const shown = await shownResults(page, files.length);

  const unreadable = ['No se pudo leer el archivo. ¿Ha cambiado, se ha movido o se ha borrado después de elegirlo?'];
  assert.deepEqual(shown.map(({ outcome }) => outcome), [['Convertida.'], unreadable, unreadable, ['Convertida.']]);
  assert.deepEqual(shown.map(({ download: name }) => name), ['antes.tap', null, null, 'después.tap']);
  await page.close();
});
