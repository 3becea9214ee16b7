// SPDX-License-Identifier: MIT
// The tapes, their names, the tool's messages, the tapes' sound and the
// reading of screenshots come from the console tool's own code, built to
// WebAssembly and inlined below as base64. This script reads the files,
// draws the previews that are on screen, plays the sound, and offers the
// tapes one by one or all in one ZIP.
'use strict';

const MODULE_BASE64 = '@WASM_BASE64@';

// A border of 32 Spectrum pixels on every side of the 256x192 picture.
const BORDER = 32;
const WIDTH = 256 + 2 * BORDER;
const HEIGHT = 192 + 2 * BORDER;
const BITMAP_BYTES = 6144;
// Past twice the Spectrum's size a preview only pushes the next one away.
const WIDEST_PREVIEW = 2 * WIDTH;
// The Spectrum swaps FLASH cells every 16 frames at 50 Hz.
const FLASH_MS = 320;
// Loading leaves the border as BASIC set it: white, not bright.
const BORDER_COLOUR = 7;
// Files read at once: enough to spread each read's round trip through the
// browser, few enough that progress shows often.
const BATCH = 100;
// Items stand in groups of this many: adding one lays out its group and
// the row of groups, never every item, and a group off screen is skipped.
const GROUP = 100;
// A ZIP without its 64-bit extension counts at most this many entries.
const ZIP_MOST_ENTRIES = 0xffff;
// Long enough for any browser to have begun saving what a link gave it.
const URL_LIFETIME_MS = 60000;
// A WAV file that every player and phone plays; 8 bits are plenty for a
// signal of two levels, and keep it, and what Play holds, half the size.
const WAV_RATE = 44100;
const WAV_BITS = 8;
// The rates the module makes sound at (tape_signal.h).
const LOWEST_RATE = 22050;
const HIGHEST_RATE = 192000;
// The module's WAV: a 44-byte header whose last field is the data's size.
const WAV_DATA_AT = 44;
// Pictures that keep every colour as it was drawn. JPEG changes them.
const PICTURES = ['png', 'gif', 'bmp', 'webp'];

// Colours 0-7, then 8-15 with BRIGHT, as a canvas holds them in a
// little-endian word: red, green, blue, alpha from the lowest byte up.
// Colour bits: 0 blue, 1 red, 2 green; a lit channel is 0xD7, 0xFF bright.
const PALETTE = Uint32Array.from({ length: 16 }, (_, colour) => {
  const level = colour & 8 ? 0xff : 0xd7;
  return (0xff000000 | (colour & 1 ? level << 16 : 0) | (colour & 4 ? level << 8 : 0) |
    (colour & 2 ? level : 0)) >>> 0;
});

const $ = (id) => document.getElementById(id);
const list = $('results');
const fileInput = $('files');
const flashBox = $('flash');
const encoder = new TextEncoder();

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

// The page's own Spanish is in the HTML, so that it reads without script;
// here is the English of the same elements, by their data-t keys.
const ENGLISH = {
  title: 'VELMORA: from SCR screen to TAP tape',
  intro: 'Turns ZX Spectrum screens into TAP tapes that load them by themselves: SCR files of 6,912 ' +
    'bytes (those a +3 or a Next saves, with their +3DOS header, too) or PNG, GIF, BMP or WebP ' +
    'screenshots from an emulator. Everything happens in this browser: no file leaves your computer and the page ' +
    'works offline.',
  chooseTitle: 'Choose the screens',
  choose: 'Choose files…',
  drop: 'Or drag them anywhere onto this page. Thousands at once are fine.',
  resultsTitle: 'Screens and tapes',
  flash: 'Flashing (FLASH): ink and paper swap every 0.32 s, as on the Spectrum.',
  zip: 'Download all (ZIP)',
  clear: 'Clear the list',
  loadTitle: 'How to load the tape',
  load: 'On a Spectrum, type <kbd>LOAD ""</kbd> (the J key, and Symbol Shift + P twice), press ' +
    'ENTER, then Play, with this computer\'s headphone output wired to the Spectrum\'s EAR socket and ' +
    'the volume up, or play the WAV on another device. In an emulator, open ' +
    'the .tap file as a tape and type <kbd>LOAD ""</kbd>, or let it load by itself. The screen ' +
    'appears and stays until you press a key.',
  palette: 'The preview shows the screen as the Spectrum shows it, with an even white border on ' +
    'all four sides and each Spectrum pixel as a whole square of pixels. Palette: black 0; each ' +
    'lit channel is 0xD7, or 0xFF with BRIGHT (bit 0 blue, bit 1 red, bit 2 green). Download PNG ' +
    'saves it at its real size, border included; chosen again, it gives the same screen, without flashing.',
};
const TABLES = { es: {}, en: ENGLISH };

// Spanish sets numbers of five digits or more in groups of three, apart.
const number = (value) => String(value).replace(/\B(?=(\d{3})+$)/g,
  language === 'en' ? ',' : value < 1e4 ? '' : '\u00a0');
