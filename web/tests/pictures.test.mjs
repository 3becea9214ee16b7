// SPDX-License-Identifier: MIT
// Screenshots become the screens they show, and then the console tool's
// tapes of those screens, whatever the format, palette, scale and border;
// a picture that no Spectrum could show is refused, naming the first cell
// that breaks the rule; and a preview saved as PNG, chosen again, gives a
// screen that looks the same.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import { fileURLToPath } from 'node:url';

import {
  PAGE_URL, SAMPLE, action, browserAndFiles, consoleConversion, download, readCanvas, select, shownResults,
  writeFiles,
} from './browser.mjs';
import { PALETTES, bmp, colourAt, drawScreen, gif, png, readableScreen } from './pictures.mjs';
import { DISPLAY_HEIGHT, DISPLAY_WIDTH, allFlashScreen, randomBytes, spectrumDisplay } from './screens.mjs';

const TAPE_SCREEN_AT = 71;
// Fuse 1.6 showing the test card, loaded from its tape, as
// tests/interop/emulator_check.py captures its window: 320x240, the screen inside
// a border of 32 by 24, the tape's icon in the border's corner.
const FUSE_SCREENSHOT = path.join(path.dirname(fileURLToPath(import.meta.url)), 'fuse-carta.png');

const shared = browserAndFiles();

const screenOf = (tape) => tape.subarray(TAPE_SCREEN_AT, TAPE_SCREEN_AT + 6912);
const FLASH_NOTE = (kind) => `Leída de una imagen ${kind}. Una imagen no muestra el parpadeo (FLASH): ninguna celda parpadea.`;

// The browser as the emulator that saves a picture in a format that only
// it writes here: lossless WebP (quality 1), or JPEG.
async function browserEncoded(page, { width, height, rgba }, type, quality) {
  const base64 = await page.evaluate(async ({ width, height, pixels, type, quality }) => {
    const canvas = Object.assign(document.createElement('canvas'), { width, height });
    const data = Uint8ClampedArray.from(atob(pixels), (c) => c.charCodeAt(0));
    canvas.getContext('2d').putImageData(new ImageData(data, width, height), 0, 0);
    const blob = await new Promise((resolve) => canvas.toBlob(resolve, type, quality));
    const bytes = new Uint8Array(await blob.arrayBuffer());
    let text = '';
    for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    return btoa(text);
  }, { width, height, pixels: rgba.toString('base64'), type, quality });
  return Buffer.from(base64, 'base64');
}

// What a person sees: the colour of every Spectrum pixel, bright black being black.
function looks(screen) {
  const seen = new Uint8Array(256 * 192);
  for (let y = 0; y < 192; y++) {
    for (let x = 0; x < 256; x++) {
      const colour = colourAt(screen, x, y);
      seen[y * 256 + x] = colour & 7 ? colour : 0;
    }
  }
  return Buffer.from(seen);
}

async function openPage(options) {
  const page = await shared.newPage(options);
  await page.goto(PAGE_URL);
  return page;
}

test('screenshots in three palettes, two scales, with and without a border, in each format, give the console tool\'s tapes', async () => {
  const page = await openPage();
  const encoders = [['png', png], ['gif', gif], ['bmp', bmp],
    ['webp', (picture) => browserEncoded(page, picture, 'image/webp', 1)]];
  const files = [];
  let seed = 50;
  for (const palette of Object.keys(PALETTES)) {
    for (const scale of [1, 3]) {
      for (const border of [[0, 0], [32, 24]]) {
        const [extension, encode] = encoders[files.length % encoders.length];
        const screen = readableScreen(seed++);
        const picture = drawScreen(screen, { palette: PALETTES[palette], scale, border, borderColour: seed % 16 });
        const name = `${palette} x${scale}${border[0] ? ' con borde' : ''}.${extension}`;
        files.push({ name, bytes: await encode(picture), screen, kind: extension === 'webp' ? 'WebP' : extension.toUpperCase() });
      }
    }
  }
  await page.setInputFiles('#files', writeFiles(shared.folder, files));
  const shown = await shownResults(page, files.length);
  for (const [index, { name, screen, kind }] of files.entries()) {
    // The console tool's tape of the screen, named after the picture.
    const expected = consoleConversion(name, screen);
    assert.deepEqual(shown[index].outcome, ['Convertida.'], name);
    assert.deepEqual(shown[index].notes, [FLASH_NOTE(kind)], name);
    assert.equal(shown[index].download, expected.tapeName, name);
    const saved = await download(page, await action(page, index, 'save'));
    assert.ok(saved.bytes.equals(expected.tape), `${name}: the tape differs from the console tool's of the screen`);
  }
  // That a picture can't flash is said, but it is no warning.
  assert.equal(await page.textContent('#summary'), `Listo. Convertidas: ${files.length}. Fallidas: 0. Con avisos: 0.`);
  assert.equal(await page.locator('#detail .info').count(), 1);
  assert.equal(await page.locator('#detail .note').count(), 0);
  await page.close();
});

