// SPDX-License-Identifier: MIT
// How a Spectrum shows a screen: the display, border included, at one
// pixel per Spectrum pixel, from which the grid's small pictures and the
// large preview are drawn; and a refused picture with its bad cell marked.
import { core } from './core.mjs';

// A border of 32 Spectrum pixels on every side of the 256x192 picture.
const BORDER = 32;
export const WIDTH = 256 + 2 * BORDER;
export const HEIGHT = 192 + 2 * BORDER;
// Loading leaves the border as BASIC set it: white, not bright.
const BORDER_COLOUR = 7;

// Colours 0-7, then 8-15 with BRIGHT, as a canvas holds them in a
// little-endian word: red, green, blue, alpha from the lowest byte up.
// Colour bits: 0 blue, 1 red, 2 green; a lit channel is 0xD7, 0xFF bright.
const PALETTE = Uint32Array.from({ length: 16 }, (_, colour) => {
  const level = colour & 8 ? 0xff : 0xd7;
  return (0xff000000 | (colour & 1 ? level << 16 : 0) | (colour & 4 ? level << 8 : 0) |
    (colour & 2 ? level : 0)) >>> 0;
});

export const screenOf = (record) => record.tape.subarray(core.screenAt, core.screenAt + core.screenBytes);

function fillDisplay(image, screen, swapped) {
  const bitmap = core.bitmapBytes;
  const pixels = new Uint32Array(image.data.buffer).fill(PALETTE[BORDER_COLOUR]);
  for (let y = 0; y < 192; y++) {
    // Thirds of the screen, pixel lines within a character row, character rows.
    const line = ((y & 0xc0) << 5) | ((y & 0x07) << 8) | ((y & 0x38) << 2);
    for (let x = 0; x < 256; x++) {
      const attribute = screen[bitmap + (y >> 3) * 32 + (x >> 3)];
      let ink = (screen[line | (x >> 3)] >> (7 - (x & 7))) & 1;
      if (swapped && attribute & 0x80) ink ^= 1;
      const colour = (ink ? attribute & 7 : (attribute >> 3) & 7) | ((attribute & 0x40) >> 3);
      pixels[(BORDER + y) * WIDTH + BORDER + x] = PALETTE[colour];
    }
  }
}

// The display at one pixel per Spectrum pixel, FLASH cells swapped or not.
export function drawDisplay(screen, swapped) {
  const image = new ImageData(WIDTH, HEIGHT);
  fillDisplay(image, screen, swapped);
  const canvas = document.createElement('canvas');
  canvas.width = WIDTH;
  canvas.height = HEIGHT;
  canvas.getContext('2d').putImageData(image, 0, 0);
  return canvas;
}

// The grid's small pictures, in CSS pixels, as page.css sizes them.
const SMALL_WIDTH = 128;
const SMALL_HEIGHT = 102.4;
// One display reused for every small picture: the grid paints only the
// cells in view, one after another.
let small = null;

export function paintSmall(canvas, record) {
  if (!small) {
    small = { image: new ImageData(WIDTH, HEIGHT), canvas: document.createElement('canvas') };
    small.canvas.width = WIDTH;
    small.canvas.height = HEIGHT;
  }
  fillDisplay(small.image, screenOf(record), false);
  small.canvas.getContext('2d').putImageData(small.image, 0, 0);
  const ratio = devicePixelRatio || 1;
  canvas.width = Math.round(SMALL_WIDTH * ratio);
  canvas.height = Math.round(SMALL_HEIGHT * ratio);
  const context = canvas.getContext('2d');
  context.imageSmoothingQuality = 'high';
  context.drawImage(small.canvas, 0, 0, canvas.width, canvas.height);
}

// The large preview at a whole number of device pixels for each Spectrum
// pixel, in the FLASH phase asked for.
export function paintLarge(canvas, record, scale, phase) {
  if (!record.phases) {
    const screen = screenOf(record);
    record.phases = [drawDisplay(screen, false), record.flashes ? drawDisplay(screen, true) : null];
  }
  if (canvas.width !== WIDTH * scale) {
    canvas.width = WIDTH * scale;
    canvas.height = HEIGHT * scale;
  }
  const shown = record.flashes ? phase : 0;
  const context = canvas.getContext('2d');
  context.imageSmoothingEnabled = false;
  context.drawImage(record.phases[shown], 0, 0, canvas.width, canvas.height);
  canvas.dataset.phase = shown;
}

// The scale and border of a screenshot's size, as the module reads it:
// the largest whole-number scale that leaves an even border.
function layoutOf(width, height) {
  for (let scale = Math.min(Math.floor(width / 256), Math.floor(height / 192)); scale > 0; scale--) {
    const across = width / scale - 256;
    const down = height / scale - 192;
    if (Number.isInteger(across) && Number.isInteger(down) && across % 2 === 0 && down % 2 === 0) {
      return { scale, left: (across / 2) * scale, top: (down / 2) * scale };
    }
  }
  return null;
}

// The refused picture, as wide as it fits, with the cell that breaks the
// rule outlined in red and yellow, which shows on any colour.
export async function paintMarked(canvas, record, widest) {
  const bitmap = await createImageBitmap(record.file);
  const { width, height } = bitmap;
  const shrink = Math.min(1, widest / width);
  canvas.width = Math.round(width * shrink);
  canvas.height = Math.round(height * shrink);
  const context = canvas.getContext('2d');
  context.imageSmoothingEnabled = shrink < 1;
  context.drawImage(bitmap, 0, 0, canvas.width, canvas.height);
  bitmap.close();
  const layout = layoutOf(width, height);
  if (!layout) return;
  const cell = 8 * layout.scale * shrink;
  const x = layout.left * shrink + record.refusal[1][0] * cell - cell * 0.5;
  const y = layout.top * shrink + record.refusal[1][1] * cell - cell * 0.5;
  for (const [colour, line] of [['#ffff00', 5], ['#d70000', 3]]) {
    context.strokeStyle = colour;
    context.lineWidth = line;
    context.strokeRect(x - cell, y - cell, cell * 2, cell * 2);
  }
}
