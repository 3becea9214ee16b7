// SPDX-License-Identifier: MIT
// The tapes and their names come from the console tool's own code, built
// to WebAssembly and inlined below as base64; this script only reads the
// files, draws each screen as the Spectrum shows it and offers the tapes.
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
// Colour bits: 0 blue, 1 red, 2 green. BRIGHT raises every lit channel.
const NORMAL_LEVEL = 0xd7;
const BRIGHT_LEVEL = 0xff;
// Loading leaves the border as BASIC set it: white, not bright.
const BORDER_COLOUR = 7;

const encoder = new TextEncoder();
const decoder = new TextDecoder();
const fileInput = document.getElementById('files');
const flashBox = document.getElementById('flash');
const resultList = document.getElementById('results');
const statusLine = document.getElementById('status');
const previews = [];
let flashPhase = 0;

const bridgeReady = WebAssembly.instantiate(
  Uint8Array.from(atob(MODULE_BASE64), (c) => c.charCodeAt(0))).then((r) => r.instance.exports);
bridgeReady.catch(() => {
  statusLine.textContent = 'Este navegador no puede hacer la conversion: le falta WebAssembly.';
  fileInput.disabled = true;
});

function textAt(bridge, pointer) {
  const bytes = new Uint8Array(bridge.memory.buffer, pointer);
  return decoder.decode(bytes.subarray(0, bytes.indexOf(0)));
}

// One conversion by the console tool's code: the completed screen, its
// tape, and the tape's name, null when the name is too long. The name
// goes in as UTF-8, the bytes the console tool sees on Linux.
function convert(bridge, head, sourceName) {
  const screenAt = bridge.screen() >>> 0;
  new Uint8Array(bridge.memory.buffer).set(head, screenAt);
  const tapeAt = bridge.compose(head.length) >>> 0;
  let memory = new Uint8Array(bridge.memory.buffer);
  const screen = memory.slice(screenAt, screenAt + bridge.screen_bytes());
  const tape = memory.slice(tapeAt, tapeAt + bridge.tape_bytes());
  const name = encoder.encode(sourceName);
  const nameAt = bridge.name_room(name.length + 1) >>> 0;
  if (nameAt === 0) return { screen, tape, tapeName: null };
  memory = new Uint8Array(bridge.memory.buffer);  // a grown memory has a new buffer
  memory.set(name, nameAt);
  memory[nameAt + name.length] = 0;
  const tapeNameAt = bridge.tape_name(nameAt) >>> 0;
  return { screen, tape, tapeName: tapeNameAt === 0 ? null : textAt(bridge, tapeNameAt) };
}

function rgb(colour, bright) {
  const level = bright ? BRIGHT_LEVEL : NORMAL_LEVEL;
  return [colour & 2 ? level : 0, colour & 4 ? level : 0, colour & 1 ? level : 0];
}

// The display at one pixel per Spectrum pixel, FLASH cells swapped or not.
function drawDisplay(screen, swapped) {
  const image = new ImageData(WIDTH, HEIGHT);
  const put = (x, y, [r, g, b]) => {
    const at = (y * WIDTH + x) * 4;
    image.data[at] = r;
    image.data[at + 1] = g;
    image.data[at + 2] = b;
    image.data[at + 3] = 255;
  };
  const border = rgb(BORDER_COLOUR, false);
  for (let y = 0; y < HEIGHT; y++) for (let x = 0; x < WIDTH; x++) put(x, y, border);
  for (let y = 0; y < 192; y++) {
    // Thirds of the screen, pixel lines within a character row, character rows.
    const line = ((y & 0xc0) << 5) | ((y & 0x07) << 8) | ((y & 0x38) << 2);
    for (let x = 0; x < 256; x++) {
      const attribute = screen[BITMAP_BYTES + (y >> 3) * 32 + (x >> 3)];
      let ink = (screen[line | (x >> 3)] >> (7 - (x & 7))) & 1;
      if (swapped && attribute & 0x80) ink ^= 1;
      const colour = ink ? attribute & 7 : (attribute >> 3) & 7;
      put(BORDER + x, BORDER + y, rgb(colour, (attribute & 0x40) !== 0));
    }
  }
  const canvas = document.createElement('canvas');
  canvas.width = WIDTH;
  canvas.height = HEIGHT;
  canvas.getContext('2d').putImageData(image, 0, 0);
  return canvas;
}

