// SPDX-License-Identifier: MIT
// The tapes' sound: the WAV that the page gives is tape_to_wav's, byte for
// byte; Play sounds the same samples at the audio's own rate, shows the
// time left, and lets go of its sound and the browser's audio when it
// stops, whatever stops it.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';

import {
  PAGE_URL, SAMPLE, browserAndFiles, consoleConversion, converted, download, scratchFolder, select,
} from './browser.mjs';
import { allFlashScreen, randomBytes } from './screens.mjs';

const TAPE_TO_WAV = process.env.VELMORA_TAPE_TO_WAV;
const WAV_DATA_AT = 44;

const files = [
  { name: 'carta.scr', bytes: fs.readFileSync(SAMPLE) },
  { name: 'parpadeo.scr', bytes: allFlashScreen(80) },
  { name: 'corta.scr', bytes: randomBytes(700, 81) },
];
const tapes = files.map(({ name, bytes }) => consoleConversion(name, bytes));
// Autoplay allowed: the tests' clicks come from no person.
const shared = browserAndFiles(files, ['--autoplay-policy=no-user-gesture-required']);

// The sound of a tape as the test tool writes it with the same C++.
function referenceWav(tape, rate, bits) {
  const folder = scratchFolder();
  try {
    fs.writeFileSync(path.join(folder, 'cinta.tap'), tape);
    const run = spawnSync(TAPE_TO_WAV, ['cinta.tap', 'cinta.wav', String(rate), String(bits)], { cwd: folder });
    assert.equal(run.status, 0, run.stderr.toString());
    return fs.readFileSync(path.join(folder, 'cinta.wav'));
  } finally {
    fs.rmSync(folder, { recursive: true, force: true });
  }
}

// Every sound that starts, and whether it was stopped and let go; and,
// where asked, an audio that runs at another rate than the browser's.
function watchSounds(rate) {
  window.sounds = [];
  const { start, stop, disconnect } = AudioBufferSourceNode.prototype;
  Object.assign(AudioBufferSourceNode.prototype, {
    start(...args) {
      window.sounds.push(this);
      return start.apply(this, args);
    },
    stop(...args) {
      this.stopped = true;
      return stop.apply(this, args);
    },
    disconnect(...args) {
      this.disconnected = true;
      return disconnect.apply(this, args);
    },
  });
  if (rate) {
    const Browsers = window.AudioContext;
    window.AudioContext = class extends Browsers {
      constructor() {
        super({ sampleRate: rate });
      }
    };
  }
}

async function openPage(rate = 0) {
  const context = await shared.newContext();
  await context.addInitScript(watchSounds, rate);
  const page = await context.newPage();
  await page.goto(PAGE_URL);
  await page.setInputFiles('#files', shared.paths);
  await converted(page, files.length);
  return page;
}

// What the started sound holds, with its samples as the 8-bit bytes they
// came from, hashed.
function playedSound(page, index) {
  return page.evaluate(async (which) => {
    const { buffer, context } = window.sounds[which];
    const samples = buffer.getChannelData(0);
    const bytes = Uint8Array.from(samples, (sample) => Math.round(sample * 128 + 128));
    const hash = Array.from(new Uint8Array(await crypto.subtle.digest('SHA-256', bytes)),
      (byte) => byte.toString(16).padStart(2, '0')).join('');
    return { rate: buffer.sampleRate, audioRate: context.sampleRate, length: buffer.length, duration: buffer.duration, hash };
  }, index);
}

// The file at index in focus, and what the page shows for it.
async function item(page, index) {
  await select(page, index);
  return page.locator('#detail');
}
const secondsLeft = (text) => {
  const match = /^Quedan (\d+):(\d\d)$/.exec(text);
  assert.ok(match, text);
  return Number(match[1]) * 60 + Number(match[2]);
};

