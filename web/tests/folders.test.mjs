// SPDX-License-Identifier: MIT
// Folders, chosen or dropped, are read whole: each screen keeps its path
// below the folder, in the grid and in the ZIP, named by the tool's rule
// with the folder part kept; the ZIP lists exactly in unzip, bsdtar, 7z
// and Python's zipfile; and a folder is never taken for a file.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';

import {
  PAGE_URL, browserAndFiles, consoleConversion, converted, download, shownResults,
} from './browser.mjs';
import { randomBytes } from './screens.mjs';

const shared = browserAndFiles();

// A collector's folder: screens at several depths, names with dots,
// accents and other scripts, a hidden one, and a folder with nothing in it.
const COLLECTION = [
  ['juegos.v2/nave.scr', 'juegos.v2/nave.tap'],
  ['juegos.v2/ñandú final.v3.scr', 'juegos.v2/ñandú final.tap'],
  ['.oculto.scr', 'oculto.tap'],
  ['canción.scr', 'canción.tap'],
  ['Οθόνη/🎮 juego.scr', 'Οθόνη/🎮 juego.tap'],
  ['a/b/c/honda.scr', 'a/b/c/honda.tap'],
  ['sin extensión', 'sin extensión.tap'],
];

function writeCollection(name) {
  const root = path.join(shared.folder, name);
  const files = COLLECTION.map(([relative, tapeName], index) => {
    const bytes = randomBytes(index === 3 ? 5000 : 6912, 300 + index);
    fs.mkdirSync(path.dirname(path.join(root, relative)), { recursive: true });
    fs.writeFileSync(path.join(root, relative), bytes);
    return { relative, tapeName, bytes };
  });
  fs.mkdirSync(path.join(root, 'vacía'));
  return { root, files };
}

// The names in a ZIP as each tool lists them, in a UTF-8 locale.
function listings(file) {
  const run = (command, args) => {
    const done = spawnSync(command, args, { encoding: 'utf8', env: { ...process.env, LANG: 'C.UTF-8', LC_ALL: 'C.UTF-8' } });
    assert.equal(done.status, 0, `${command}: ${done.stdout}${done.stderr}`);
    return done.stdout;
  };
  const tools = {};
  if (fs.existsSync('/usr/bin/unzip')) {
    // unzip -l: length, date, time, then the name, between two rules of dashes.
    const lines = run('unzip', ['-l', file]).split('\n');
    const rules = lines.flatMap((line, index) => (/^-{4,}/.test(line) ? [index] : []));
    tools.unzip = lines.slice(rules[0] + 1, rules[1]).map((line) => line.replace(/^\s*\d+\s+\S+\s+\S+\s+/, ''));
  }
  if (fs.existsSync('/usr/bin/bsdtar')) tools.bsdtar = run('bsdtar', ['-tf', file]).split('\n').filter(Boolean);
  if (fs.existsSync('/usr/bin/7z')) {
    tools['7z'] = run('7z', ['l', '-slt', '-sccUTF-8', file]).split('\n')
      .filter((line) => line.startsWith('Path = ')).slice(1).map((line) => line.slice(7));
  }
  tools.zipfile = JSON.parse(run('python3', ['-c',
    'import json, sys, zipfile; print(json.dumps(zipfile.ZipFile(sys.argv[1]).namelist()))', file]));
  return tools;
}

// The tapes in a ZIP, by name, as Python reads them after checking each CRC.
function zipTapes(file) {
  const script = 'import base64, json, sys, zipfile\nz = zipfile.ZipFile(sys.argv[1])\nassert z.testzip() is None\n' +
    'print(json.dumps({i.filename: [base64.b64encode(z.read(i)).decode(), i.create_system, i.external_attr >> 16] for i in z.infolist()}))';
  const run = spawnSync('python3', ['-c', script, file], { encoding: 'utf8', maxBuffer: 64 * 1024 * 1024 });
  assert.equal(run.status, 0, run.stderr);
  return JSON.parse(run.stdout);
}