// A whole number of device pixels for each Spectrum pixel keeps them crisp.
function fit(preview) {
  const ratio = window.devicePixelRatio || 1;
  const room = Math.min(preview.box.clientWidth, WIDEST_PREVIEW);
  const scale = Math.max(1, Math.floor((room * ratio) / WIDTH));
  const { canvas } = preview;
  if (canvas.width !== WIDTH * scale) {
    canvas.width = WIDTH * scale;
    canvas.height = HEIGHT * scale;
  }
  canvas.style.width = `${(WIDTH * scale) / ratio}px`;
}

function paint(preview) {
  const { canvas } = preview;
  const context = canvas.getContext('2d');
  context.imageSmoothingEnabled = false;
  context.drawImage(preview.phases[flashPhase], 0, 0, canvas.width, canvas.height);
  canvas.dataset.phase = String(flashPhase);
}

function append(parent, tag, text, className) {
  const element = document.createElement(tag);
  if (text) element.textContent = text;
  if (className) element.className = className;
  parent.append(element);
  return element;
}

async function addFile(bridge, file) {
  const item = append(resultList, 'li');
  append(item, 'h3', `${file.name} (${file.size} bytes)`);
  const failure = textAt(bridge, bridge.failure_text());
  const screenBytes = bridge.screen_bytes();
  let head;
  try {
    head = new Uint8Array(await file.slice(0, screenBytes).arrayBuffer());
  } catch {
    append(item, 'p', 'No se pudo leer el archivo.', 'failure');
    append(item, 'p', failure, 'failure');
    return;
  }
  const { screen, tape, tapeName } = convert(bridge, head, file.name);

  const box = append(item, 'div', '', 'preview');
  const canvas = append(box, 'canvas');
  canvas.setAttribute('role', 'img');
  canvas.setAttribute('aria-label', `Vista previa de ${file.name}`);
  const preview = { box, canvas, phases: [drawDisplay(screen, false), drawDisplay(screen, true)] };
  previews.push(preview);
  fit(preview);
  paint(preview);

  if (head.length < screenBytes) {
    append(item, 'p', `Archivo corto: tiene ${head.length} de ${screenBytes} bytes. Se ha completado ` +
      'como lo completa VELMORA: el bitmap que falta queda en blanco y los atributos que faltan ' +
      'valen 0x38 (tinta negra sobre papel blanco).', 'note');
  } else if (file.size > screenBytes) {
    append(item, 'p', `Archivo largo: tiene ${file.size} bytes. Solo se usan los primeros ` +
      `${screenBytes}, como en VELMORA.`, 'note');
  }
  if (tapeName === null) {
    append(item, 'p', textAt(bridge, bridge.name_too_long_text()).trim(), 'failure');
    append(item, 'p', failure, 'failure');
    return;
  }
  append(item, 'p', textAt(bridge, bridge.success_text()), 'success');
  const link = append(item, 'a', `Descargar ${tapeName} (${tape.length} bytes)`);
  link.href = URL.createObjectURL(new Blob([tape], { type: 'application/octet-stream' }));
  link.download = tapeName;
}

async function addFiles(files) {
  let bridge;
  try {
    bridge = await bridgeReady;
  } catch {
    return;
  }
  for (const file of files) await addFile(bridge, file);
}

fileInput.addEventListener('change', () => {
  const files = Array.from(fileInput.files);
  // Cleared, so that choosing the same file again converts it again.
  fileInput.value = '';
  addFiles(files);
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
  addFiles(Array.from(event.dataTransfer.files));
});

setInterval(() => {
  if (!flashBox.checked) return;
  flashPhase ^= 1;
  previews.forEach(paint);
}, FLASH_MS);
flashBox.addEventListener('change', () => {
  flashPhase = 0;
  previews.forEach(paint);
});

// Browsers send resize at most once a frame: no need to hold it back.
window.addEventListener('resize', () => {
  for (const preview of previews) {
    fit(preview);
    paint(preview);
  }
});
