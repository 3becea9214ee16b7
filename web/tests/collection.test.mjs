// SPDX-License-Identifier: MIT
// A collection at once: the count while converting and the one summary
// that is announced, the filters it leads to, every tape in one ZIP that
// unzip and Python accept, and removing or clearing, which frees what the
// files held.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';

import {
  CELLS, PAGE_URL, action, browserAndFiles, consoleConversion, converted, download, shownResults, writeFiles,
} from './browser.mjs';
import { allFlashScreen, damagedPng, randomBytes } from './screens.mjs';

const shared = browserAndFiles();

// Screens of every kind the summary counts: converted, converted with a
// note (short or long), and failed (not a screen, a name too long).
function collection(count) {
  return Array.from({ length: count }, (_, index) => {
    const name = `pantalla ${String(index).padStart(4, '0')}.scr`;
    if (index % 50 === 7) return { name, bytes: randomBytes(3000, index) };
    if (index % 50 === 8) return { name, bytes: randomBytes(7000, index) };
    if (index % 50 === 9) return { name: `foto ${index}.png`, bytes: damagedPng(900, index) };
    return { name, bytes: index % 4 === 0 ? allFlashScreen(index) : randomBytes(6912, index) };
  });
}

function writeCollection(name, files) {
  const folder = path.join(shared.folder, name);
  fs.mkdirSync(folder);
  return writeFiles(folder, files);
}

test('a count while converting, and one summary when done, the only text announced', async () => {
  const files = collection(300);
  const paths = writeCollection('trescientas', files);
  const page = await shared.newPage();
  await page.goto(PAGE_URL);

  // Everything a screen reader would announce by itself: the live regions
  // and what is written into them.
  const live = await page.$$eval('[aria-live], [role="status"], [role="alert"], [role="log"], [role="marquee"], [role="timer"], output',
    (regions) => regions.map((region) => `${region.id}:${region.getAttribute('role')}`));
  assert.deepEqual(live, ['status:alert', 'summary:status']);
  await page.evaluate(() => {
    window.said = { progress: [], summary: [], status: [] };
    for (const id of Object.keys(window.said)) {
      const region = document.getElementById(id);
      new MutationObserver(() => window.said[id].push(region.textContent))
        .observe(region, { childList: true, characterData: true, subtree: true });
    }
  });
  await page.setInputFiles('#files', paths);
  await converted(page, files.length);
  const said = await page.evaluate(() => window.said);

  const counts = said.progress.filter((text) => text !== '').map((text) => {
    const match = /^Convirtiendo: (\d+) de 300$/.exec(text);
    assert.ok(match, text);
    return Number(match[1]);
  });
  assert.ok(counts.length >= 2 && counts[0] < 300, `counts: ${counts}`);
  assert.deepEqual(counts, [...counts].sort((a, b) => a - b));
  assert.equal(said.progress.at(-1), '');
  // 12 files with a note (short or long), 6 not screens.
  assert.deepEqual(said.summary.filter((text) => text !== ''), ['Listo. Convertidas: 294. Fallidas: 6. Con avisos: 12.']);
  assert.deepEqual(said.status, []);

  // The counts lead to the files they count, and back.
  const shownNames = () => page.$$eval('#results [role="option"]', (cells) => cells
    .sort((a, b) => a.getAttribute('aria-posinset') - b.getAttribute('aria-posinset'))
    .map((cell) => cell.querySelector('bdi').textContent));
  await page.getByRole('button', { name: 'Fallidas: 6' }).click();
  assert.ok(await page.isChecked('#filters input[value="failed"]'));
  assert.deepEqual(await shownNames(), files.filter((_, index) => index % 50 === 9).map(({ name }) => name));
  await page.getByRole('button', { name: 'Con avisos: 12' }).click();
  assert.deepEqual(await shownNames(), files.filter((_, index) => index % 50 === 7 || index % 50 === 8).map(({ name }) => name));
  assert.deepEqual(await page.locator('#filters label').allTextContents(), ['Todas (300)', 'Fallidas (6)', 'Con avisos (12)']);
  await page.locator('#filters input[value="all"]').check();

  // More files join the list: the count is theirs, the summary the list's.
  await page.setInputFiles('#files', paths.slice(0, 2));
  await converted(page, 302);
  assert.equal(await page.textContent('#summary'), 'Listo. Convertidas: 296. Fallidas: 6. Con avisos: 12.');
  await page.close();
});