test('Fuse\'s own screenshot of the test card gives a screen that looks like the card', async () => {
  const page = await openPage();
  await page.setInputFiles('#files', FUSE_SCREENSHOT);
  const [shown] = await shownResults(page, 1);
  assert.deepEqual(shown.notes, [FLASH_NOTE('PNG')]);
  const saved = await download(page, await action(page, 0, 'save'));
  assert.equal(saved.name, 'fuse-carta.tap');
  assert.ok(looks(screenOf(saved.bytes)).equals(looks(fs.readFileSync(SAMPLE))), 'it does not look like the card');
  await page.close();
});

test('a picture that no Spectrum could show is refused, naming the first cell that breaks the rule', async () => {
  const page = await openPage();
  const screen = readableScreen(60);
  // A photograph's grain over the screen from the cell in column 17, row 9
  // (counted from 0) on, at twice the size, in a border.
  const photo = drawScreen(screen, { scale: 2, border: [32, 24] });
  const grain = randomBytes(photo.rgba.length, 61);
  for (let y = 0; y < photo.height; y++) {
    for (let x = 0; x < photo.width; x++) {
      const [spectrumX, spectrumY] = [Math.floor(x / 2) - 32, Math.floor(y / 2) - 24];
      const inside = spectrumX >= 0 && spectrumX < 256 && spectrumY >= 0 && spectrumY < 192;
      const at = (y * photo.width + x) * 4;
      if (inside && (spectrumY >> 3) * 32 + (spectrumX >> 3) >= 9 * 32 + 17) grain.copy(photo.rgba, at, at, at + 3);
    }
  }
  // Scaled up smoothly: one picture pixel of the last Spectrum pixel is
  // another colour, its complement.
  const smooth = drawScreen(screen, { scale: 2, palette: PALETTES.fuse });
  const last = ((191 * 2 + 1) * smooth.width + 255 * 2) * 4;
  for (let channel = 0; channel < 3; channel++) smooth.rgba[last + channel] ^= 0xff;
  const framed = drawScreen(screen, { border: [32, 24] });
  // Bright red next to plain green in one cell.
  const mixed = drawScreen(Buffer.alloc(6912, 0x38));
  for (let x = 0; x < 8; x++) mixed.rgba.set(x & 1 ? [0xff, 0, 0] : [0, 0xd7, 0], ((23 * 8) * 256 + 8 + x) * 4);
  const cell = (column, row) => `No es una pantalla de Spectrum: la celda de la columna ${column} de 32, fila ${row} de 24, ` +
    'tiene más de dos colores, o dos de distinto brillo: no se ha hecho ninguna cinta. Guarda la captura como PNG ' +
    'desde el emulador, sin suavizarla.';
  const size = (width, height) => `La imagen mide ${width} × ${height} píxeles, y una pantalla de Spectrum 256 × 192, ` +
    'a escala entera, con un borde igual por cada lado o sin él: no se ha hecho ninguna cinta. Guarda la captura ' +
    'como PNG desde el emulador, sin recortarla.';
  const cases = [
    ['foto.png', png(photo), cell(18, 10)],
    ['suavizada.png', png(smooth), cell(32, 24)],
    ['mezcla.gif', gif(mixed), cell(2, 24)],
    ['panorámica.bmp', bmp({ width: 640, height: 360, rgba: Buffer.alloc(640 * 360 * 4, 0xff) }), size(640, 360)],
    // A border a row higher at the top than at the bottom.
    ['borde desigual.png', png({ ...framed, height: 239, rgba: framed.rgba.subarray(320 * 4) }), size(320, 239)],
    // JPEG changes colours: it stays refused, however exact the screen, with a hint.
    ['captura.jpg', await browserEncoded(page, drawScreen(screen), 'image/jpeg', 1),
      'Es una imagen JPEG, que cambia los colores: no se ha hecho ninguna cinta. Guarda la captura como PNG desde ' +
      'el emulador.'],
  ];
  await page.setInputFiles('#files', writeFiles(shared.folder, cases.map(([name, bytes]) => ({ name, bytes }))));
  const shown = await shownResults(page, cases.length);
  for (const [index, [name, , said]] of cases.entries()) {
    assert.deepEqual(shown[index].outcome, [said], name);
    assert.deepEqual(shown[index].notes, [], name);
    assert.equal(shown[index].download, null, name);
  }

  // The picture refused for a cell shows, shrunk to fit, with that cell
  // outlined in red; away from it, the picture as it is.
  await select(page, 0);
  const marked = page.locator('#detail canvas.marked');
  assert.equal(await marked.getAttribute('aria-label'), 'foto.png, con la celda que no es de Spectrum marcada en rojo');
  await page.waitForFunction(() => document.querySelector('#detail canvas.marked')?.width > 0);
  const seen = await readCanvas(marked);
  const shrink = seen.width / photo.width;
  const rgb = (x, y) => seen.pixels.readUIntBE((Math.round(y * shrink) * seen.width + Math.round(x * shrink)) * 4, 3);
  // Column 17, row 9 from 0, at twice the size inside a border of 32 by 24.
  const [left, top, cellSize] = [(32 + 17 * 8) * 2, (24 + 9 * 8) * 2, 16];
  const outline = [rgb(left - cellSize / 2, top + 4), rgb(left + 4, top - cellSize / 2)];
  assert.ok(outline.every((colour) => colour === 0xd70000), `the outline is ${outline.map((c) => c.toString(16))}`);
  assert.equal(rgb(8, 8), photo.rgba.readUIntBE((8 * photo.width + 8) * 4, 3));

  await page.click('#language');
  const english = await shownResults(page, cases.length);
  assert.deepEqual(english[0].outcome, ['Not a Spectrum screen: the cell in column 18 of 32, row 10 of 24, has more ' +
    'than two colours, or two of different brightness: no tape was made. Save the screenshot as PNG from the ' +
    'emulator, unsmoothed.']);
  assert.deepEqual(english[3].outcome, ['The picture is 640 × 360 pixels, and a Spectrum screen 256 × 192, at a ' +
    'whole-number scale, with an even border or none: no tape was made. Save the screenshot as PNG from the ' +
    'emulator, uncropped.']);
  await page.close();
});

