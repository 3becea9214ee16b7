// SPDX-License-Identifier: MIT
// The page's tapes and their names against the console tool's, byte for
// byte, for screens chosen with the file picker and dropped on the page.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';

import {
  PAGE_URL, SAMPLE, action, browserAndFiles, consoleConversion, consoleRun, download, dropFiles,
  shownResults, spanishNumber, writeFiles,
} from './browser.mjs';
import { allFlashScreen, randomBytes } from './screens.mjs';

const SCREEN_BYTES = 6912;

const shared = browserAndFiles();

async function openPage() {
  const page = await shared.newPage();
  await page.goto(PAGE_URL);
  return page;
}

const CONVERTED = ['Convertida.'];
const TOO_LONG = ['El nombre de su cinta pasaría de 259 bytes, con su carpeta: no se ha hecho ninguna cinta.'];

// What the page must show and give for each file: the console tool's
// tape and tape name, the page's own word that it converted, and a note
// where the size is not a screen's.
async function checkAgainstConsoleTool(page, files) {
  const shown = await shownResults(page, files.length);
  for (const [index, { name, bytes }] of files.entries()) {
    const what = `${name} (${spanishNumber(bytes.length)} bytes)`;
    const expected = consoleConversion(name, bytes);
    assert.equal(expected.status, 0, what);
    assert.equal(shown[index].title, what);
    assert.deepEqual(shown[index].outcome, CONVERTED, what);
    assert.equal(shown[index].download, expected.tapeName, what);

    const notes = shown[index].notes;
    if (bytes.length < SCREEN_BYTES) {
      assert.equal(notes.length, 1, what);
      assert.match(notes[0], new RegExp(`^Archivo corto: tiene ${bytes.length} de 6912 bytes`), what);
    } else if (bytes.length > SCREEN_BYTES) {
      assert.equal(notes.length, 1, what);
      assert.match(notes[0], new RegExp(`^Archivo largo: tiene ${spanishNumber(bytes.length)} bytes\\. ` +
        'Solo se usan los primeros 6912'), what);
    } else {
      assert.deepEqual(notes, [], what);
    }

    const saved = await download(page, await action(page, index, 'save'));
    assert.equal(saved.name, expected.tapeName, what);
    assert.equal(saved.bytes.length, 6984, what);
    assert.ok(saved.bytes.equals(expected.tape), `${what}: the tape differs from the console tool's`);
  }
}

test('screens chosen together give the console tool\'s tapes and names', async () => {
  const files = [
    { name: 'carta.scr', bytes: fs.readFileSync(SAMPLE) },
    { name: 'pantalla aleatoria.scr', bytes: randomBytes(6912, 1) },
    { name: 'todo.flash.v2.scr', bytes: allFlashScreen(2) },
    { name: 'año corto.scr', bytes: randomBytes(1000, 3) },
    { name: 'solo bitmap ápice.scr', bytes: randomBytes(6144, 4) },
    { name: 'casi entera', bytes: randomBytes(6911, 5) },
    { name: 'Οθόνη μεγάλη.scr', bytes: randomBytes(7000, 6) },
    { name: '..oculta.scr', bytes: randomBytes(6913, 7) },
    // A decomposed ñ, as macOS stores it: the name's bytes go as they are.
    { name: 'man\u0303ana.scr', bytes: randomBytes(6912, 8) },
    { name: '🎮 juego.final.scr', bytes: randomBytes(6145, 9) },
    { name: 'grande.scr', bytes: randomBytes(200000, 10) },
  ];
  const page = await openPage();
  await page.setInputFiles('#files', writeFiles(shared.folder, files));
  await checkAgainstConsoleTool(page, files);
  await page.close();
});

test('screens dropped on the page give the console tool\'s tapes and names', async () => {
  const files = [
    { name: 'soltada.v1.scr', bytes: randomBytes(6912, 11) },
    { name: 'ñandú corto.scr', bytes: randomBytes(3000, 12) },
  ];
  const page = await openPage();
  await dropFiles(page, files);
  await checkAgainstConsoleTool(page, files);
  await page.close();
});