// Reads a ZIP with Python's zipfile: each entry's name, its UTF-8 flag,
// and its bytes, after zipfile has checked every CRC.
function readZip(file) {
  const script = `
import base64, json, sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as archive:
    bad = archive.testzip()
    print(json.dumps({"bad": bad, "entries": [
        {"name": info.filename, "utf8": bool(info.flag_bits & 0x800), "stored": info.compress_type == zipfile.ZIP_STORED,
         "bytes": base64.b64encode(archive.read(info)).decode()} for info in archive.infolist()]}))
`;
  const run = spawnSync('python3', ['-c', script, file], { encoding: 'utf8' });
  assert.equal(run.status, 0, run.stderr);
  return JSON.parse(run.stdout);
}

test('Download all: one ZIP of every tape, names by the tool\'s rule made distinct, UTF-8', async (t) => {
  const files = [
    { name: 'pic.scr', bytes: randomBytes(6912, 1) },
    { name: 'pic.v2.scr', bytes: randomBytes(6912, 2) },
    { name: 'foto.png', bytes: damagedPng(100, 3) },
    { name: 'PIC.scr', bytes: randomBytes(5000, 4) },
    { name: 'pic (2).scr', bytes: randomBytes(6912, 5) },
    { name: 'ñandú.scr', bytes: randomBytes(6912, 6) },
    // The same name in decomposed form, as macOS writes it.
    { name: 'n\u0303andu\u0301.final.scr', bytes: randomBytes(6912, 7) },
    { name: 'vacía.scr', bytes: Buffer.alloc(0) },
    { name: 'Οθόνη 🎮.scr', bytes: allFlashScreen(8) },
    { name: 'שלום.scr', bytes: randomBytes(6912, 9) },
  ];
  const expected = [
    ['pic.tap', 0], ['pic (2).tap', 1], ['PIC (3).tap', 3], ['pic (2) (2).tap', 4], ['ñandú.tap', 5],
    ['n\u0303andu\u0301 (2).tap', 6], ['Οθόνη 🎮.tap', 8], ['שלום.tap', 9],
  ];
  const page = await shared.newPage();
  await page.goto(PAGE_URL);
  await page.setInputFiles('#files', writeCollection('zip', files));
  await converted(page, files.length);
  const saved = await download(page, page.locator('#zip'));
  assert.equal(saved.name, 'cintas.zip');
  const file = path.join(shared.folder, 'cintas.zip');
  fs.writeFileSync(file, saved.bytes);

  const { bad, entries } = readZip(file);
  assert.equal(bad, null);
  assert.deepEqual(entries.map(({ name }) => name), expected.map(([name]) => name));
  for (const [index, [name, source]] of expected.entries()) {
    assert.ok(entries[index].utf8 && entries[index].stored, name);
    const tape = consoleConversion(files[source].name, files[source].bytes).tape;
    assert.ok(Buffer.from(entries[index].bytes, 'base64').equals(tape), name);
  }

  if (!fs.existsSync('/usr/bin/unzip')) {
    t.skip('unzip -t: unzip is not installed (Debian: unzip)');
  } else {
    const unzip = spawnSync('/usr/bin/unzip', ['-t', file], { encoding: 'utf8' });
    assert.equal(unzip.status, 0, unzip.stdout + unzip.stderr);
    assert.match(unzip.stdout, /No errors detected/);
  }
  await page.close();
});

// The tests' own count of the page's object URLs, and its DOM and heap.
async function instrument(page) {
  await page.addInitScript(() => {
    const made = URL.createObjectURL;
    const revoked = URL.revokeObjectURL;
    window.liveUrls = new Set();
    URL.createObjectURL = (object) => {
      const url = made(object);
      window.liveUrls.add(url);
      return url;
    };
    URL.revokeObjectURL = (url) => {
      window.liveUrls.delete(url);
      revoked(url);
    };
  });
  const session = await page.context().newCDPSession(page);
  return async () => {
    await session.send('HeapProfiler.collectGarbage');
    const { nodes } = await session.send('Memory.getDOMCounters');
    const { usedSize, backingStorageSize } = await session.send('Runtime.getHeapUsage');
    return { nodes, heap: usedSize, buffers: backingStorageSize, urls: await page.evaluate(() => window.liveUrls.size) };
  };
}