// A name on its own, so that a right-to-left one can't reorder the line.
const isolated = (name) => element('bdi', [name]);

// What each format is called.
const KINDS = {
  es: {
    png: 'una imagen PNG', jpeg: 'una imagen JPEG', gif: 'una imagen GIF', bmp: 'una imagen BMP',
    webp: 'una imagen WebP', zip: 'un archivo ZIP', tap: 'una cinta TAP', tzx: 'una cinta TZX',
    pdf: 'un documento PDF', text: 'un texto',
  },
  en: {
    png: 'a PNG image', jpeg: 'a JPEG image', gif: 'a GIF image', bmp: 'a BMP image',
    webp: 'a WebP image', zip: 'a ZIP file', tap: 'a TAP tape', tzx: 'a TZX tape',
    pdf: 'a PDF document', text: 'plain text',
  },
};

// What the page says with numbers and names, as lists of text and nodes.
const SAY = {
  es: {
    other: 'English',
    otherCode: 'en',
    progress: (done, total) => [`Convirtiendo: ${number(done)} de ${number(total)}`],
    summary: (made, failed, noted) =>
      [`Listo. Convertidas: ${number(made)}. Fallidas: ${number(failed)}. Con avisos: ${number(noted)}.`],
    preview: (name) => `Vista previa de ${name}`,
    plus3: () => ['Leído como archivo +3DOS (guardado en un +3 o un Next): la pantalla son los 6912 ' +
      'bytes que siguen a su cabecera.'],
    picture: (kind) => [`Leída de ${KINDS.es[kind]}. Una imagen no muestra el parpadeo (FLASH): ` +
      'ninguna celda parpadea.'],
    undecodable: (kind) => [`Parece ${KINDS.es[kind]}, pero este navegador no ha podido leerla: no se ` +
      'ha hecho ninguna cinta.'],
    size: ([width, height]) => [`La imagen mide ${number(width)} × ${number(height)} píxeles; una ` +
      'pantalla de Spectrum mide 256 × 192, con un borde igual por cada lado o sin él, a cualquier ' +
      'escala entera. No se ha hecho ninguna cinta.'],
    cell: ([column, row]) => [`No es una pantalla de Spectrum: la celda de la columna ${column} de 32, ` +
      `fila ${row} de 24, tiene más de dos colores, o dos de distinto brillo. No se ha hecho ninguna cinta.`],
    short: (have, want) => [`Archivo corto: tiene ${number(have)} de ${number(want)} bytes. Se ha ` +
      'completado como lo completa VELMORA: el mapa de bits que falta queda en blanco y los ' +
      'atributos que faltan valen 0x38 (tinta negra sobre papel blanco).'],
    long: (have, want) => [`Archivo largo: tiene ${number(have)} bytes. Solo se usan los primeros ` +
      `${number(want)}, como en VELMORA.`],
    empty: () => ['El archivo está vacío: no hay ninguna pantalla que convertir.'],
    unreadable: () => ['No se pudo leer el archivo. ¿Ha cambiado, se ha movido o se ha borrado después de elegirlo?'],
    format: (kind) => [`Parece ${KINDS.es[kind]}, no una pantalla SCR: no se ha hecho ninguna cinta.`],
    save: (name, bytes) => ['Descargar ', isolated(name), ` (${number(bytes)} bytes)`],
    play: 'Reproducir',
    stop: 'Detener',
    left: (time) => `Quedan ${time}`,
    wav: 'Descargar WAV',
    png: 'Descargar PNG',
    remove: 'Quitar',
    of: (text, name) => `${text} de ${name}`,
    noSound: () => 'Este navegador no ha podido hacer el sonido de la cinta.',
    noWasm: () => 'Este navegador no puede convertir: le falta WebAssembly, o lo tiene desactivado. ' +
      'Prueba con otro navegador o con el programa velmora.',
    tooMany: () => `Un ZIP admite como mucho ${number(ZIP_MOST_ENTRIES)} cintas: quita algunas de ` +
      'la lista o descárgalas una a una.',
    zipName: 'cintas.zip',
  },
  en: {
    other: 'Español',
    otherCode: 'es',
    progress: (done, total) => [`Converting: ${number(done)} of ${number(total)}`],
    summary: (made, failed, noted) =>
      [`Done. Converted: ${number(made)}. Failed: ${number(failed)}. With notes: ${number(noted)}.`],
    preview: (name) => `Preview of ${name}`,
    plus3: () => ['Read as a +3DOS file (saved on a +3 or a Next): the screen is the 6,912 bytes after ' +
      'its header.'],
    picture: (kind) => [`Read from ${KINDS.en[kind]}. A picture can't show flashing (FLASH): no cell flashes.`],
    undecodable: (kind) => [`This looks like ${KINDS.en[kind]}, but this browser could not read it: no ` +
      'tape was made.'],
    size: ([width, height]) => [`The picture is ${number(width)} × ${number(height)} pixels; a Spectrum ` +
      'screen is 256 × 192, with an even border or none, at any whole-number scale. No tape was made.'],
    cell: ([column, row]) => [`Not a Spectrum screen: the cell in column ${column} of 32, row ${row} of ` +
      '24, has more than two colours, or two of different brightness. No tape was made.'],
    short: (have, want) => [`Short file: ${number(have)} of ${number(want)} bytes. Completed as ` +
      'VELMORA completes it: the missing bitmap is blank and the missing attributes are 0x38 ' +
      '(black ink on white paper).'],
    long: (have, want) => [`Long file: ${number(have)} bytes. Only the first ${number(want)} are ` +
      'used, as in VELMORA.'],
    empty: () => ['The file is empty: there is no screen to convert.'],
    unreadable: () => ['The file could not be read. Was it changed, moved or deleted after it was chosen?'],
    format: (kind) => [`This looks like ${KINDS.en[kind]}, not an SCR screen: no tape was made.`],
    save: (name, bytes) => ['Download ', isolated(name), ` (${number(bytes)} bytes)`],
    play: 'Play',
    stop: 'Stop',
    left: (time) => `${time} left`,
    wav: 'Download WAV',
    png: 'Download PNG',
    remove: 'Remove',
    of: (text, name) => `${text} of ${name}`,
    noSound: () => 'This browser could not make the tape\'s sound.',
    noWasm: () => 'This browser can\'t convert: it lacks WebAssembly, or has it turned off. Try ' +
      'another browser or the velmora program.',
    tooMany: () => `A ZIP holds at most ${number(ZIP_MOST_ENTRIES)} tapes: remove some from the ` +
      'list or download them one by one.',
    zipName: 'tapes.zip',
  },
};

