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
    formats: names(main.format_name, 0),
    faults: ['', ...names(main.fault_name, 1)],
  });
});

// Names by number, from the first, until the module has none.
function names(name, first) {
  const all = [];
  for (let at = first; textAt(main, name(at) >>> 0); at++) all.push(textAt(main, name(at) >>> 0));
  return all;
}

function textAt(exports, pointer) {
  const bytes = new Uint8Array(exports.memory.buffer, pointer);
  return decoder.decode(bytes.subarray(0, bytes.indexOf(0)));
}

// A module of its own for a picture or a sound, which take megabytes: its
// memory, which can only grow, goes with it when it is dropped.
const scratch = () => WebAssembly.instantiate(compiled).then((instance) => instance.exports);

// The tape's name by the tool's rule for a file's path below the folder
// given, its folder part kept, or null when it is too long. The name goes
// in as UTF-8, the bytes the console tool sees on Linux.
export function tapeName(path) {
  const name = encoder.encode(path);
  const at = main.room(name.length + 1) >>> 0;
  if (at === 0) return null;
  const memory = new Uint8Array(main.memory.buffer);
  memory.set(name, at);
  memory[at + name.length] = 0;
  const derived = main.tape_name(at) >>> 0;
  return derived === 0 ? null : textAt(main, derived);
}

// What the console tool reads in a file's first bytes: its format (a name
// such as 'screen', 'plus3' or 'png'), what is wrong with a +3DOS header
// that is not a screen's (a name, or ''), and how many of the screen's
// bytes it held. The tape of that screen, completed, goes into the tape given.
export function compose(head, tape) {
  new Uint8Array(main.memory.buffer).set(head, main.source() >>> 0);
  const reading = main.compose(head.length);
  tape.set(new Uint8Array(main.memory.buffer, main.tape() >>> 0, core.tapeBytes));
  return { format: core.formats[reading & 0xff], fault: core.faults[reading >> 8 & 0xff], held: reading >>> 16 };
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
