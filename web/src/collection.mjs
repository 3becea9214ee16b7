// SPDX-License-Identifier: MIT
// The collection: every file given, in order, read and turned into its
// tape, or told why there is none. The work goes in slices short enough
// that the page keeps drawing and answering while thousands convert.
import { compose, core, coreReady, pictureTape, tapeName } from './core.mjs';
import { crc32 } from './zip.mjs';

// Files read at once: one read spreads its round trip through the
// browser over them all.
const BATCH = 100;
// Work done between two frames, leaving the rest of each for drawing and
// answering.
const SLICE_MS = 16;
// Tapes are kept side by side in blocks of this many: one object each
// would cost more than the tape.
const BLOCK = 256;
// Pictures that keep every colour as it was drawn.
const PICTURES = ['png', 'gif', 'bmp', 'webp'];

// Each record: its path, its size, and once read, either its tape, tape
// name and notes, or its refusal ([key, value]).
export const state = {
  records: [],
  pending: [],
  done: 0,
  total: 0,
  running: false,
  // Bumped by "clear", so that work begun before it is thrown away.
  generation: 0,
  made: 0,
  failed: 0,
  noted: 0,
};

let changed = () => {};
export const onCollectionChange = (callback) => {
  changed = callback;
};

let block = null;
let blockUsed = 0;

function newTape() {
  if (!block || blockUsed === BLOCK) {
    block = new Uint8Array(BLOCK * core.tapeBytes);
    blockUsed = 0;
  }
  return block.subarray(blockUsed * core.tapeBytes, ++blockUsed * core.tapeBytes);
}

// A tape not kept goes back to its block.
function unused(tape) {
  if (block && tape.buffer === block.buffer && tape.byteOffset === (blockUsed - 1) * core.tapeBytes) blockUsed--;
}

// The next frame, and the next task after it: a chain of short tasks alone
// would let the browser put off drawing. A hidden page draws no frames and
// slows its timers to one a second, so it goes on at the next task; a
// timer stands in for a frame that hiding the page holds back.
const channel = new MessageChannel();
const waiting = [];
channel.port1.onmessage = () => waiting.shift()();
export const nextFrame = () => new Promise((resolve) => {
  if (document.hidden) {
    waiting.push(resolve);
    channel.port2.postMessage(0);
  } else {
    setTimeout(resolve, 100);
    requestAnimationFrame(() => setTimeout(resolve));
  }
});

// Reading a batch and converting the one before share each frame's slice.
let sliceStart = 0;
async function pause() {
  if (performance.now() - sliceStart < SLICE_MS) return;
  changed();
  await nextFrame();
  sliceStart = performance.now();
}

// Whether a record counts as having notes: a picture's missing FLASH is
// information, not a warning.
export const hasNotes = (record) => record.notes.some(([key]) => key !== 'picture');

function count(record, sign) {
  if (record.tape) state.made += sign;
  else state.failed += sign;
  if (hasNotes(record)) state.noted += sign;
}

function finish(record, tape) {
  const name = tapeName(record.path);
  if (name === null) {
    unused(tape);
    record.refusal = ['tooLong'];
    return;
  }
  record.tape = tape;
  record.tapeName = name;
  record.crc = crc32(tape);
  const attributes = tape.subarray(core.screenAt + core.bitmapBytes, core.screenAt + core.screenBytes);
  record.flashes = attributes.some((attribute) => attribute & 0x80);
}

// Reads a picture file into its screen's tape, or says why it can't. The
// browser decodes it, as drawn: no colour management, no premultiplying.
async function readPicture(record, file, kind) {
  let pixels;
  try {
    const bitmap = await createImageBitmap(file, { colorSpaceConversion: 'none', premultiplyAlpha: 'none' });
    const canvas = document.createElement('canvas');
    canvas.width = bitmap.width;
    canvas.height = bitmap.height;
    const context = canvas.getContext('2d', { willReadFrequently: true });
    context.drawImage(bitmap, 0, 0);
    bitmap.close();
    pixels = context.getImageData(0, 0, canvas.width, canvas.height);
    // Its memory now, not when it is collected: a collection may hold thousands.
    canvas.width = 0;
  } catch {
    record.refusal = ['undecodable', kind];
    return;
  }
  const tape = newTape();
  const reading = await pictureTape(pixels, tape);
  if (!reading?.tape) unused(tape);
  if (!reading) record.refusal = ['undecodable', kind];
  else if (reading.size) record.refusal = ['size', [pixels.width, pixels.height]];
  else if (!reading.tape) {
    record.refusal = ['cell', [reading.column + 1, reading.row + 1]];
    // Kept to show where the cell is.
    record.file = file;
  } else {
    record.notes.push(['picture', kind]);
    finish(record, reading.tape);
  }
}

