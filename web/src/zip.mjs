// SPDX-License-Identifier: MIT
// Every tape in one ZIP, stored as it is: tapes hardly shrink, and a
// stored ZIP needs no more than these headers.

// A ZIP without its 64-bit extension counts at most this many entries.
export const ZIP_MOST_ENTRIES = 0xffff;

const encoder = new TextEncoder();
let crcTable = null;

export function crc32(bytes) {
  crcTable ||= Int32Array.from({ length: 256 }, (_, n) => {
    for (let k = 0; k < 8; k++) n = n & 1 ? 0xedb88320 ^ (n >>> 1) : n >>> 1;
    return n;
  });
  let crc = -1;
  for (let i = 0; i < bytes.length; i++) crc = crcTable[(crc ^ bytes[i]) & 0xff] ^ (crc >>> 8);
  return ~crc >>> 0;
}

// Little-endian fields, each [bytes, value], followed by byte strings.
function fields(list, ...tails) {
  const out = new Uint8Array(list.reduce((sum, [bytes]) => sum + bytes, 0) +
    tails.reduce((sum, tail) => sum + tail.length, 0));
  let at = 0;
  for (const [bytes, value] of list) {
    for (let i = 0; i < bytes; i++) out[at++] = value >>> (8 * i);
  }
  for (const tail of tails) {
    out.set(tail, at);
    at += tail.length;
  }
  return out;
}

// Names are UTF-8, as bit 11 says. The entries say they were made on Unix
// (with the permissions of an ordinary file), which is what makes Info-ZIP's
// unzip trust that flag; its own Unicode Path field says it again for
// readers that only look there. Names are made distinct, letter case aside,
// by a number: "pic.tap", "pic (2).tap". Between entries it lets the page
// draw, through the given wait, every few milliseconds.
export async function zipOfTapes(tapes, wait) {
  const now = new Date();
  const time = (now.getHours() << 11) | (now.getMinutes() << 5) | (now.getSeconds() >> 1);
  const date = ((now.getFullYear() - 1980) << 9) | ((now.getMonth() + 1) << 5) | now.getDate();
  const parts = [];
  const directory = [];
  const taken = new Set();
  const lastNumber = new Map();
  const key = (name) => name.normalize('NFC').toLowerCase();
  let offset = 0;
  let slice = performance.now();
  for (const { tapeName, tape, crc } of tapes) {
    if (performance.now() - slice > 8) {
      await wait();
      slice = performance.now();
    }
    let name = tapeName;
    let count = lastNumber.get(key(tapeName)) || 1;
    while (taken.has(key(name))) name = tapeName.replace(/(\.tap)?$/i, ` (${++count})$1`);
    lastNumber.set(key(tapeName), count);
    taken.add(key(name));
    const bytes = encoder.encode(name);
    // Tag, size, version 1, the CRC-32 of the name in the header, the name.
    const unicode = /^[\x20-\x7e]*$/.test(name) ? new Uint8Array(0)
      : fields([[2, 0x7075], [2, 5 + bytes.length], [1, 1], [4, crc32(bytes)]], bytes);
    // Version 2.0, UTF-8 name, stored, time, date, CRC-32, both sizes, name and extra lengths.
    const common = [[2, 0x800], [2, 0], [2, time], [2, date], [4, crc],
      [4, tape.length], [4, tape.length], [2, bytes.length], [2, unicode.length]];
    parts.push(fields([[4, 0x04034b50], [2, 20], ...common], bytes, unicode), tape);
    // Made by Unix (3) to version 2.0; no comment, disk 0, a binary file, -rw-r--r--.
    directory.push(fields([[4, 0x02014b50], [2, 0x0314], [2, 20], ...common, [2, 0], [2, 0], [2, 0],
      [4, 0o100644 * 0x10000], [4, offset]], bytes, unicode));
    offset += 30 + bytes.length + unicode.length + tape.length;
  }
  const size = directory.reduce((sum, entry) => sum + entry.length, 0);
  const end = fields([[4, 0x06054b50], [2, 0], [2, 0], [2, tapes.length], [2, tapes.length],
    [4, size], [4, offset], [2, 0]]);
  return new Blob([...parts, ...directory, end], { type: 'application/zip' });
}
