// SPDX-License-Identifier: MIT
// Sound: one tape at a time plays through the browser's audio, and any
// tape's sound downloads as a WAV file.
import { core, sound } from './core.mjs';
import { say } from './languages.mjs';

// A WAV file that every player and phone plays; 8 bits are plenty for a
// signal of two levels, and keep it, and what Play holds, half the size.
export const WAV_RATE = 44100;
export const WAV_BITS = 8;

// The browser's audio, only while a tape plays.
let audio = null;
// The tape playing: its record, the time shown, and once its sound is made,
// the source node, when it ends, and the clock of the time left.
export let playing = null;
// Called when what plays starts or stops, to show it.
let changed = () => {};

export function onPlayingChange(callback) {
  changed = callback;
}

// Minutes and seconds, rounded up: 0:00 only at the end.
export function showLeft() {
  if (!playing?.ends) return;
  const left = Math.max(0, Math.ceil(playing.ends - audio.currentTime));
  playing.left.textContent = say().left(`${Math.floor(left / 60)}:${String(left % 60).padStart(2, '0')}`);
}

export async function play(record) {
  stop();
  const left = document.createElement('span');
  left.className = 'left';
  const mine = { record, left };
  // Made and resumed within the click, which lets it sound.
  audio = new AudioContext();
  audio.resume();
  playing = mine;
  changed(record);
  // At the context's own rate the browser plays the samples as made;
  // a rate the module can't make is resampled from the nearest it can.
  const rate = Math.min(Math.max(audio.sampleRate, core.lowestRate), core.highestRate);
  try {
    const wav = await sound(record.tape, rate, WAV_BITS);
    if (playing !== mine) return;
    const header = core.wavHeaderBytes;
    const buffer = new AudioBuffer({ length: wav.length - header, sampleRate: rate });
    const samples = buffer.getChannelData(0);
    // Unsigned 8-bit samples, centred on 128.
    for (let i = 0; i < samples.length; i++) samples[i] = (wav[header + i] - 128) / 128;
    mine.source = new AudioBufferSourceNode(audio, { buffer });
    mine.source.connect(audio.destination);
    mine.source.onended = stop;
    mine.source.start();
    mine.ends = audio.currentTime + buffer.duration;
    showLeft();
    mine.clock = setInterval(showLeft, 250);
  } catch (error) {
    if (playing === mine) stop();
    throw error;
  }
}

// Stops what plays, if anything, and lets its sound go.
export function stop() {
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
  changed(record);
}

export const wavOf = (record) => sound(record.tape, WAV_RATE, WAV_BITS);
