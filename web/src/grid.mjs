// SPDX-License-Identifier: MIT
// The list and grid: small pictures of every file in a listbox with one
// tab stop, moved through with the arrow keys, of which only the rows in
// view (and the one in focus) are in the document; beside it, the file in
// focus, large, with what can be done with it; above, the progress, the
// summary and the filters it leads to.
import { clearAll, hasNotes, nextFrame, removeRecord, state } from './collection.mjs';
import { isolated, language, say } from './languages.mjs';
import { HEIGHT, WIDTH, drawDisplay, paintLarge, paintMarked, paintSmall, screenOf } from './previews.mjs';
import { play, playing, showLeft, stop, wavOf } from './sound.mjs';
import { ZIP_MOST_ENTRIES, zipOfTapes } from './zip.mjs';

// A cell's pitch, across and down, and the gap between cells, in CSS
// pixels: as page.css lays them out.
const PITCH_X = 146;
const PITCH_Y = 142;
const GAP = 8;
// Past twice the Spectrum's size a preview only crowds the grid out.
const WIDEST_PREVIEW = 2 * WIDTH;
// The Spectrum swaps FLASH cells every 16 frames at 50 Hz.
const FLASH_MS = 320;
// Long enough for any browser to have begun saving what a link gave it.
const URL_LIFETIME_MS = 60000;

const $ = (id) => document.getElementById(id);
const grid = $('results');
const detail = $('detail');
const flashBox = $('flash');

function element(tag, parts = [], className = '') {
  const made = document.createElement(tag);
  made.append(...parts);
  if (className) made.className = className;
  return made;
}

let filter = 'all';
// The files shown, as the filter leaves them.
let view = [];
let columns = 1;
// The file in focus in the grid, shown beside it.
let active = null;
// The cells in the document, by record.
let cells = new Map();
let scheduled = 0;
let detailShown = null;
let largeScale = 1;
let flashTimer = 0;
let statusKey = '';

export function setStatus(key) {
  statusKey = key;
  $('status').textContent = key ? say()[key](ZIP_MOST_ENTRIES) : '';
}

const FILTERS = {
  all: () => true,
  failed: (record) => !record.tape,
  noted: hasNotes,
};

// Everything is drawn at the next frame, once, however often it changed.
export function update() {
  if (!scheduled) scheduled = requestAnimationFrame(draw);
}

function draw() {
  scheduled = 0;
  const { records } = state;
  view = filter === 'all' ? records : records.filter(FILTERS[filter]);
  if (active && !view.includes(active)) active = null;
  active ||= view[0] || null;
  $('collection').hidden = records.length === 0 && !state.running;
  drawBar();
  drawGrid();
  drawDetail();
}

function drawBar() {
  const speak = say();
  const chosen = state.records.length + state.total - state.done;
  $('progress').textContent = state.running ? speak.progress(state.done, state.total) : '';
  const summary = $('summary');
  if (state.running || state.records.length === 0) summary.replaceChildren();
  else if (summary.dataset.said !== `${language} ${state.made} ${state.failed} ${state.noted}`) {
    // The counts lead to the files they count.
    const lead = (key, text) => {
      const button = element('button', [text], 'link');
      button.type = 'button';
      button.addEventListener('click', () => {
        const radio = document.querySelector(`#filters input[value="${key}"]`);
        radio.checked = true;
        setFilter(key);
        radio.focus();
      });
      return button;
    };
    summary.replaceChildren(`${speak.done(state.made)} `, lead('failed', speak.failedCount(state.failed)), '. ',
      lead('noted', speak.notedCount(state.noted)), '.');
    summary.dataset.said = `${language} ${state.made} ${state.failed} ${state.noted}`;
  }
  for (const [key, count] of [['all', state.records.length], ['failed', state.failed], ['noted', state.noted]]) {
    const label = document.querySelector(`#filters input[value="${key}"] + span`);
    const text = speak.count(speak.filters[key], count);
    if (label.textContent !== text) label.textContent = text;
  }
  const zip = $('zip');
  const soFar = state.running && state.made > 0;
  const label = soFar ? speak.zipSoFar(state.made, chosen) : speak.zip;
  if (zip.textContent !== label) zip.textContent = label;
  zip.disabled = state.made === 0;
  $('clear').disabled = state.records.length === 0 && !state.running;
  $('empty').textContent = state.records.length > 0 && view.length === 0 ? speak.none : '';
  keepFlashing();
}