// Decodes a PNG in the page, as drawn, into RGBA.
async function decoded(page, bytes) {
  const seen = await page.evaluate(async (base64) => {
    const blob = new Blob([Uint8Array.from(atob(base64), (c) => c.charCodeAt(0))], { type: 'image/png' });
    const bitmap = await createImageBitmap(blob, { colorSpaceConversion: 'none', premultiplyAlpha: 'none' });
    const canvas = Object.assign(document.createElement('canvas'), { width: bitmap.width, height: bitmap.height });
    canvas.getContext('2d').drawImage(bitmap, 0, 0);
    const data = canvas.getContext('2d').getImageData(0, 0, bitmap.width, bitmap.height).data;
    let text = '';
    for (let i = 0; i < data.length; i += 0x8000) text += String.fromCharCode.apply(null, data.subarray(i, i + 0x8000));
    return { width: bitmap.width, height: bitmap.height, pixels: btoa(text) };
  }, bytes.toString('base64'));
  return { ...seen, pixels: Buffer.from(seen.pixels, 'base64') };
}

test('the preview saved as PNG is the display at 1x with its border, and chosen again gives a screen that looks the same', async () => {
  const files = [
    { name: 'carta.scr', bytes: fs.readFileSync(SAMPLE) },
    // Every case of a random screen: FLASH, ink the same as paper, BRIGHT black, cells of one colour.
    { name: 'aleatoria.scr', bytes: randomBytes(6912, 70) },
    { name: 'parpadea.scr', bytes: allFlashScreen(71) },
    { name: 'corta.scr', bytes: randomBytes(3000, 72) },
  ];
  const page = await openPage();
  await page.setInputFiles('#files', writeFiles(shared.folder, files));
  await shownResults(page, files.length);
  const pictures = [];
  for (const [index, { name, bytes }] of files.entries()) {
    const picture = await download(page, await action(page, index, 'png'));
    assert.equal(picture.name, consoleConversion(name, bytes).tapeName.replace(/tap$/, 'png'));
    // The display as the Spectrum shows it, FLASH cells as stored, one
    // picture pixel for each Spectrum pixel.
    const screen = screenOf(consoleConversion(name, bytes).tape);
    const { width, height, pixels } = await decoded(page, picture.bytes);
    assert.deepEqual([width, height], [DISPLAY_WIDTH, DISPLAY_HEIGHT], name);
    const display = spectrumDisplay(screen, false);
    const wrong = display.findIndex((rgb, at) => pixels.readUIntBE(at * 4, 3) !== rgb || pixels[at * 4 + 3] !== 255);
    assert.equal(wrong, -1, `${name}: pixel ${wrong % DISPLAY_WIDTH},${Math.floor(wrong / DISPLAY_WIDTH)} differs`);
    pictures.push({ name: `de ${picture.name}`, bytes: picture.bytes, screen });
  }

  await page.click('#clear');
  await page.setInputFiles('#files', writeFiles(shared.folder, pictures));
  const shown = await shownResults(page, pictures.length);
  for (const [index, { name, screen }] of pictures.entries()) {
    assert.deepEqual(shown[index].notes, [FLASH_NOTE('PNG')], name);
    const tape = (await download(page, await action(page, index, 'save'))).bytes;
    assert.ok(looks(screenOf(tape)).equals(looks(screen)), `${name} does not look like the screen saved`);
    assert.ok(screenOf(tape).subarray(6144).every((attribute) => attribute < 0x80), `${name}: FLASH is set`);
  }
  await page.close();
});