// Decides what becomes of one file read, as the console tool reads it; a
// promise for a picture. A +3DOS header that is not a screen's, damaged or
// cut short included, is named as such, and so is an empty file.
function settle(record, file, head) {
  const want = core.screenBytes;
  if (head === null) {
    record.refusal = ['unreadable'];
    return undefined;
  }
  if (record.size === 0) {
    record.refusal = ['empty'];
    return undefined;
  }
  const tape = newTape();
  const { format, fault, held } = compose(head, tape);
  if (format !== 'screen' && format !== 'plus3') unused(tape);
  if (PICTURES.includes(format)) return readPicture(record, file, format);
  if (fault) {
    unused(tape);
    record.refusal = ['plus3bad', fault];
  } else if (format === 'jpeg') record.refusal = ['jpeg'];
  else if (format !== 'screen' && format !== 'plus3') record.refusal = ['format', format];
  else {
    if (format === 'plus3') record.notes.push(['plus3']);
    if (held < want) record.notes.push(['short', held, want]);
    if (record.size > want && format === 'screen') record.notes.push(['long', record.size, want]);
    finish(record, tape);
  }
  return undefined;
}

// A file that the browser can no longer find says that it has no bytes:
// reading it whole, which costs nothing for an empty one, tells them apart.
async function readHead({ file }) {
  try {
    return new Uint8Array(await (file.size > 0 ? file.slice(0, core.sourceBytes) : file).arrayBuffer());
  } catch {
    return null;
  }
}

// The first bytes of each file (a screen, behind a +3DOS header if any),
// or null for one that can't be read. One read for the whole batch is
// several times faster than one per file; a file that can't be read
// spoils it, and then each is read on its own. A short file goes whole.
// A chosen file's size, and so a slice of it, costs a round trip to the
// browser that holds up the page: they are taken a slice at a time.
async function readBatch() {
  const batch = state.pending.splice(0, BATCH);
  const want = core.sourceBytes;
  const parts = [];
  let total = 0;
  for (const given of batch) {
    given.size = given.file.size;
    if (given.size > 0) parts.push(given.size > want ? given.file.slice(0, want) : given.file);
    total += Math.min(given.size, want);
    await pause();
  }
  let heads = null;
  try {
    const all = new Uint8Array(await new Blob(parts).arrayBuffer());
    if (all.length === total) {
      let at = 0;
      heads = await Promise.all(batch.map((given) =>
        (given.size > 0 ? all.subarray(at, (at += Math.min(given.size, want))) : readHead(given))));
    }
  } catch {
    // Read them one by one.
  }
  return [batch, heads || await Promise.all(batch.map(readHead))];
}

// Converts what is pending, reading the next batch while this one is dealt with.
async function run() {
  const started = state.generation;
  state.running = true;
  changed();
  try {
    await coreReady;
  } catch {
    return;
  }
  let reading = null;
  sliceStart = performance.now();
  for (;;) {
    const current = reading || (state.pending.length > 0 ? readBatch() : null);
    if (!current) break;
    const [batch, heads] = await current;
    if (started !== state.generation) return;
    reading = state.pending.length > 0 ? readBatch() : null;
    for (const [index, { file, path, size }] of batch.entries()) {
      const record = { path, size, notes: [], tape: null };
      // Pictures one at a time: each takes megabytes while it is read.
      const picture = settle(record, file, heads[index]);
      if (picture) await picture;
      if (started !== state.generation) return;
      state.records.push(record);
      count(record, 1);
      state.done++;
      await pause();
      if (started !== state.generation) return;
    }
    changed();
  }
  state.running = false;
  state.done = 0;
  state.total = 0;
  changed();
}

export function addFiles(list) {
  if (list.length === 0) return;
  // One by one: spread into a call, a hundred thousand files would pass
  // the engine's limit on arguments.
  for (const given of list) state.pending.push(given);
  state.total += list.length;
  if (!state.running) run();
  changed();
}

export function removeRecord(record) {
  const index = state.records.indexOf(record);
  if (index < 0) return;
  state.records.splice(index, 1);
  count(record, -1);
  record.tape = null;
  record.phases = null;
  record.file = null;
}

export function clearAll() {
  state.generation++;
  Object.assign(state, { records: [], pending: [], done: 0, total: 0, running: false, made: 0, failed: 0, noted: 0 });
  block = null;
}
