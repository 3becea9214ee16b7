// SPDX-License-Identifier: MIT
// The console tool's own code, built to WebAssembly and inlined as base64:
// its screen reading, tape layout and name rule, the tape's sound and the
// reading of screenshots, and the numbers they are made of.

// Deflated, as the page is assembled.
const MODULE_BASE64 = '@WASM_BASE64@';

export const core = {};
let compiled = null;
let main = null;
const encoder = new TextEncoder();
const decoder = new TextDecoder();

function moduleBytes() {
  const packed = new Blob([Uint8Array.from(atob(MODULE_BASE64), (c) => c.charCodeAt(0))]);
  return new Response(packed.stream().pipeThrough(new DecompressionStream('deflate-raw'))).arrayBuffer();
}

export const coreReady = (typeof WebAssembly === 'object'
  ? moduleBytes().then((bytes) => WebAssembly.instantiate(bytes))
  : Promise.reject(new Error('no WebAssembly'))).then((result) => {
  compiled = result.module;
  main = result.instance.exports;
  Object.assign(core, {
    screenBytes: main.screen_bytes(),
    bitmapBytes: main.bitmap_bytes(),
    sourceBytes: main.source_bytes(),
    tapeBytes: main.tape_bytes(),
    screenAt: main.tape_screen_at(),
    plus3Bytes: main.plus3dos_header_bytes(),
    lowestRate: main.lowest_sample_rate(),
    highestRate: main.highest_sample_rate(),
    wavHeaderBytes: main.wav_header_bytes(),
  });
});

function textAt(exports, pointer) {
  const bytes = new Uint8Array(exports.memory.buffer, pointer);
  return decoder.decode(bytes.subarray(0, bytes.indexOf(0)));
}

// A module of its own for a picture or a sound, which take megabytes: its
// memory, which can only grow, goes with it when it is dropped.
const scratch = () => WebAssembly.instantiate(compiled).then((instance) => instance.exports);

// The tape's name by the tool's rule for a file's name, or null when it is
// too long. The folder part stays as it is: each folder's name is its own.
// The name goes in as UTF-8, the bytes the console tool sees on Linux.
export function tapeName(path) {
  const slash = path.lastIndexOf('/') + 1;
  const name = encoder.encode(path.slice(slash));
  const at = main.room(name.length + 1) >>> 0;
  if (at === 0) return null;
  const memory = new Uint8Array(main.memory.buffer);
  memory.set(name, at);
  memory[at + name.length] = 0;
  const derived = main.tape_name(at) >>> 0;
  return derived === 0 ? null : path.slice(0, slash) + textAt(main, derived);
}

// The tape of the screen in the file's first bytes, behind a +3DOS header
// or not, written into the tape given; returns where the screen started.
export function compose(head, tape) {
  new Uint8Array(main.memory.buffer).set(head, main.source() >>> 0);
  const screenAt = main.compose(head.length);
  const at = main.tape() >>> 0;
  tape.set(new Uint8Array(main.memory.buffer, at, core.tapeBytes));
  return screenAt;
}

// The tape of the screen in a picture's RGBA, or the verdict against it:
// { tape } or { size: true } or { column, row } from 0.
export async function pictureTape(pixels, tape) {
  const exports = await scratch();
  const at = exports.room(pixels.data.length) >>> 0;
  if (at === 0) return null;
  new Uint8Array(exports.memory.buffer).set(pixels.data, at);
  const reading = exports.picture(pixels.data.length, pixels.width, pixels.height);
  // A byte each: the verdict (0 a screen, 1 not a screen's size, 2 a cell
  // that breaks the rule), then that cell's column and row.
  const verdict = reading & 0xff;
  if (verdict === 1) return { size: true };
  if (verdict) return { column: reading >> 8 & 0xff, row: reading >> 16 };
  tape.set(new Uint8Array(exports.memory.buffer, exports.tape() >>> 0, core.tapeBytes));
  return { tape };
}

// The tape's sound as a WAV file, made by a module of its own.
export async function sound(tape, rate, bits) {
  const exports = await scratch();
  new Uint8Array(exports.memory.buffer).set(tape, exports.tape() >>> 0);
  const at = exports.sound(rate, bits) >>> 0;
  if (at === 0) throw new Error('no memory for the sound');
  const header = core.wavHeaderBytes;
  const size = header + new DataView(exports.memory.buffer).getUint32(at + header - 4, true);
  return new Uint8Array(exports.memory.buffer, at, size);
}

// What is not a screen, told by its first bytes (read as Latin-1). A TAP
// starts with a header block whose bytes from the flag on XOR to zero.
const FORMATS = [
  ['png', /^\x89PNG\r\n\x1a\n/],
  ['jpeg', /^\xff\xd8\xff/],
  ['gif', /^GIF8[79]a/],
  ['bmp', /^BM[^]{12}[\x0c\x28\x34\x38\x40\x6c\x7c]\0\0\0/],
  ['webp', /^RIFF[^]{4}WEBP/],
  ['zip', /^PK(\x03\x04|\x05\x06)/],
  ['tzx', /^ZXTape!\x1a/],
  ['pdf', /^%PDF-/],
  ['tap', /^\x13\0\0[\0-\x03][^]{17}/, (head) => head.subarray(2, 21).reduce((a, b) => a ^ b) === 0],
  // No control character but tab, line feed, form feed and carriage return.
  ['text', /^[^\0-\x08\x0b\x0e-\x1f\x7f]+$/],
];

export function formatOf(head) {
  const start = String.fromCharCode.apply(null, head);
  return FORMATS.find(([, pattern, check]) => pattern.test(start) && (!check || check(head)))?.[0];
}

const PLUS3_SIGNATURE = 'PLUS3DOS\x1a';

// For a file that starts with the +3DOS signature, what keeps its header
// from being a screen's, as SAVE SCREEN$ writes it; '' for a screen's.
export function plus3Fault(head) {
  if (String.fromCharCode.apply(null, head.subarray(0, PLUS3_SIGNATURE.length)) !== PLUS3_SIGNATURE) return '';
  if (head.length < core.plus3Bytes) return 'cut';
  const fields = new DataView(head.buffer, head.byteOffset, core.plus3Bytes);
  const sum = head.subarray(0, core.plus3Bytes - 1).reduce((total, byte) => total + byte, 0) & 0xff;
  if (sum !== head[core.plus3Bytes - 1]) return 'checksum';
  // The tape header that the +3DOS header carries: type 3 (CODE), length, address.
  if (head[15] !== 3) return 'type';
  if (fields.getUint16(16, true) !== core.screenBytes) return 'length';
  if (fields.getUint16(18, true) !== 16384) return 'address';
  if (fields.getUint32(11, true) !== core.plus3Bytes + core.screenBytes) return 'size';
  return '';
}