function element(tag, parts = [], className = '') {
  const made = document.createElement(tag);
  made.append(...parts);
  if (className) made.className = className;
  return made;
}

// Every file chosen, in order: its name and size, and once read, either
// its tape and the tool's outcome or why there is none.
let records = [];
let pending = [];
let progress = { done: 0, total: 0 };
// Bumped by "clear", so that a batch read before it is thrown away.
let generation = 0;
let running = false;
let statusKey = '';
let language = 'es';
let module = null;
let compiled = null;
let tool = null;

function textAt(pointer, exports = module) {
  const bytes = new Uint8Array(exports.memory.buffer, pointer);
  return new TextDecoder().decode(bytes.subarray(0, bytes.indexOf(0)));
}

const moduleReady = (typeof WebAssembly === 'object'
  ? WebAssembly.instantiate(Uint8Array.from(atob(MODULE_BASE64), (c) => c.charCodeAt(0)))
  : Promise.reject(new Error('no WebAssembly'))).then((result) => {
  compiled = result.module;
  module = result.instance.exports;
  tool = {
    success: textAt(module.success_text()),
    failure: textAt(module.failure_text()),
    tooLong: textAt(module.name_too_long_text()).trim(),
    screenBytes: module.screen_bytes(),
    sourceBytes: module.source_bytes(),
    tapeBytes: module.tape_bytes(),
    screenAt: module.tape_screen_at(),
  };
});

// A module of its own for a picture or a sound, which take megabytes: its
// memory, which can only grow, goes with it when it is dropped.
const scratch = () => WebAssembly.instantiate(compiled).then((instance) => instance.exports);

// The tape that the module laid out, and its name by the tool's rule,
// null when the name is too long. The name goes in as UTF-8, the bytes
// the console tool sees on Linux.
function named(exports, sourceName) {
  const tapeAt = exports.tape() >>> 0;
  const tape = new Uint8Array(exports.memory.buffer).slice(tapeAt, tapeAt + tool.tapeBytes);
  const name = encoder.encode(sourceName);
  const nameAt = exports.room(name.length + 1) >>> 0;
  if (nameAt === 0) return { tape, tapeName: null };
  const memory = new Uint8Array(exports.memory.buffer);  // a grown memory has a new buffer
  memory.set(name, nameAt);
  memory[nameAt + name.length] = 0;
  const tapeNameAt = exports.tape_name(nameAt) >>> 0;
  return { tape, tapeName: tapeNameAt === 0 ? null : textAt(tapeNameAt, exports) };
}