// ---- The grid.

function cellFor(record) {
  const cell = element('div', [element('canvas'), element('span', [], 'name')], 'cell');
  cell.setAttribute('role', 'option');
  cell.tabIndex = -1;
  cell.record = record;
  cell.firstChild.setAttribute('aria-hidden', 'true');
  return cell;
}

function fillCell(cell, record) {
  const speak = say();
  const mark = !record.tape ? speak.failedMark : hasNotes(record) ? speak.notedMark : '';
  const name = cell.lastChild;
  name.replaceChildren(isolated(record.path));
  if (mark) name.append(element('span', [`, ${mark}`], record.tape ? 'marked noted' : 'marked failed'));
  cell.classList.toggle('refused', !record.tape);
  cell.dataset.language = language;
  const canvas = cell.firstChild;
  canvas.width = 0;
  if (record.tape) unpainted.add(cell);
  else unpainted.delete(cell);
}

// Small pictures are painted a few at a time, so that a window full of
// them never holds up a frame.
const unpainted = new Set();
let painting = 0;

function paintSome() {
  painting = 0;
  const until = performance.now() + 6;
  for (const cell of unpainted) {
    unpainted.delete(cell);
    if (cell.isConnected && cell.record.tape) paintSmall(cell.firstChild, cell.record);
    if (performance.now() > until) break;
  }
  if (unpainted.size > 0) painting = requestAnimationFrame(paintSome);
}

function drawGrid() {
  const width = grid.parentElement.clientWidth;
  columns = Math.max(1, Math.floor((width + GAP) / PITCH_X));
  const rows = Math.ceil(view.length / columns);
  grid.style.height = `${rows * PITCH_Y}px`;
  grid.setAttribute('aria-label', say().cells);
  // The rows in view and half a window on either side.
  const top = grid.getBoundingClientRect().top;
  const margin = innerHeight / 2;
  const first = Math.max(0, Math.floor((-top - margin) / PITCH_Y)) * columns;
  const last = Math.min(view.length, Math.ceil((innerHeight - top + margin) / PITCH_Y) * columns);
  const wanted = new Map();
  for (let index = first; index < last; index++) wanted.set(view[index], index);
  const activeIndex = active ? view.indexOf(active) : -1;
  if (activeIndex >= 0) wanted.set(active, activeIndex);
  const spare = [];
  for (const [record, cell] of cells) {
    if (!wanted.has(record)) {
      cells.delete(record);
      // The cell in focus stays, to keep the focus, while its file is shown.
      if (cell.contains(document.activeElement) && view.includes(record)) {
        wanted.set(record, -1);
        cells.set(record, cell);
      } else spare.push(cell);
    }
  }
  for (const [record, index] of wanted) {
    let cell = cells.get(record);
    if (!cell) {
      cell = spare.pop() || cellFor(record);
      cell.record = record;
      cells.set(record, cell);
      cell.dataset.language = '';
      if (!cell.parentElement) grid.append(cell);
    }
    if (index < 0) continue;
    const at = `translate(${(index % columns) * PITCH_X}px, ${Math.floor(index / columns) * PITCH_Y}px)`;
    if (cell.style.transform !== at) cell.style.transform = at;
    cell.setAttribute('aria-posinset', index + 1);
    cell.setAttribute('aria-setsize', view.length);
    const current = record === active;
    cell.tabIndex = current ? 0 : -1;
    cell.setAttribute('aria-selected', current);
    if (cell.dataset.language !== language) fillCell(cell, record);
  }
  for (const cell of spare) {
    unpainted.delete(cell);
    cell.remove();
  }
  if (unpainted.size > 0 && !painting) painting = requestAnimationFrame(paintSome);
}

// Moves the focus to the file at index in the view, scrolled into sight.
function focusAt(index) {
  if (view.length === 0) return;
  active = view[Math.max(0, Math.min(view.length - 1, index))];
  const row = Math.floor(view.indexOf(active) / columns);
  const top = grid.getBoundingClientRect().top + row * PITCH_Y;
  if (top < 0) scrollBy(0, top - 8);
  else if (top + PITCH_Y > innerHeight) scrollBy(0, top + PITCH_Y - innerHeight + 8);
  draw();
  cells.get(active)?.focus({ preventScroll: true });
}