test('Download WAV gives tape_to_wav\'s sound of the tape, byte for byte: 44.1 kHz, 8 bits', async () => {
  const page = await openPage();
  for (const [index, expected] of tapes.entries()) {
    const wav = await download(page, (await item(page, index)).locator('[data-action="wav"]'));
    assert.equal(wav.name, expected.tapeName.replace(/tap$/, 'wav'));
    assert.ok(wav.bytes.equals(referenceWav(expected.tape, 44100, 8)), `${wav.name} differs from tape_to_wav's`);
  }
  await page.context().close();
});

test('Play sounds the tape at the audio\'s own rate, or the nearest the module makes, and shows the time left', async () => {
  // The browser's own rate, those of common sound cards, and one below
  // what a loader can tell apart, which is made at the lowest rate and
  // resampled by the browser.
  for (const [asked, made] of [[0, 0], [48000, 48000], [96000, 96000], [16000, 22050]]) {
    const page = await openPage(asked);
    const what = `audio at ${asked || 'the browser\'s rate'}`;
    const shown = await item(page, 0);
    await shown.locator('[data-action="play"]').click();
    const left = shown.locator('.left');
    await left.filter({ hasText: /^Quedan / }).waitFor();
    const played = await playedSound(page, 0);
    const rate = made || played.audioRate;
    assert.equal(played.rate, rate, what);
    const wav = referenceWav(tapes[0].tape, rate, 8);
    assert.equal(played.length, wav.length - WAV_DATA_AT, what);
    assert.equal(played.hash, crypto.createHash('sha256').update(wav.subarray(WAV_DATA_AT)).digest('hex'), what);
    const seconds = secondsLeft(await left.textContent());
    assert.ok(seconds <= Math.ceil(played.duration) && seconds > played.duration - 30, `${what}: ${seconds} s left`);

    if (asked === 0) {
      await page.click('#language');
      await left.filter({ hasText: /^\d+:\d\d left$/ }).waitFor();
      await page.click('#language');
    }
    await shown.locator('[data-action="stop"]').click();
    assert.equal(await shown.locator('.left').count(), 0, what);
    assert.deepEqual(await page.evaluate(() => [window.sounds[0].stopped, window.sounds[0].disconnected]), [true, true], what);
    await page.waitForFunction(() => window.sounds[0].context.state === 'closed');
    await page.context().close();
  }
});

test('one tape plays at a time, and its sound goes when it ends, is stopped, removed or cleared', async () => {
  const page = await openPage();
  // Whether the file at index shows that it plays.
  const playing = async (index) => {
    const shown = await item(page, index);
    return await shown.locator('[data-action="stop"]').count() === 1 && await shown.locator('.left').count() === 1;
  };
  const letGo = (index) => page.waitForFunction((which) => {
    const sound = window.sounds[which];
    return sound.stopped && sound.disconnected && sound.context.state === 'closed';
  }, index);
  const started = (count) => page.waitForFunction((wanted) => window.sounds.length === wanted, count);

  await (await item(page, 0)).locator('[data-action="play"]').click();
  await started(1);
  await (await item(page, 1)).locator('[data-action="play"]').click();
  await started(2);
  await letGo(0);
  assert.deepEqual([await playing(0), await playing(1), await playing(2)], [false, true, false]);

  // As when the whole tape has played.
  await page.evaluate(() => window.sounds[1].stop());
  await page.waitForFunction(() => document.querySelectorAll('[data-action="stop"]').length === 0);
  await letGo(1);
  assert.deepEqual([await playing(0), await playing(1), await playing(2)], [false, false, false]);

  await (await item(page, 2)).locator('[data-action="play"]').click();
  await started(3);
  await page.locator('#detail [data-action="remove"]').click();
  await letGo(2);
  assert.deepEqual([await playing(0), await playing(1)], [false, false]);

  await (await item(page, 0)).locator('[data-action="play"]').click();
  await started(4);
  await page.click('#clear');
  await letGo(3);
  await page.context().close();
});