test('names at the limits of the rule, which no Linux file can carry', async () => {
  // The console tool counts the name's bytes; so does the page, in UTF-8.
  const names = [
    ['x'.repeat(255), `${'x'.repeat(255)}.tap`],
    [`${'x'.repeat(256)}.scr`, null],
    [`${'ω'.repeat(127)}a.scr`, `${'ω'.repeat(127)}a.tap`],
    [`${'ω'.repeat(128)}.scr`, null],
    [`a.${'x'.repeat(5000)}`, 'a.tap'],
    [`${'.'.repeat(5000)}pic.scr`, 'pic.tap'],
  ];
  // A name too long, made by the console tool from a path without dots.
  const deep = path.join('d'.repeat(200), 'e'.repeat(100));
  fs.mkdirSync(path.join(shared.folder, 'd'.repeat(200)));
  fs.writeFileSync(path.join(shared.folder, deep), randomBytes(6912, 13));
  const tooLong = consoleRun(shared.folder, deep);
  assert.equal(tooLong.status, 1);
  assert.match(tooLong.lines[0], /^ERROR: /);

  const page = await openPage();
  await page.setInputFiles('#files', names.map(([name]) => ({
    name, mimeType: 'application/octet-stream', buffer: randomBytes(6912, 14),
  })));
  const shown = await shownResults(page, names.length);
  for (const [index, [name, tapeName]] of names.entries()) {
    const what = `${name.slice(0, 20)}... (${name.length} characters)`;
    assert.equal(shown[index].download, tapeName, what);
    assert.deepEqual(shown[index].outcome, tapeName === null ? TOO_LONG : CONVERTED, what);
  }
  await page.close();
});

// A screen as a +3 or a Next saves it with SAVE "name" SCREEN$: the +3
// manual's 128-byte header (signature, issue 1, version 0, the file's
// length, the tape header of CODE 6912 bytes at 16384, a checksum of the
// 127 bytes before it), then the screen.
function plus3dosFile(screen, change = () => {}) {
  const header = Buffer.alloc(128);
  header.write('PLUS3DOS\x1a', 0, 'latin1');
  header[9] = 1;
  header.writeUInt32LE(128 + 6912, 11);
  header.set([3, 0x00, 0x1b, 0x00, 0x40, 0x00, 0x80], 15);
  change(header);
  header[127] = header.subarray(0, 127).reduce((sum, byte) => sum + byte, 0) & 0xff;
  return Buffer.concat([header, screen]);
}

test('+3DOS screens convert from behind their header; a header that is not a screen\'s is named', async () => {
  // The console tool reads a damaged header as part of a plain screen; the page names it instead.
  const screen = randomBytes(6912, 40);
  const saved = plus3dosFile(screen);
  const wrongSum = Buffer.from(saved);
  wrongSum[127] ^= 1;
  const plus3 = 'Leída de un archivo +3DOS (de un +3 o un Next), tras su cabecera.';
  const refused = (what) => `Tiene la firma de un archivo +3DOS, pero no es una pantalla: ${what}. No se ha hecho ninguna cinta.`;
  // Each file, and either its notes behind the header or why it is refused.
  const cases = [
    ['guardada en un +3.scr', saved, []],
    // Copied off a disk in whole records of 128 bytes, padded with CP/M's end of file.
    ['copiada de un disco', Buffer.concat([saved, Buffer.alloc(128, 0x1a)]), []],
    ['cortada.scr', saved.subarray(0, 5000), ['Archivo corto: tiene 4872 de 6912 bytes.']],
    ['cortada a 6912.scr', saved.subarray(0, 6912), ['Archivo corto: tiene 6784 de 6912 bytes.']],
    ['suma mal.scr', wrongSum, refused('la suma de control de su cabecera no cuadra')],
    ['un programa.scr', plus3dosFile(screen, (header) => { header[15] = 0; }),
      refused('su cabecera es de un programa o una matriz, no de bytes (CODE)')],
    ['solo bitmap.scr', plus3dosFile(screen, (header) => { header.writeUInt16LE(6144, 16); }),
      refused('su cabecera no describe 6912 bytes')],
    // Saved from a buffer elsewhere (SAVE "x" CODE 40000,6912): still a screen.
    ['desde otra dirección.scr', plus3dosFile(screen, (header) => { header.writeUInt16LE(40000, 18); }), []],
    ['otro tamaño.scr', plus3dosFile(screen, (header) => { header.writeUInt32LE(9000, 11); }),
      refused('su cabecera no describe un archivo de 7040 bytes')],
    ['cabecera cortada.scr', saved.subarray(0, 100), refused('se corta antes de acabar su cabecera de 128 bytes')],
  ];
  const page = await openPage();
  await page.setInputFiles('#files', writeFiles(shared.folder, cases.map(([name, bytes]) => ({ name, bytes }))));
  const shown = await shownResults(page, cases.length);
  const alone = consoleConversion('sola.scr', screen).tape;
  for (const [index, [name, bytes, said]] of cases.entries()) {
    if (typeof said === 'string') {
      assert.deepEqual([shown[index].outcome, shown[index].notes, shown[index].download], [[said], [], null], name);
      continue;
    }
    const expected = consoleConversion(name, bytes);
    assert.deepEqual(shown[index].outcome, CONVERTED, name);
    assert.deepEqual(shown[index].notes.map((note) => note.replace(/(bytes\.).*/, '$1')), [plus3, ...said], name);
    const tape = await download(page, await action(page, index, 'save'));
    assert.ok(tape.bytes.equals(expected.tape), `${name}: the tape differs from the console tool's`);
    if (said.length === 0) assert.ok(tape.bytes.equals(alone), `${name}: not the screen alone`);
  }
  await page.close();
});