grid.addEventListener('keydown', (event) => {
  const at = view.indexOf(active);
  const page = Math.max(1, Math.floor(innerHeight / PITCH_Y)) * columns;
  const moves = {
    ArrowRight: at + 1, ArrowLeft: at - 1, ArrowDown: at + columns, ArrowUp: at - columns,
    Home: 0, End: view.length - 1, PageDown: at + page, PageUp: at - page,
  };
  if (event.key in moves && !event.altKey && !event.metaKey) {
    event.preventDefault();
    focusAt(moves[event.key]);
  } else if (event.key === 'Enter' || event.key === ' ') {
    event.preventDefault();
    detail.scrollIntoView({ block: 'nearest' });
    detail.querySelector('button')?.focus();
  } else if (event.key === 'Delete' && active) {
    event.preventDefault();
    remove(active, true);
  }
});
grid.addEventListener('click', (event) => {
  const cell = event.target.closest('.cell');
  if (!cell) return;
  focusAt(view.indexOf(cell.record));
  detail.scrollIntoView({ block: 'nearest' });
});

export function setFilter(key) {
  filter = key;
  active = null;
  draw();
}

// ---- The file in focus.

// One scale for the large preview: a whole number of device pixels for
// each Spectrum pixel keeps it crisp. It fits the panel's width and, for a
// phone held sideways, the window's height.
function fitLarge() {
  const style = getComputedStyle(detail);
  const width = detail.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight);
  const room = Math.min(width, WIDEST_PREVIEW, (innerHeight * 0.9 * WIDTH) / HEIGHT);
  const ratio = devicePixelRatio || 1;
  largeScale = Math.max(1, Math.floor((room * ratio) / WIDTH));
  document.body.style.setProperty('--preview', `${(WIDTH * largeScale) / ratio}px`);
}

// What each file offers: a button per action, and what the button does
// in ACTIONS. While its tape plays, the time left follows. Buttons that
// don't show the name say it to a screen reader: "Quitar pic.scr".
function actionsOf(record) {
  const speak = say();
  const offered = [];
  if (record.tape) {
    offered.push(['save', speak.save(record.tapeName, record.tape.length), 'main', null],
      playing?.record === record ? ['stop', [speak.stop]] : ['play', [speak.play]],
      ['wav', [speak.wav], '', speak.of], ['png', [speak.png], '', speak.of]);
  }
  offered.push(['remove', [speak.remove]]);
  const buttons = offered.map(([action, parts, className = '', label = (text, name) => `${text} ${name}`]) => {
    const button = element('button', parts, className);
    button.type = 'button';
    button.dataset.action = action;
    if (label) button.setAttribute('aria-label', label(parts[0], record.path));
    return button;
  });
  if (playing?.record === record) buttons.splice(2, 0, playing.left);
  return buttons;
}

function drawDetail(force = false) {
  const record = active;
  const key = record && `${language} ${playing?.record === record}`;
  if (!force && detailShown === record && detail.dataset.key === key) return;
  const focused = detail.contains(document.activeElement) ? document.activeElement.dataset.action : null;
  if (detailShown && detailShown !== record) detailShown.phases = null;
  detailShown = record;
  detail.dataset.key = key || '';
  detail.hidden = !record;
  if (!record) {
    detail.replaceChildren();
    return;
  }
  const speak = say();
  const parts = [element('h3', [isolated(record.path), ` (${speak.bytes(record.size)})`])];
  parts[0].id = 'detail-title';
  if (record.tape) {
    const canvas = element('canvas', [], 'large');
    canvas.setAttribute('role', 'img');
    canvas.setAttribute('aria-label', speak.preview(record.path));
    parts.push(canvas);
    fitLarge();
    paintLarge(canvas, record, largeScale, flashPhase());
  } else if (record.refusal[0] === 'cell' && record.file) {
    const canvas = element('canvas', [], 'marked');
    // Nothing to show until the picture is read again.
    canvas.width = 0;
    canvas.setAttribute('role', 'img');
    canvas.setAttribute('aria-label', speak.marked(record.path));
    parts.push(canvas);
    paintMarked(canvas, record, detail.clientWidth || 320).catch(() => canvas.remove());
  }
  for (const [name, ...values] of record.notes) {
    parts.push(element('p', speak[name](...values), name === 'picture' ? 'info' : 'note'));
  }
  if (record.refusal) parts.push(element('p', speak[record.refusal[0]](record.refusal[1]), 'failure'));
  else parts.push(element('p', [speak.converted], 'success'));
  parts.push(element('p', actionsOf(record), 'actions'));
  detail.replaceChildren(...parts);
  if (focused) {
    const swapped = { play: 'stop', stop: 'play' }[focused];
    (detail.querySelector(`[data-action="${focused}"]`) || detail.querySelector(`[data-action="${swapped}"]`) ||
      detail.querySelector('[data-action="remove"]'))?.focus();
  }
  showLeft();
}