test('a folder chosen keeps each screen\'s path, and its ZIP lists exactly in unzip, bsdtar, 7z and zipfile', async (t) => {
  const { root, files } = writeCollection('colección');
  const page = await shared.newPage();
  await page.goto(PAGE_URL);
  await page.setInputFiles('#folder', root);
  const shown = await shownResults(page, files.length);
  const byPath = new Map(shown.map((item) => [item.title.replace(/ \([\d\s]+ bytes\)$/, ''), item]));
  for (const { relative, tapeName } of files) {
    assert.equal(byPath.get(relative)?.download, tapeName, relative);
  }
  assert.equal(await page.textContent('#summary'), 'Listo. Convertidas: 7. Fallidas: 0. Con avisos: 1.');

  const saved = await download(page, page.locator('#zip'));
  const zip = path.join(shared.folder, 'colección.zip');
  fs.writeFileSync(zip, saved.bytes);
  const expected = files.map(({ tapeName }) => tapeName).sort();
  const tools = listings(zip);
  for (const [tool, names] of Object.entries(tools)) assert.deepEqual([...names].sort(), expected, tool);
  for (const tool of ['unzip', 'bsdtar', '7z']) {
    if (!(tool in tools)) t.diagnostic(`${tool} is not installed: its listing was not checked`);
  }
  // Each tape the console tool's of the screen under its own name, and
  // every entry an ordinary file made on Unix.
  const tapes = zipTapes(zip);
  for (const { relative, tapeName, bytes } of files) {
    const [base64, system, mode] = tapes[tapeName];
    assert.ok(Buffer.from(base64, 'base64').equals(consoleConversion(path.basename(relative), bytes).tape), tapeName);
    assert.deepEqual([system, mode], [3, 0o100644], tapeName);
  }
  await page.close();
});

// Drops what a file manager would give for a folder and a file beside it:
// entries of the File and Directory Entries API, whose folder readers
// give a hundred entries at a time, as Chromium's do.
async function dropFolder(page, folderName, entries, looseName) {
  await page.evaluate(({ folderName, entries, looseName }) => {
    const file = (name, seed) => new File([new Uint8Array(6912).fill(seed)], name);
    const fileEntry = (fullPath, made) => ({
      isFile: true, isDirectory: false, name: fullPath.split('/').pop(), fullPath,
      file: (resolve) => setTimeout(() => resolve(made)),
    });
    const folderEntry = (fullPath, children) => ({
      isFile: false, isDirectory: true, name: fullPath.split('/').pop(), fullPath,
      createReader: () => {
        let next = 0;
        return {
          readEntries: (resolve) => setTimeout(() => {
            resolve(children.slice(next, next + 100));
            next += 100;
          }),
        };
      },
    });
    // The tree from the paths given, below the folder dropped.
    const build = (fullPath, paths) => {
      const here = new Map();
      for (const [relative, seed] of paths) {
        const [first, ...rest] = relative.split('/');
        if (!here.has(first)) here.set(first, []);
        if (rest.length > 0) here.get(first).push([rest.join('/'), seed]);
        else here.set(first, seed);
      }
      return Array.from(here, ([name, inner]) => (Array.isArray(inner)
        ? folderEntry(`${fullPath}/${name}`, build(`${fullPath}/${name}`, inner))
        : fileEntry(`${fullPath}/${name}`, file(name, inner))));
    };
    const folder = folderEntry(`/${folderName}`, build(`/${folderName}`, entries));
    const loose = file(looseName, 7);
    // A folder shows among the files as an empty file of its name.
    const files = [new File([], folderName), loose];
    const items = [
      { kind: 'file', webkitGetAsEntry: () => folder },
      { kind: 'file', webkitGetAsEntry: () => fileEntry(`/${looseName}`, loose) },
    ];
    const event = new Event('drop', { bubbles: true, cancelable: true });
    Object.defineProperty(event, 'dataTransfer', { value: { types: ['Files'], items, files } });
    document.body.dispatchEvent(event);
  }, { folderName, entries, looseName });
}

test('a folder dropped is read whole, every entry of every folder, and is never taken for a file', async () => {
  const entries = [
    ...Array.from({ length: 250 }, (_, index) => [`juegos.v2/pantalla ${index}.scr`, index % 200]),
    ['juegos.v2/sub/.oculta.scr', 201],
    ['raíz.final.scr', 202],
  ];
  const page = await shared.newPage();
  await page.goto(PAGE_URL);
  await dropFolder(page, 'soltada', entries, 'suelta.v1.scr');
  await converted(page, entries.length + 1);
  assert.equal(await page.textContent('#summary'), `Listo. Convertidas: ${entries.length + 1}. Fallidas: 0. Con avisos: 0.`);
  const saved = await download(page, page.locator('#zip'));
  const zip = path.join(shared.folder, 'soltada.zip');
  fs.writeFileSync(zip, saved.bytes);
  const names = Object.keys(zipTapes(zip));
  const expected = [...entries.map(([relative]) => relative.replace(/(^|\/)\.?([^/.]*)[^/]*$/, '$1$2.tap')), 'suelta.tap'];
  assert.deepEqual(names.sort(), expected.sort());
  assert.ok(names.includes('juegos.v2/pantalla 249.tap') && names.includes('juegos.v2/sub/oculta.tap'));
  await page.close();
});
