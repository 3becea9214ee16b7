// SPDX-License-Identifier: MIT
// Screenshots drawn here as emulators save them: a screen in a palette, at
// a whole-number scale, with or without a border, written as PNG, GIF or
// BMP by the small encoders below (WebP is left to the browser).
import zlib from 'node:zlib';

import { randomBytes } from './screens.mjs';

// Each palette: colours 0-7, then 8-15 with BRIGHT, as [red, green, blue].
function evenPalette(plain, bright) {
  return Array.from({ length: 16 }, (_, colour) => {
    const level = colour & 8 ? bright : plain;
    return [colour & 2 ? level : 0, colour & 4 ? level : 0, colour & 1 ? level : 0];
  });
}

export const PALETTES = {
  // The page's own, as its previews and saved pictures show screens.
  page: evenPalette(0xd7, 0xff),
  // Measured from Fuse's window under Xvfb, where bright channels lose
  // their lowest bits: 0xF8 for red and blue, 0xFC for green.
  fuse: evenPalette(0xc0, 0xff).map((rgb) => rgb.map((level, channel) =>
    (level === 0xff ? (channel === 1 ? 0xfc : 0xf8) : level))),
  // A real machine's video, measured: uneven channels, a black that is
  // not quite black, a little of each colour in the others.
  video: [
    [0x06, 0x08, 0x00], [0x0d, 0x13, 0xc7], [0xc8, 0x07, 0x07], [0xc9, 0x12, 0xcb],
    [0x07, 0xc6, 0x0c], [0x0d, 0xc8, 0xc9], [0xcb, 0xc9, 0x14], [0xca, 0xc9, 0xc5],
    [0x06, 0x08, 0x00], [0x16, 0x1c, 0xfa], [0xfb, 0x18, 0x18], [0xfc, 0x2c, 0xf8],
    [0x28, 0xfc, 0x2d], [0x36, 0xf7, 0xfe], [0xf6, 0xfb, 0x46], [0xfd, 0xff, 0xf7],
  ],
};

const bitmapAt = (y, column) => ((y & 0xc0) << 5) | ((y & 7) << 8) | ((y & 0x38) << 2) | column;

// The colour (0-15) that the display shows at a Spectrum pixel, FLASH
// cells as stored.
export function colourAt(screen, x, y) {
  const attribute = screen[6144 + (y >> 3) * 32 + (x >> 3)];
  const ink = (screen[bitmapAt(y, x >> 3)] >> (7 - (x & 7))) & 1;
  return (ink ? attribute & 7 : (attribute >> 3) & 7) | ((attribute & 0x40) >> 3);
}

// A screen that a picture of it gives back byte for byte, as the reading
// makes screens: no FLASH; in each cell ink and paper differ, the paper
// has more pixels (or as many, and the lower number), and a cell of one
// colour has black ink, or white ink on black paper without BRIGHT.
export function readableScreen(seed) {
  const screen = randomBytes(6912, seed);
  for (let cell = 0; cell < 768; cell++) {
    const addresses = Array.from({ length: 8 }, (_, line) => bitmapAt((cell >> 5) * 8 + line, cell & 31));
    let inked = addresses.reduce((sum, at) => sum + screen[at].toString(2).replaceAll('0', '').length, 0);
    if (inked > 32) {
      for (const at of addresses) screen[at] ^= 0xff;
      inked = 64 - inked;
    }
    const attribute = screen[6144 + cell];
    let paper = (attribute >> 3) & 7;
    let ink = attribute & 7;
    if (ink === paper) ink = (paper + 1) & 7;
    if (inked === 32 && paper > ink) [paper, ink] = [ink, paper];
    if (inked === 0) ink = paper === 0 ? 7 : 0;
    const bright = inked === 0 && paper === 0 ? 0 : attribute & 0x40;
    screen[6144 + cell] = bright | (paper << 3) | ink;
  }
  return screen;
}

// The screen as RGBA: each Spectrum pixel a square of scale pixels, inside
// a border of [across, down] Spectrum pixels on each side.
export function drawScreen(screen, { palette = PALETTES.page, scale = 1, border = [0, 0], borderColour = 7 } = {}) {
  const [across, down] = border;
  const width = (256 + 2 * across) * scale;
  const height = (192 + 2 * down) * scale;
  const rgba = Buffer.alloc(width * height * 4);
  for (let y = 0; y < height; y++) {
    for (let x = 0; x < width; x++) {
      const spectrumX = Math.floor(x / scale) - across;
      const spectrumY = Math.floor(y / scale) - down;
      const inside = spectrumX >= 0 && spectrumX < 256 && spectrumY >= 0 && spectrumY < 192;
      const [red, green, blue] = palette[inside ? colourAt(screen, spectrumX, spectrumY) : borderColour];
      rgba.set([red, green, blue, 0xff], (y * width + x) * 4);
    }
  }
  return { width, height, rgba };
}

const uint32 = (value) => {
  const bytes = Buffer.alloc(4);
  bytes.writeUInt32BE(value >>> 0);
  return bytes;
};

