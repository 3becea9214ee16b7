// SPDX-License-Identifier: MIT
// Screens to convert, and how a Spectrum shows a screen, worked out here
// from the bytes alone so that the page's own drawing is not its judge.

// A small seeded generator: a failing screen comes back on the next run.
export function randomBytes(count, seed) {
  const bytes = Buffer.alloc(count);
  let state = seed >>> 0;
  for (let i = 0; i < count; i++) {
    state = (state + 0x6d2b79f5) >>> 0;
    let t = Math.imul(state ^ (state >>> 15), state | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    bytes[i] = (t ^ (t >>> 14)) & 0xff;
  }
  return bytes;
}

export function allFlashScreen(seed) {
  const screen = randomBytes(6912, seed);
  for (let i = 6144; i < 6912; i++) screen[i] |= 0x80;
  return screen;
}

// Colours 0 to 7, without and with BRIGHT, as 0xRRGGBB.
const PALETTE = [
  [0x000000, 0x0000d7, 0xd70000, 0xd700d7, 0x00d700, 0x00d7d7, 0xd7d700, 0xd7d7d7],
  [0x000000, 0x0000ff, 0xff0000, 0xff00ff, 0x00ff00, 0x00ffff, 0xffff00, 0xffffff],
];
export const DISPLAY_WIDTH = 320;
export const DISPLAY_HEIGHT = 256;
const BORDER = 32;
const WHITE = PALETTE[0][7];

// The display (border included) as 0xRRGGBB per Spectrum pixel, walking
// display memory in address order: bits 12-11 pick the third of the
// screen, 10-8 the pixel line in a character row, 7-5 the character row
// in the third, 4-0 the column.
export function spectrumDisplay(screen, flashSwapped) {
  const display = new Array(DISPLAY_WIDTH * DISPLAY_HEIGHT).fill(WHITE);
  for (let address = 0; address < 6144; address++) {
    const third = address >> 11;
    const line = (address >> 8) & 7;
    const row = (address >> 5) & 7;
    const column = address & 31;
    const y = third * 64 + row * 8 + line;
    const attribute = screen[6144 + (third * 8 + row) * 32 + column];
    const swap = flashSwapped && attribute >= 0x80;
    const ink = attribute & 7;
    const paper = (attribute >> 3) & 7;
    const colours = PALETTE[(attribute >> 6) & 1];
    for (let bit = 0; bit < 8; bit++) {
      const set = (screen[address] & (0x80 >> bit)) !== 0;
      display[(BORDER + y) * DISPLAY_WIDTH + BORDER + column * 8 + bit] =
        colours[set !== swap ? ink : paper];
    }
  }
  return display;
}

// Every device pixel of a canvas (RGBA) against the display shown at a
// whole-number scale. Returns a description of the first differences.
export function differences(display, canvas, scale) {
  const found = [];
  let count = 0;
  for (let y = 0; y < canvas.height; y++) {
    for (let x = 0; x < canvas.width; x++) {
      const at = (y * canvas.width + x) * 4;
      const seen = (canvas.pixels[at] << 16) | (canvas.pixels[at + 1] << 8) | canvas.pixels[at + 2];
      const wanted = display[Math.floor(y / scale) * DISPLAY_WIDTH + Math.floor(x / scale)];
      if (seen === wanted && canvas.pixels[at + 3] === 255) continue;
      count++;
      if (found.length < 5) {
        found.push(`(${x},${y}) is #${seen.toString(16).padStart(6, '0')}/${canvas.pixels[at + 3]}, ` +
          `wanted #${wanted.toString(16).padStart(6, '0')}`);
      }
    }
  }
  return count === 0 ? '' : `${count} device pixels differ: ${found.join('; ')}`;
}

// Files that start as a format's files do, signature and first header,
// and are damaged past it: no browser can decode them.
export function damagedPng(count, seed) {
  return Buffer.concat([Buffer.from('\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR', 'latin1'), randomBytes(count, seed)]);
}

// A JPEG's start of image and its JFIF segment, then noise.
export function damagedJpeg(count, seed) {
  return Buffer.concat([Buffer.from('\xff\xd8\xff\xe0\0\x10JFIF\0\x01\x02\0\0\x01\0\x01\0\0\xff', 'latin1'),
    randomBytes(count, seed)]);
}