// Reads a picture file into its screen's tape, or says why it can't. The
// browser decodes it, as drawn: no colour management, no premultiplying.
async function readPicture(record, kind) {
  let pixels;
  try {
    const bitmap = await createImageBitmap(record.file, { colorSpaceConversion: 'none', premultiplyAlpha: 'none' });
    const canvas = element('canvas');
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
  const exports = await scratch();
  const at = exports.room(pixels.data.length) >>> 0;
  if (at === 0) {
    record.refusal = ['undecodable', kind];
    return;
  }
  new Uint8Array(exports.memory.buffer).set(pixels.data, at);
  const reading = exports.picture(pixels.data.length, pixels.width, pixels.height);
  // A byte each: the verdict (0 a screen, 1 not a screen's size, 2 a cell
  // that breaks the rule), then that cell's column and row, from 0.
  const verdict = reading & 0xff;
  if (verdict === 1) record.refusal = ['size', [pixels.width, pixels.height]];
  else if (verdict) record.refusal = ['cell', [(reading >> 8 & 0xff) + 1, (reading >> 16) + 1]];
  else {
    record.notes.push(['picture', kind]);
    finish(record, named(exports, record.name));
  }
}

// The tape's sound as a WAV file, made by a module of its own.
async function sound(tape, rate, bits) {
  const exports = await scratch();
  new Uint8Array(exports.memory.buffer).set(tape, exports.tape() >>> 0);
  const at = exports.sound(rate, bits) >>> 0;
  if (at === 0) throw new Error('no memory for the sound');
  const size = WAV_DATA_AT + new DataView(exports.memory.buffer).getUint32(at + WAV_DATA_AT - 4, true);
  return new Uint8Array(exports.memory.buffer, at, size);
}

function formatOf(head) {
  const start = String.fromCharCode.apply(null, head);
  return FORMATS.find(([, pattern, check]) => pattern.test(start) && (!check || check(head)))?.[0];
}

// Decides what becomes of one file read; a promise for a picture. A
// 6912-byte file is a screen whatever its bytes; other sizes keep the
// console tool's behaviour unless they are empty, a picture, or plainly
// something else. Where the screen starts, behind a +3DOS header or not,
// is the console tool's own decision.
function settle(record, head) {
  const want = tool.screenBytes;
  record.notes = [];
  if (head === null) {
    record.refusal = ['unreadable'];
    return undefined;
  }
  const format = record.size === want ? undefined : record.size === 0 ? 'empty' : formatOf(head);
  if (PICTURES.includes(format)) return readPicture(record, format);
  if (format) {
    record.refusal = format === 'empty' ? ['empty'] : ['format', format];
    return undefined;
  }
  new Uint8Array(module.memory.buffer).set(head, module.source() >>> 0);
  const screenAt = module.compose(head.length);
  const have = record.size - screenAt;
  if (screenAt) record.notes.push(['plus3']);
  if (have < want) record.notes.push(['short', have, want]);
  if (have > want && !screenAt) record.notes.push(['long', record.size, want]);
  finish(record, named(module, record.name));
  return undefined;
}

function finish(record, { tape, tapeName }) {
  const want = tool.screenBytes;
  if (tapeName === null) {
    record.lines = [[tool.tooLong, 'failure'], [tool.failure, 'failure']];
    return;
  }
  record.tape = tape;
  record.tapeName = tapeName;
  record.lines = [[tool.success, 'success']];
  const attributes = tape.subarray(tool.screenAt + BITMAP_BYTES, tool.screenAt + want);
  record.flashes = attributes.some((attribute) => attribute & 0x80);
  if (record.flashes) flashing++;
}

// ---- Previews: drawn only while on or near the screen, dropped after.

let near = new Set();
let scale = 1;
let phase = 0;
let flashTimer = 0;
// How many screens in the list have FLASH cells.
let flashing = 0;

// The display at one pixel per Spectrum pixel, FLASH cells swapped or not.
function drawDisplay(screen, swapped) {
  const image = new ImageData(WIDTH, HEIGHT);
  const pixels = new Uint32Array(image.data.buffer).fill(PALETTE[BORDER_COLOUR]);
  for (let y = 0; y < 192; y++) {
    // Thirds of the screen, pixel lines within a character row, character rows.
    const line = ((y & 0xc0) << 5) | ((y & 0x07) << 8) | ((y & 0x38) << 2);
    for (let x = 0; x < 256; x++) {
      const attribute = screen[BITMAP_BYTES + (y >> 3) * 32 + (x >> 3)];
      let ink = (screen[line | (x >> 3)] >> (7 - (x & 7))) & 1;
      if (swapped && attribute & 0x80) ink ^= 1;
      const colour = (ink ? attribute & 7 : (attribute >> 3) & 7) | ((attribute & 0x40) >> 3);
      pixels[(BORDER + y) * WIDTH + BORDER + x] = PALETTE[colour];
    }
  }
  const canvas = element('canvas');
  canvas.width = WIDTH;
  canvas.height = HEIGHT;
  canvas.getContext('2d').putImageData(image, 0, 0);
  return canvas;
}

function paint(record) {
  const { canvas, tape } = record;
  if (!record.phases) {
    const screen = tape.subarray(tool.screenAt, tool.screenAt + tool.screenBytes);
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

function release(record) {
  if (!record.canvas) return;
  record.canvas.width = 0;
  record.canvas.height = 0;
  delete record.canvas.dataset.phase;
  record.phases = null;
}

// One clock for every preview while any screen has FLASH cells; each tick
// repaints only those near the screen that have them.
function keepFlashing() {
  const wanted = flashBox.checked && flashing > 0;
  if (wanted && !flashTimer) {
    flashTimer = setInterval(() => {
      phase ^= 1;
      near.forEach((record) => record.flashes && paint(record));
    }, FLASH_MS);
  } else if (!wanted && flashTimer) {
    clearInterval(flashTimer);
    flashTimer = 0;
  }
}

// Finds the previews on or within half a screen of the window, paints
// those that have come near and drops those that have left. Groups stand
// in order, so a binary search finds the first near one. It runs on
// scrolling and on changes to the list, and costs nothing at rest, as an
// observer of every item would on each frame that FLASH draws.
function look() {
  const margin = innerHeight / 2;
  const groups = list.children;
  let low = 0;
  let high = groups.length;
  while (low < high) {
    const middle = (low + high) >> 1;
    if (groups[middle].getBoundingClientRect().bottom < -margin) low = middle + 1;
    else high = middle;
  }
  const seen = new Set();
  for (let i = low; i < groups.length && groups[i].getBoundingClientRect().top <= innerHeight + margin; i++) {
    for (const item of groups[i].children) {
      const box = item.getBoundingClientRect();
      if (box.bottom >= -margin && box.top <= innerHeight + margin && item.record.tape) seen.add(item.record);
    }
  }
  near.forEach((record) => seen.has(record) || release(record));
  seen.forEach((record) => near.has(record) || paint(record));
  near = seen;
  keepFlashing();
}

// A group's size before it is first shown is guessed from its count.
function count(group) {
  if (group.childElementCount === 0) group.remove();
  else group.style.setProperty('--count', group.childElementCount);
}

function place(items) {
  let group = list.lastElementChild;
  for (const item of items) {
    if (!group || group.childElementCount >= GROUP) {
      if (group) count(group);
      group = list.appendChild(element('div', [], 'group'));
    }
    group.append(item);
  }
  if (group) count(group);
}

// One scale for every preview: a whole number of device pixels for each
// Spectrum pixel keeps them crisp. It fits the list's width and, for a
// phone held sideways, the window's height.
function fit() {
  const item = list.querySelector('.item');
  if (!item) return;
  const style = getComputedStyle(item);
  const width = item.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight);
  const room = Math.min(width, WIDEST_PREVIEW, (innerHeight * 0.9 * WIDTH) / HEIGHT);
  const ratio = devicePixelRatio || 1;
  const fitted = Math.max(1, Math.floor((room * ratio) / WIDTH));
  document.body.style.setProperty('--preview', `${(WIDTH * fitted) / ratio}px`);
  if (fitted !== scale) {
    scale = fitted;
    near.forEach(paint);
  }
  look();
}

// ---- The list.

// What each file offers, in one place: a button per action, and what the
// button does in ACTIONS. While its tape plays, the time left follows.
// Buttons that don't show the name say it to a screen reader: "Quitar
// pic.scr", "Descargar WAV de pic.scr".
function actionsOf(record, say) {
  const offered = [];
  if (record.tape) {
    offered.push(['save', say.save(record.tapeName, record.tape.length), 'main', null],
      playing?.record === record ? ['stop', [say.stop]] : ['play', [say.play]],
      ['wav', [say.wav], '', say.of], ['png', [say.png], '', say.of]);
  }
  offered.push(['remove', [say.remove]]);
  const buttons = offered.map(([action, parts, className = '', label = (text, name) => `${text} ${name}`]) => {
    const button = element('button', parts, className);
    button.type = 'button';
    button.dataset.action = action;
    if (label) button.setAttribute('aria-label', label(parts[0], record.name));
    return button;
  });
  if (playing?.record === record) buttons.splice(2, 0, playing.left);
  return buttons;
}

// A file named after the tape, of another kind.
const sibling = (record, extension) => record.tapeName.replace(/tap$/, extension);

const ACTIONS = {
  save: (record) => offer(new Blob([record.tape], { type: 'application/octet-stream' }), record.tapeName),
  play,
  stop,
  wav: (record) => sound(record.tape, WAV_RATE, WAV_BITS).then(
    (wav) => offer(new Blob([wav], { type: 'audio/wav' }), sibling(record, 'wav')),
    () => setStatus('noSound')),
  // The preview at one pixel per Spectrum pixel, border included, as it
  // stands: FLASH cells as stored.
  png: (record) => {
    const screen = record.tape.subarray(tool.screenAt, tool.screenAt + tool.screenBytes);
    drawDisplay(screen, false).toBlob((blob) => blob && offer(blob, sibling(record, 'png')));
  },
  remove: (record) => {
    const { item } = record;
    const index = records.indexOf(record);
    const next = records[index + 1] || records[index - 1];
    const group = item.parentElement;
    forget(record);
    records.splice(index, 1);
    item.remove();
    count(group);
    (next ? next.item.querySelector('[data-action="remove"]') : $('choose')).focus();
    showSummary();
  },
};

function render(record) {
  const say = SAY[language];
  if (!record.item) {
    record.item = element('div', [], 'item');
    record.item.setAttribute('role', 'listitem');
    record.item.record = record;
  }
  const parts = [element('h3', [isolated(record.name), ` (${number(record.size)} bytes)`])];
  if (record.tape) {
    if (!record.canvas) {
      // No picture, and no memory for one, until the preview comes near.
      record.canvas = element('canvas');
      release(record);
    }
    record.canvas.setAttribute('role', 'img');
    record.canvas.setAttribute('aria-label', say.preview(record.name));
    parts.push(record.canvas);
  }
  for (const [key, ...values] of record.notes || []) parts.push(element('p', say[key](...values), 'note'));
  if (record.refusal) parts.push(element('p', say[record.refusal[0]](record.refusal[1]), 'failure'));
  for (const [text, kind] of record.lines || []) {
    // The console tool's own words, which are Spanish in any language.
    const words = element('samp', [text]);
    words.lang = 'es';
    parts.push(element('p', [words], kind));
  }
  parts.push(element('p', actionsOf(record, say), 'actions'));
  record.item.replaceChildren(...parts);
  return record.item;
}

function forget(record) {
  if (playing?.record === record) stop();
  near.delete(record);
  release(record);
  if (record.flashes) flashing--;
  record.flashes = false;
  record.tape = null;
}

function showSummary() {
  const say = SAY[language];
  $('zip').disabled = !records.some((record) => record.tape);
  $('clear').disabled = records.length === 0;
  $('progress').replaceChildren(...(running ? say.progress(progress.done, progress.total) : []));
  const made = records.filter((record) => record.tape).length;
  const noted = records.filter((record) => record.notes && record.notes.length > 0).length;
  $('summary').replaceChildren(...(running || records.length === 0 ? []
    : say.summary(made, records.length - made, noted)));
  keepFlashing();
}

// A file that the browser can no longer find says that it has no bytes:
// reading it whole, which costs nothing for an empty one, tells them apart.
async function readHead(record) {
  const { file, size } = record;
  try {
    return new Uint8Array(await (size > 0 ? file.slice(0, tool.sourceBytes) : file).arrayBuffer());
  } catch {
    return null;
  }
}

// The first bytes of each file (a screen, behind a +3DOS header if any),
// or null for one that can't be read. One read for the whole batch is
// several times faster than one per file; a file that can't be read
// spoils it, and then each is read on its own. A chosen file's size, and
// a slice of it, each cost a round trip to the browser: a short file goes
// whole.
async function readHeads(batch) {
  const want = tool.sourceBytes;
  for (const record of batch) record.size = record.file.size;
  const sizes = batch.map(({ size }) => Math.min(size, want));
  try {
    const parts = batch.filter(({ size }) => size > 0)
      .map(({ file, size }) => (size > want ? file.slice(0, want) : file));
    const all = new Uint8Array(await new Blob(parts).arrayBuffer());
    if (all.length === sizes.reduce((sum, size) => sum + size, 0)) {
      let at = 0;
      return Promise.all(batch.map((record, index) =>
        (record.size > 0 ? all.subarray(at, (at += sizes[index])) : readHead(record))));
    }
  } catch {
    // Read them one by one.
  }
  return Promise.all(batch.map(readHead));
}

function readBatch() {
  const batch = pending.splice(0, BATCH);
  return readHeads(batch).then((heads) => [batch, heads]);
}

// Shows one batch while the browser reads the next.
async function run() {
  const started = generation;
  running = true;
  try {
    await moduleReady;
  } catch {
    return;
  }
  let reading = null;
  for (;;) {
    const current = reading || (pending.length > 0 ? readBatch() : null);
    if (!current) break;
    const [batch, heads] = await current;
    if (started !== generation) return;
    reading = pending.length > 0 ? readBatch() : null;
    const items = [];
    for (const [index, record] of batch.entries()) {
      // Pictures one at a time: each takes megabytes while it is read.
      const picture = settle(record, heads[index]);
      if (picture) await picture;
      if (started !== generation) return;
      record.file = null;
      items.push(render(record));
    }
    records.push(...batch);
    place(items);
    progress.done += batch.length;
    if (records.length === batch.length) fit();
    showSummary();
    look();
  }
  running = false;
  progress = { done: 0, total: 0 };
  showSummary();
}

function addFiles(files) {
  if (files.length === 0) return;
  // One by one: spread into a call, a hundred thousand files would pass
  // the engine's limit on arguments.
  for (const file of files) pending.push({ file, name: file.name });
  progress.total += files.length;
  if (!running) run();
  showSummary();
}

function clearList() {
  generation++;
  stop();
  records.forEach(forget);
  // Those of a batch cut short were counted, not listed.
  flashing = 0;
  records = [];
  pending = [];
  running = false;
  progress = { done: 0, total: 0 };
  list.replaceChildren();
  urls.forEach((url) => URL.revokeObjectURL(url));
  urls.clear();
  showSummary();
  $('choose').focus();
}

// ---- Sound: one tape at a time plays through the browser's audio.

// The browser's audio, only while a tape plays.
let audio = null;
// The tape playing: its record, the time shown, and once its sound is made,
// the source node, when it ends, and the clock of the time left.
let playing = null;

// Minutes and seconds, rounded up: 0:00 only at the end.
function showLeft() {
  const left = Math.max(0, Math.ceil(playing.ends - audio.currentTime));
  playing.left.textContent = SAY[language].left(`${Math.floor(left / 60)}:${String(left % 60).padStart(2, '0')}`);
}

async function play(record) {
  stop();
  const mine = { record, left: element('span', [], 'left') };
  try {
    // Made and resumed within the click, which lets it sound.
    audio = new AudioContext();
    audio.resume();
    playing = mine;
    setStatus('');
    swap(record, 'stop');
    // At the context's own rate the browser plays the samples as made;
    // a rate the module can't make is resampled from the nearest it can.
    const rate = Math.min(Math.max(audio.sampleRate, LOWEST_RATE), HIGHEST_RATE);
    const wav = await sound(record.tape, rate, WAV_BITS);
    if (playing !== mine) return;
    const buffer = new AudioBuffer({ length: wav.length - WAV_DATA_AT, sampleRate: rate });
    const samples = buffer.getChannelData(0);
    // Unsigned 8-bit samples, centred on 128.
    for (let i = 0; i < samples.length; i++) samples[i] = (wav[WAV_DATA_AT + i] - 128) / 128;
    mine.source = new AudioBufferSourceNode(audio, { buffer });
    mine.source.connect(audio.destination);
    mine.source.onended = stop;
    mine.source.start();
    mine.ends = audio.currentTime + buffer.duration;
    showLeft();
    mine.clock = setInterval(showLeft, 250);
  } catch {
    if (playing === mine) stop();
    setStatus('noSound');
  }
}

// Stops what plays, if anything, and lets its sound go.
function stop() {
  if (!playing) return;
  const { record, source, clock } = playing;
  playing = null;
  clearInterval(clock);
  if (source) {
    source.onended = null;
    source.stop();
    source.disconnect();
  }
  // A running audio wakes the processor even when silent.
  audio.close();
  audio = null;
  swap(record, 'play');
}

// Shows a file's buttons anew, with the focus on one that took the place
// of the one that had it.
function swap(record, action) {
  const focused = record.item.contains(document.activeElement);
  render(record);
  if (focused) record.item.querySelector(`[data-action="${action}"]`).focus();
}

// ---- Saving: a tape, or every tape in one ZIP.

const urls = new Set();

function offer(blob, name) {
  const url = URL.createObjectURL(blob);
  urls.add(url);
  const link = element('a');
  link.href = url;
  link.download = name;
  // Some browsers follow only a link that is in the document.
  document.body.append(link);
  link.click();
  link.remove();
  setTimeout(() => urls.delete(url) && URL.revokeObjectURL(url), URL_LIFETIME_MS);
}

let crcTable = null;

function crc32(bytes) {
  crcTable ||= Int32Array.from({ length: 256 }, (_, n) => {
    for (let k = 0; k < 8; k++) n = n & 1 ? 0xedb88320 ^ (n >>> 1) : n >>> 1;
    return n;
  });
  let crc = -1;
  for (let i = 0; i < bytes.length; i++) crc = crcTable[(crc ^ bytes[i]) & 0xff] ^ (crc >>> 8);
  return ~crc >>> 0;
}

// Little-endian fields, each [bytes, value], followed by a name.
function fields(list, name = new Uint8Array(0)) {
  const out = new Uint8Array(list.reduce((sum, [bytes]) => sum + bytes, 0) + name.length);
  let at = 0;
  for (const [bytes, value] of list) {
    for (let i = 0; i < bytes; i++) out[at++] = value >>> (8 * i);
  }
  out.set(name, at);
  return out;
}

// Every tape, stored as it is: tapes hardly shrink, and a stored ZIP
// needs no more than these headers. Names are UTF-8, as bit 11 says, and
// made distinct, letter case aside, by a number: "pic.tap", "pic (2).tap".
function zipOfTapes(tapes) {
  const now = new Date();
  const time = (now.getHours() << 11) | (now.getMinutes() << 5) | (now.getSeconds() >> 1);
  const date = ((now.getFullYear() - 1980) << 9) | ((now.getMonth() + 1) << 5) | now.getDate();
  const parts = [];
  const directory = [];
  const taken = new Set();
  const lastNumber = new Map();
  const key = (name) => name.normalize('NFC').toLowerCase();
  let offset = 0;
  for (const { tapeName, tape } of tapes) {
    let name = tapeName;
    let count = lastNumber.get(key(tapeName)) || 1;
    while (taken.has(key(name))) name = tapeName.replace(/(\.tap)?$/i, ` (${++count})$1`);
    lastNumber.set(key(tapeName), count);
    taken.add(key(name));
    const bytes = encoder.encode(name);
    // Version 2.0, UTF-8 name, stored, time, date, CRC-32, both sizes, name length, no extra.
    const common = [[2, 20], [2, 0x800], [2, 0], [2, time], [2, date], [4, crc32(tape)],
      [4, tape.length], [4, tape.length], [2, bytes.length], [2, 0]];
    parts.push(fields([[4, 0x04034b50], ...common], bytes), tape);
    directory.push(fields([[4, 0x02014b50], [2, 20], ...common, [2, 0], [2, 0], [2, 0], [4, 0],
      [4, offset]], bytes));
    offset += 30 + bytes.length + tape.length;
  }
  const size = directory.reduce((sum, entry) => sum + entry.length, 0);
  const end = fields([[4, 0x06054b50], [2, 0], [2, 0], [2, tapes.length], [2, tapes.length],
    [4, size], [4, offset], [2, 0]]);
  return new Blob([...parts, ...directory, end], { type: 'application/zip' });
}

function saveAll() {
  const tapes = records.filter((record) => record.tape);
  if (tapes.length > ZIP_MOST_ENTRIES) {
    setStatus('tooMany');
    return;
  }
  setStatus('');
  offer(zipOfTapes(tapes), SAY[language].zipName);
}

// ---- Languages: the page's own words in Spanish or English.

function setStatus(key) {
  statusKey = key;
  $('status').textContent = key ? SAY[language][key]() : '';
}

function speak(code) {
  language = code;
  document.documentElement.lang = code;
  for (const node of document.querySelectorAll('[data-t]')) node.innerHTML = TABLES[code][node.dataset.t];
  const button = $('language');
  button.textContent = SAY[code].other;
  button.lang = SAY[code].otherCode;
  setStatus(statusKey);
  records.forEach(render);
  if (playing?.ends) showLeft();
  showSummary();
}

for (const node of document.querySelectorAll('[data-t]')) TABLES.es[node.dataset.t] = node.innerHTML;

function preferredLanguage() {
  try {
    const chosen = localStorage.getItem('velmora-language');
    if (chosen in SAY) return chosen;
  } catch {
    // Storage may be refused (a file:// page in some browsers): then ask the browser.
  }
  const known = navigator.languages.find((code) => /^(es|en)\b/i.test(code)) || 'es';
  return known.slice(0, 2).toLowerCase();
}

$('language').addEventListener('click', () => {
  const code = SAY[language].otherCode;
  try {
    localStorage.setItem('velmora-language', code);
  } catch {
    // Then the choice lasts as long as the page.
  }
  speak(code);
});

// ---- Start.

speak(preferredLanguage());
$('language').hidden = false;
flashBox.checked = !matchMedia('(prefers-reduced-motion: reduce)').matches;
if (typeof WebAssembly === 'object') $('tool').hidden = false;
moduleReady.catch(() => {
  $('tool').hidden = true;
  setStatus('noWasm');
});

$('choose').addEventListener('click', () => fileInput.click());
fileInput.addEventListener('change', () => {
  const files = Array.from(fileInput.files);
  // Cleared, so that choosing the same file again converts it again.
  fileInput.value = '';
  addFiles(files);
});
$('zip').addEventListener('click', saveAll);
$('clear').addEventListener('click', clearList);
list.addEventListener('click', (event) => {
  const button = event.target.closest('button[data-action]');
  if (button) ACTIONS[button.dataset.action](button.closest('.item').record);
});

function carriesFiles(event) {
  return event.dataTransfer !== null && Array.from(event.dataTransfer.types).includes('Files');
}

// The whole page takes the drop; a file dropped anywhere else would make
// the browser leave the page to show it.
window.addEventListener('dragover', (event) => {
  if (!carriesFiles(event)) return;
  event.preventDefault();
  event.dataTransfer.dropEffect = 'copy';
  document.body.classList.add('dragging');
});
window.addEventListener('dragleave', (event) => {
  if (event.relatedTarget === null) document.body.classList.remove('dragging');
});
window.addEventListener('drop', (event) => {
  if (!carriesFiles(event)) return;
  event.preventDefault();
  document.body.classList.remove('dragging');
  if (!$('tool').hidden) addFiles(Array.from(event.dataTransfer.files));
});

flashBox.addEventListener('change', () => {
  phase = 0;
  near.forEach(paint);
  keepFlashing();
});

// The list's width changes with the window and with its scroll bar; its
// height, as items come, go, or are first laid out, moves them.
let listWidth = 0;
new ResizeObserver(([{ contentRect }]) => {
  if (contentRect.width === listWidth) {
    look();
    return;
  }
  listWidth = contentRect.width;
  fit();
}).observe(list);
window.addEventListener('resize', fit);
window.addEventListener('scroll', look, { passive: true });