let crcTable = null;
function crc32(bytes) {
  crcTable ||= Int32Array.from({ length: 256 }, (_, n) => {
    for (let k = 0; k < 8; k++) n = n & 1 ? 0xedb88320 ^ (n >>> 1) : n >>> 1;
    return n;
  });
  let crc = -1;
  for (const byte of bytes) crc = crcTable[(crc ^ byte) & 0xff] ^ (crc >>> 8);
  return ~crc >>> 0;
}

// 8-bit RGB, no filter, one IDAT chunk.
export function png({ width, height, rgba }) {
  const rows = Buffer.alloc(height * (1 + width * 3));
  for (let y = 0; y < height; y++) {
    for (let x = 0; x < width; x++) rgba.copy(rows, y * (1 + width * 3) + 1 + x * 3, (y * width + x) * 4, (y * width + x) * 4 + 3);
  }
  const chunk = (type, data) => Buffer.concat([uint32(data.length), Buffer.from(type, 'latin1'), data,
    uint32(crc32(Buffer.concat([Buffer.from(type, 'latin1'), data])))]);
  return Buffer.concat([Buffer.from('\x89PNG\r\n\x1a\n', 'latin1'),
    chunk('IHDR', Buffer.concat([uint32(width), uint32(height), Buffer.from([8, 2, 0, 0, 0])])),
    chunk('IDAT', zlib.deflateSync(rows)), chunk('IEND', Buffer.alloc(0))]);
}

// 24 bits a pixel, bottom row first, each row padded to four bytes.
export function bmp({ width, height, rgba }) {
  const stride = (width * 3 + 3) & ~3;
  const file = Buffer.alloc(54 + stride * height);
  file.write('BM', 0, 'latin1');
  file.writeUInt32LE(file.length, 2);
  file.writeUInt32LE(54, 10);
  file.writeUInt32LE(40, 14);
  file.writeInt32LE(width, 18);
  file.writeInt32LE(height, 22);
  file.writeUInt16LE(1, 26);
  file.writeUInt16LE(24, 28);
  file.writeUInt32LE(stride * height, 34);
  for (let y = 0; y < height; y++) {
    for (let x = 0; x < width; x++) {
      const from = (y * width + x) * 4;
      file.set([rgba[from + 2], rgba[from + 1], rgba[from]], 54 + (height - 1 - y) * stride + x * 3);
    }
  }
  return file;
}

// GIF89a with a global colour table of the picture's colours and LZW data.
export function gif({ width, height, rgba }) {
  const colours = new Map();
  const indices = new Uint8Array(width * height);
  for (let i = 0; i < indices.length; i++) {
    const rgb = rgba.readUIntBE(i * 4, 3);
    if (!colours.has(rgb)) colours.set(rgb, colours.size);
    indices[i] = colours.get(rgb);
  }
  const tableBits = Math.max(1, Math.ceil(Math.log2(colours.size)));
  const table = Buffer.alloc(3 << tableBits);
  for (const [rgb, index] of colours) table.writeUIntBE(rgb, index * 3, 3);
  const minimum = Math.max(2, tableBits);
  const data = lzw(indices, minimum);
  const blocks = [];
  for (let at = 0; at < data.length; at += 255) {
    const part = data.subarray(at, at + 255);
    blocks.push(Buffer.from([part.length]), part);
  }
  const screen = Buffer.alloc(7);
  screen.writeUInt16LE(width, 0);
  screen.writeUInt16LE(height, 2);
  screen[4] = 0xf0 | (tableBits - 1);
  const image = Buffer.alloc(10);
  image[0] = 0x2c;
  image.writeUInt16LE(width, 5);
  image.writeUInt16LE(height, 7);
  return Buffer.concat([Buffer.from('GIF89a', 'latin1'), screen, table, image, Buffer.from([minimum]), ...blocks,
    Buffer.from([0, 0x3b])]);
}

// Codes of growing width, least significant bit first; the table starts
// again when it is full.
function lzw(indices, minimum) {
  const clear = 1 << minimum;
  const out = [];
  let bits = 0;
  let count = 0;
  let size = minimum + 1;
  let next = clear + 2;
  let codes = new Map();
  const put = (code) => {
    bits |= code << count;
    count += size;
    for (; count >= 8; count -= 8, bits >>>= 8) out.push(bits & 0xff);
  };
  put(clear);
  let prefix = indices[0];
  for (let i = 1; i < indices.length; i++) {
    const key = prefix * 256 + indices[i];
    if (codes.has(key)) {
      prefix = codes.get(key);
      continue;
    }
    put(prefix);
    if (next === 4096) {
      put(clear);
      codes = new Map();
      size = minimum + 1;
      next = clear + 2;
    } else {
      if (next >= 1 << size) size++;
      codes.set(key, next++);
    }
    prefix = indices[i];
  }
  put(prefix);
  put(clear + 1);
  if (count > 0) out.push(bits & 0xff);
  return Buffer.from(out);
}