test('Remove and Clear free the tapes, the previews and the object URLs', async () => {
  const files = collection(200);
  const paths = writeCollection('doscientas', files);
  const page = await shared.newPage();
  const measure = await instrument(page);
  await page.goto(PAGE_URL);
  // One screen converted and cleared first: what is left then is the
  // script's compiled code, which stays, and none of the files.
  await page.setInputFiles('#files', paths.slice(0, 1));
  await shownResults(page, 1);
  await page.click('#clear');
  const empty = await measure();

  await page.setInputFiles('#files', paths);
  await converted(page, files.length);
  await download(page, await action(page, 0, 'save'));
  await download(page, page.locator('#zip'));
  const full = await measure();
  assert.equal(full.urls, 2);
  // Only the cells in view are in the document, however long the list.
  assert.ok(full.nodes < empty.nodes + 1000, `${full.nodes} nodes, ${empty.nodes} when empty`);
  assert.ok(full.buffers > empty.buffers + 196 * 6984, `${full.buffers} bytes of buffers`);

  // Removing one: it goes, the next is in focus, the summary counts again.
  await (await action(page, 1, 'remove')).click();
  assert.equal(await page.getAttribute(CELLS, 'aria-setsize'), '199');
  assert.ok(!(await page.locator(`${CELLS} bdi`).allTextContents()).includes(files[1].name));
  assert.equal(await page.evaluate(() => document.activeElement.getAttribute('aria-label')),
    `Quitar ${files[2].name}`);
  assert.equal(await page.textContent('#summary'), 'Listo. Convertidas: 195. Fallidas: 4. Con avisos: 8.');
  // The count of entries in the ZIP's last record.
  const zip = await download(page, page.locator('#zip'));
  assert.equal(zip.bytes.readUInt16LE(zip.bytes.length - 12), 195);

  await page.click('#clear');
  const cleared = await measure();
  assert.equal(await page.locator(CELLS).count(), 0);
  assert.equal(await page.textContent('#summary'), '');
  // With nothing in the list, nothing of the list shows.
  assert.ok(await page.isHidden('#zip') && await page.isHidden('#clear') && await page.isHidden('#flash'));
  assert.equal(await page.evaluate(() => document.activeElement.id), 'choose');
  assert.equal(cleared.urls, 0);
  assert.ok(cleared.nodes < empty.nodes + 50, `${cleared.nodes} nodes, ${empty.nodes} when empty`);
  assert.ok(cleared.buffers < empty.buffers + 7 * 6984, `${cleared.buffers} bytes of buffers, ${empty.buffers} when empty`);
  assert.ok(cleared.heap < empty.heap + 512 * 1024, `${cleared.heap} bytes of heap, ${empty.heap} when empty`);
  await page.close();
});

test('Clear while converting stops it, and the list takes new files', async () => {
  const files = collection(1500);
  const paths = writeCollection('mil quinientas', files);
  const page = await shared.newPage();
  await page.goto(PAGE_URL);
  await page.setInputFiles('#files', paths);
  await page.waitForFunction(() => /^Convirtiendo: [1-9]/.test(document.getElementById('progress').textContent));
  await page.click('#clear');
  assert.equal(await page.locator(CELLS).count(), 0);
  assert.equal(await page.textContent('#progress'), '');
  await page.setInputFiles('#files', paths.slice(0, 3));
  const shown = await shownResults(page, 3);
  assert.deepEqual(shown.map(({ download: name }) => name), ['pantalla 0000.tap', 'pantalla 0001.tap', 'pantalla 0002.tap']);
  assert.equal(await page.textContent('#summary'), 'Listo. Convertidas: 3. Fallidas: 0. Con avisos: 0.');
  await page.close();
});
