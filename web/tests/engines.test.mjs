// SPDX-License-Identifier: MIT
// The same checks in each browser engine (VELMORA_ENGINE: chromium,
// firefox or webkit), driven by that engine's own tools: the tapes in the
// ZIP are the console tool's, the large preview is the Spectrum's display
// of the screen, and the WAV is tape_to_wav's, byte for byte.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { PAGE_URL, SAMPLE, consoleConversion, scratchFolder } from './browser.mjs';
import { openEngine } from './engines.mjs';
import {
  DISPLAY_WIDTH, allFlashScreen, damagedJpeg, differences, randomBytes, spectrumDisplay,
} from './screens.mjs';

const ENGINE = process.env.VELMORA_ENGINE || 'chromium';
const TAPE_TO_WAV = process.env.VELMORA_TAPE_TO_WAV;

const files = [
  { name: 'carta.scr', bytes: fs.readFileSync(SAMPLE) },
  { name: 'ñandú.v2.scr', bytes: allFlashScreen(90) },
  { name: 'corta.scr', bytes: randomBytes(3000, 91) },
  { name: 'Οθόνη 🎮.scr', bytes: randomBytes(7000, 92) },
  { name: 'foto.jpg', bytes: damagedJpeg(900, 93) },
];

// Runs in the page, one step at a time: each step is plain JavaScript
// that any engine runs, with no help from the tools that drive it.
async function inPage({ step, given, selector, index }) {
  const until = async (ready) => {
    for (let tries = 0; tries < 3000 && !ready(); tries++) await new Promise((resolve) => setTimeout(resolve, 20));
    if (!ready()) throw new Error(`still waiting after a minute: ${ready}`);
  };
  const base64 = async (blob) => {
    const bytes = new Uint8Array(await blob.arrayBuffer());
    let text = '';
    for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    return btoa(text);
  };
  if (step === 'speak') {
    // The page's own switch, where the engine's language is not Spanish.
    const seen = `${navigator.languages}`;
    if (document.documentElement.lang !== 'es') document.getElementById('language').click();
    return seen;
  }
  if (step === 'give') {
    // What the browser saves is kept here instead: the file's name and its bytes.
    window.saved = [];
    const blobs = new Map();
    const made = URL.createObjectURL;
    URL.createObjectURL = (object) => {
      const url = made(object);
      blobs.set(url, object);
      return url;
    };
    HTMLAnchorElement.prototype.click = function click() {
      window.saved.push({ name: this.download, blob: blobs.get(this.href) });
    };
    const transfer = new DataTransfer();
    for (const { name, data } of given) {
      transfer.items.add(new File([Uint8Array.from(atob(data), (c) => c.charCodeAt(0))], name));
    }
    const input = document.getElementById('files');
    input.files = transfer.files;
    input.dispatchEvent(new Event('change', { bubbles: true }));
    await until(() => document.getElementById('summary').textContent !== '');
    return document.getElementById('summary').textContent;
  }
  if (step === 'select') {
    document.querySelectorAll('#results [role="option"]')[0].click();
    for (let i = 0; i < index; i++) {
      document.activeElement.dispatchEvent(new KeyboardEvent('keydown', { key: 'ArrowRight', bubbles: true }));
    }
    await until(() => document.querySelector('#detail canvas.large')?.dataset.phase !== undefined);
    const canvas = document.querySelector('#detail canvas.large');
    const { data } = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height);
    return { width: canvas.width, height: canvas.height, phase: canvas.dataset.phase, pixels: await base64(new Blob([data])) };
  }
  // Clicks a button that saves a file, and returns that file.
  const before = window.saved.length;
  document.querySelector(selector).click();
  await until(() => window.saved.length > before);
  const { name, blob } = window.saved.at(-1);
  return { name, data: await base64(blob) };
}

let engine = null;
let folder = null;

before(async () => {
  folder = scratchFolder();
  engine = await openEngine(ENGINE);
  await engine.goto(PAGE_URL);
  const languages = await engine.run(inPage, { step: 'speak' });
  if (!languages.startsWith('es')) console.log(`# the engine's languages: ${languages}; the page's switch chose Spanish`);
  const given = files.map(({ name, bytes }) => ({ name, data: bytes.toString('base64') }));
  assert.equal(await engine.run(inPage, { step: 'give', given }),
    'Listo. Convertidas: 4. Fallidas: 1. Con avisos: 2.');
});
after(async () => {
  await engine?.close();
  if (folder) fs.rmSync(folder, { recursive: true, force: true });
});

test('the ZIP holds the console tool\'s tapes, named by its rule, and Python\'s zipfile reads it', async () => {
  const saved = await engine.run(inPage, { step: 'click', selector: '#zip' });
  assert.equal(saved.name, 'cintas.zip');
  const zip = path.join(folder, 'cintas.zip');
  fs.writeFileSync(zip, Buffer.from(saved.data, 'base64'));
  const script = 'import base64, json, sys, zipfile\nz = zipfile.ZipFile(sys.argv[1])\nassert z.testzip() is None\n' +
    'print(json.dumps([[i.filename, base64.b64encode(z.read(i)).decode()] for i in z.infolist()]))';
  const run = spawnSync('python3', ['-c', script, zip], { encoding: 'utf8', maxBuffer: 16 * 1024 * 1024 });
  assert.equal(run.status, 0, run.stderr);
  const entries = JSON.parse(run.stdout);
  const expected = files.slice(0, 4).map(({ name, bytes }) => consoleConversion(name, bytes));
  assert.deepEqual(entries.map(([name]) => name), expected.map(({ tapeName }) => tapeName));
  for (const [index, [name, data]] of entries.entries()) {
    assert.ok(Buffer.from(data, 'base64').equals(expected[index].tape), `${name} differs from the console tool's`);
  }
});

test('the large preview is the Spectrum\'s display of each screen, pixel for pixel', async () => {
  for (const index of [0, 1, 2]) {
    const tape = consoleConversion(files[index].name, files[index].bytes).tape;
    const canvas = await engine.run(inPage, { step: 'select', index });
    const scale = canvas.width / DISPLAY_WIDTH;
    assert.ok(Number.isInteger(scale) && scale >= 1, `${files[index].name}: scale ${scale}`);
    const screen = tape.subarray(71, 71 + 6912);
    const seen = { ...canvas, pixels: Buffer.from(canvas.pixels, 'base64') };
    assert.equal(differences(spectrumDisplay(screen, canvas.phase === '1'), seen, scale), '', files[index].name);
  }
});

test('Download WAV gives tape_to_wav\'s sound of the tape, byte for byte', async () => {
  await engine.run(inPage, { step: 'select', index: 1 });
  const saved = await engine.run(inPage, { step: 'click', selector: '#detail [data-action="wav"]' });
  const expected = consoleConversion(files[1].name, files[1].bytes);
  assert.equal(saved.name, 'ñandú.wav');
  fs.writeFileSync(path.join(folder, 'cinta.tap'), expected.tape);
  const run = spawnSync(TAPE_TO_WAV, ['cinta.tap', 'cinta.wav', '44100', '8'], { cwd: folder });
  assert.equal(run.status, 0, run.stderr.toString());
  assert.ok(Buffer.from(saved.data, 'base64').equals(fs.readFileSync(path.join(folder, 'cinta.wav'))), 'the WAV differs');
});
