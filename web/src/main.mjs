// SPDX-License-Identifier: MIT
// Start: the page's language, its controls, and the files it is given,
// chosen or dropped.
import { addFiles, onCollectionChange } from './collection.mjs';
import { coreReady } from './core.mjs';
import { chosenFiles, droppedFiles } from './files.mjs';
import {
  clearList, playingChanged, redraw, resized, saveAll, scrolled, setFilter, setStatus, update,
} from './grid.mjs';
import { SAY, language, preferredLanguage, remember, setLanguage } from './languages.mjs';
import { onPlayingChange } from './sound.mjs';

const $ = (id) => document.getElementById(id);

function speak(code) {
  setLanguage(code);
  const button = $('language');
  button.textContent = SAY[code].other;
  button.lang = SAY[code].otherCode;
  redraw();
}

speak(preferredLanguage());
$('language').hidden = false;
$('language').addEventListener('click', () => {
  const code = SAY[language].otherCode;
  remember(code);
  speak(code);
});

$('flash').checked = !matchMedia('(prefers-reduced-motion: reduce)').matches;
if (typeof WebAssembly === 'object') $('tool').hidden = false;
coreReady.catch(() => {
  $('tool').hidden = true;
  setStatus('noWasm');
});

onCollectionChange(update);
onPlayingChange(playingChanged);

// After files are given, the progress and the summary come into view.
function take(list) {
  if (list.length === 0) return;
  addFiles(list);
  $('collection').hidden = false;
  const progress = $('results-title').getBoundingClientRect();
  if (progress.top < 0 || progress.bottom + 96 > innerHeight) $('results-title').scrollIntoView();
}

for (const [button, input] of [['choose', 'files'], ['choose-folder', 'folder']]) {
  $(button).addEventListener('click', () => $(input).click());
  $(input).addEventListener('change', () => {
    const list = chosenFiles($(input).files);
    // Cleared, so that choosing the same files again converts them again.
    $(input).value = '';
    take(list);
  });
}
$('zip').addEventListener('click', saveAll);
$('clear').addEventListener('click', clearList);
$('filters').addEventListener('change', (event) => setFilter(event.target.value));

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
  if (!$('tool').hidden) droppedFiles(event.dataTransfer).then(take);
});

window.addEventListener('resize', resized);
window.addEventListener('scroll', scrolled, { passive: true });
new ResizeObserver(resized).observe($('results').parentElement);