// The large preview again, at a new scale or FLASH phase.
function repaint() {
  const canvas = detail.querySelector('canvas.large');
  if (canvas && detailShown?.tape) paintLarge(canvas, detailShown, largeScale, flashPhase());
}

// The FLASH phase follows the clock, so that it is the same whenever a
// file comes into focus; a timer redraws at each swap while the file in
// focus flashes.
const flashPhase = () => (flashBox.checked ? Math.floor(performance.now() / FLASH_MS) % 2 : 0);

function keepFlashing() {
  const wanted = flashBox.checked && Boolean(active?.flashes);
  if (wanted && !flashTimer) {
    const tick = () => {
      repaint();
      flashTimer = setTimeout(tick, FLASH_MS - (performance.now() % FLASH_MS));
    };
    flashTimer = setTimeout(tick, FLASH_MS - (performance.now() % FLASH_MS));
  } else if (!wanted && flashTimer) {
    clearTimeout(flashTimer);
    flashTimer = 0;
  }
}

flashBox.addEventListener('change', () => {
  repaint();
  keepFlashing();
});

// ---- Saving: a tape, its sound or picture, or every tape in one ZIP.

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

// A file named after the tape, of another kind, in the same folder.
const sibling = (record, extension) => record.tapeName.replace(/tap$/, extension);

function remove(record, fromGrid) {
  if (playing?.record === record) stop();
  const index = view.indexOf(record);
  removeRecord(record);
  const next = view.filter((other) => other !== record);
  active = next[Math.min(index, next.length - 1)] || null;
  draw();
  if (!active) $('choose').focus();
  else if (fromGrid) cells.get(active)?.focus();
}

const ACTIONS = {
  save: (record) => offer(new Blob([record.tape], { type: 'application/octet-stream' }), record.tapeName),
  play: (record) => {
    setStatus('');
    play(record).catch(() => setStatus('noSound'));
  },
  stop,
  wav: (record) => wavOf(record).then(
    (wav) => offer(new Blob([wav], { type: 'audio/wav' }), sibling(record, 'wav')),
    () => setStatus('noSound')),
  // The preview at one pixel per Spectrum pixel, border included, as it
  // stands: FLASH cells as stored.
  png: (record) => drawDisplay(screenOf(record), false)
    .toBlob((blob) => blob && offer(blob, sibling(record, 'png'))),
  remove: (record) => remove(record, false),
};

detail.addEventListener('click', (event) => {
  const button = event.target.closest('button[data-action]');
  if (button && detailShown) ACTIONS[button.dataset.action](detailShown);
});

// While files are still converting, the ZIP holds those made so far, and
// says so in its name as the button does.
export async function saveAll() {
  const tapes = state.records.filter((record) => record.tape);
  if (tapes.length > ZIP_MOST_ENTRIES) {
    setStatus('tooMany');
    return;
  }
  setStatus('');
  const chosen = state.records.length + state.total - state.done;
  const name = state.running ? say().zipNameSoFar(tapes.length, chosen) : say().zipName;
  const { generation } = state;
  const zip = await zipOfTapes(tapes, nextFrame);
  if (generation === state.generation) offer(zip, name);
}

export function clearList() {
  stop();
  clearAll();
  cells.forEach((cell) => cell.remove());
  cells = new Map();
  active = null;
  detailShown = null;
  urls.forEach((url) => URL.revokeObjectURL(url));
  urls.clear();
  draw();
  $('choose').focus();
}

// Redraws everything written by the script, in the page's language now.
export function redraw() {
  setStatus(statusKey);
  draw();
  showLeft();
}

export function playingChanged() {
  drawDetail();
}

// The window's size changes the columns and the large preview's scale.
export function resized() {
  const before = largeScale;
  fitLarge();
  if (before !== largeScale) repaint();
  draw();
}

export function scrolled() {
  update();
}
