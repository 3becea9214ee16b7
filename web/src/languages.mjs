// SPDX-License-Identifier: MIT
// The page's own words, in Spanish and English. The Spanish of the static
// text is in the HTML, so that it reads without script; here is the
// English of the same elements, by their data-t keys, and every sentence
// the script says, as lists of text and nodes.

export let language = 'es';

// Spanish sets numbers of five digits or more in groups of three, apart.
export const number = (value) => String(value).replace(/\B(?=(\d{3})+$)/g,
  language === 'en' ? ',' : value < 1e4 ? '' : '\u00a0');

// A name on its own, so that a right-to-left one can't reorder the line.
export function isolated(name) {
  const node = document.createElement('bdi');
  node.textContent = name;
  return node;
}

const ENGLISH = {
  title: 'ZX Spectrum screens to TAP tapes, in your browser: VELMORA',
  intro: 'Turns ZX Spectrum screens into TAP tapes that load them by themselves: SCR files (with the +3DOS ' +
    'header of a +3 or a Next, too) or PNG, GIF, BMP or WebP screenshots from an emulator, one by one or whole ' +
    'folders. Everything happens in this browser: no file leaves your computer and the page works offline.',
  chooseTitle: 'Choose the screens',
  choose: 'Choose files…',
  folder: 'Choose a folder…',
  drop: 'Or drag files or folders anywhere onto this page. Thousands at once are fine.',
  resultsTitle: 'Screens and tapes',
  flash: 'Flashing (FLASH): ink and paper swap every 0.32 s, as on the Spectrum.',
  show: 'Show',
  clear: 'Clear the list',
  loadTitle: 'How to load the tape',
  load: 'On a Spectrum, type <kbd>LOAD ""</kbd> (J, and Symbol Shift + P twice), press ENTER, then Play, with ' +
    'the headphone output wired to the EAR socket and the volume up, or play the WAV on another device. In an ' +
    'emulator, open the .tap as a tape.',
  palette: 'The preview is the screen as the Spectrum shows it, border included; each lit channel is 0xD7, or ' +
    '0xFF with BRIGHT. Its PNG, chosen again, gives the same screen.',
};
export const TABLES = { es: {}, en: ENGLISH };
for (const node of document.querySelectorAll('[data-t]')) TABLES.es[node.dataset.t] = node.innerHTML;

const PICTURE_KINDS = ['PNG', 'JPEG', 'GIF', 'BMP', 'WebP'];
const KINDS = {
  es: {
    ...Object.fromEntries(PICTURE_KINDS.map((kind) => [kind.toLowerCase(), `una imagen ${kind}`])),
    zip: 'un archivo ZIP', tap: 'una cinta TAP', tzx: 'una cinta TZX', pdf: 'un documento PDF', text: 'un texto',
  },
  en: {
    ...Object.fromEntries(PICTURE_KINDS.map((kind) => [kind.toLowerCase(), `a ${kind} image`])),
    zip: 'a ZIP file', tap: 'a TAP tape', tzx: 'a TZX tape', pdf: 'a PDF document', text: 'plain text',
  },
};

// What is wrong with a header that has the +3DOS signature.
const PLUS3 = {
  es: {
    cut: 'se corta antes de acabar su cabecera de 128 bytes',
    checksum: 'la suma de control de su cabecera no cuadra',
    type: 'su cabecera es de un programa o una matriz, no de bytes (CODE)',
    length: 'su cabecera no describe 6912 bytes',
    size: 'su cabecera no describe un archivo de 7040 bytes',
  },
  en: {
    cut: 'it ends before its 128-byte header does',
    checksum: 'its header\'s checksum is wrong',
    type: 'its header is of a program or an array, not of bytes (CODE)',
    length: 'its header does not describe 6,912 bytes',
    size: 'its header does not describe a file of 7,040 bytes',
  },
};

export const SAY = {
  es: {
    other: 'English',
    otherCode: 'en',
    progress: (done, total) => `Convirtiendo: ${number(done)} de ${number(total)}`,
    done: (made) => `Listo. Convertidas: ${number(made)}.`,
    failedCount: (count) => `Fallidas: ${number(count)}`,
    notedCount: (count) => `Con avisos: ${number(count)}`,
    count: (text, count) => `${text} (${number(count)})`,
    filters: { all: 'Todas', failed: 'Fallidas', noted: 'Con avisos' },
    zip: 'Descargar todas (ZIP)',
    zipSoFar: (made, total) => `Descargar las ${number(made)} hechas de ${number(total)} (ZIP)`,
    zipName: 'cintas.zip',
    zipNameSoFar: (made, total) => `cintas (${made} de ${total}).zip`,
    cells: 'Pantallas',
    preview: (name) => `Vista previa de ${name}`,
    marked: (name) => `${name}, con la celda que no es de Spectrum marcada en rojo`,
    bytes: (count) => `${number(count)} bytes`,
    converted: 'Convertida.',
    failedMark: 'fallida',
    notedMark: 'con avisos',
    plus3: () => ['Leída de un archivo +3DOS (de un +3 o un Next), tras su cabecera.'],
    picture: (kind) => [`Leída de ${KINDS.es[kind]}. Una imagen no muestra el parpadeo (FLASH): ` +
      'ninguna celda parpadea.'],
    undecodable: (kind) => [`Parece ${KINDS.es[kind]}, pero este navegador no ha podido leerla: no se ` +
      'ha hecho ninguna cinta.'],
    size: ([width, height]) => [`La imagen mide ${number(width)} × ${number(height)} píxeles, y una ` +
      'pantalla de Spectrum 256 × 192, a escala entera, con un borde igual por cada lado o sin él: no se ha ' +
      'hecho ninguna cinta. Guarda la captura como PNG desde el emulador, sin recortarla.'],
    cell: ([column, row]) => [`No es una pantalla de Spectrum: la celda de la columna ${column} de 32, ` +
      `fila ${row} de 24, tiene más de dos colores, o dos de distinto brillo: no se ha hecho ninguna cinta. ` +
      'Guarda la captura como PNG desde el emulador, sin suavizarla.'],
    jpeg: () => ['Es una imagen JPEG, que cambia los colores: no se ha hecho ninguna cinta. Guarda la ' +
      'captura como PNG desde el emulador.'],
    plus3bad: (what) => [`Tiene la firma de un archivo +3DOS, pero no es una pantalla: ${PLUS3.es[what]}. ` +
      'No se ha hecho ninguna cinta.'],
    short: (have, want) => [`Archivo corto: tiene ${number(have)} de ${number(want)} bytes. Se ha ` +
      'completado: el mapa de bits que falta queda en blanco y los atributos que faltan valen 0x38 ' +
      '(tinta negra sobre papel blanco).'],
    long: (have, want) => [`Archivo largo: tiene ${number(have)} bytes. Solo se usan los primeros ` +
      `${number(want)}.`],
    empty: () => ['El archivo está vacío: no hay ninguna pantalla que convertir.'],
    unreadable: () => ['No se pudo leer el archivo. ¿Ha cambiado, se ha movido o se ha borrado después de elegirlo?'],
    format: (kind) => [`Parece ${KINDS.es[kind]}, no una pantalla SCR: no se ha hecho ninguna cinta.`],
    tooLong: () => ['El nombre de su cinta pasaría de 259 bytes, con su carpeta: no se ha hecho ninguna cinta.'],
    save: (name, bytes) => ['Descargar ', isolated(name), ` (${number(bytes)} bytes)`],
    play: 'Reproducir',
    stop: 'Detener',
    left: (time) => `Quedan ${time}`,
    wav: 'Descargar WAV',
    png: 'Descargar PNG',
    remove: 'Quitar',
    of: (text, name) => `${text} de ${name}`,
    noSound: () => 'Este navegador no ha podido hacer el sonido de la cinta.',
    noWasm: () => 'Este navegador no puede convertir: le falta WebAssembly, o lo tiene desactivado.',
    tooMany: (most) => `Un ZIP admite como mucho ${number(most)} cintas: quita algunas de ` +
      'la lista o descárgalas una a una.',
    none: 'Ninguna pantalla de la lista es de esta clase.',
  },
  en: {
    other: 'Español',
    otherCode: 'es',
    progress: (done, total) => `Converting: ${number(done)} of ${number(total)}`,
    done: (made) => `Done. Converted: ${number(made)}.`,
    failedCount: (count) => `Failed: ${number(count)}`,
    notedCount: (count) => `With notes: ${number(count)}`,
    count: (text, count) => `${text} (${number(count)})`,
    filters: { all: 'All', failed: 'Failed', noted: 'With notes' },
    zip: 'Download all (ZIP)',
    zipSoFar: (made, total) => `Download the ${number(made)} made of ${number(total)} (ZIP)`,
    zipName: 'tapes.zip',
    zipNameSoFar: (made, total) => `tapes (${made} of ${total}).zip`,
    cells: 'Screens',
    preview: (name) => `Preview of ${name}`,
    marked: (name) => `${name}, with the cell that is not a Spectrum's marked in red`,
    bytes: (count) => `${number(count)} bytes`,
    converted: 'Converted.',
    failedMark: 'failed',
    notedMark: 'with notes',
    plus3: () => ['Read from a +3DOS file (from a +3 or a Next), behind its header.'],
    picture: (kind) => [`Read from ${KINDS.en[kind]}. A picture can't show flashing (FLASH): no cell flashes.`],
    undecodable: (kind) => [`This looks like ${KINDS.en[kind]}, but this browser could not read it: no ` +
      'tape was made.'],
    size: ([width, height]) => [`The picture is ${number(width)} × ${number(height)} pixels, and a Spectrum ` +
      'screen 256 × 192, at a whole-number scale, with an even border or none: no tape was made. Save the ' +
      'screenshot as PNG from the emulator, uncropped.'],
    cell: ([column, row]) => [`Not a Spectrum screen: the cell in column ${column} of 32, row ${row} of ` +
      '24, has more than two colours, or two of different brightness: no tape was made. Save the screenshot ' +
      'as PNG from the emulator, unsmoothed.'],
    jpeg: () => ['This is a JPEG image, which changes colours: no tape was made. Save the screenshot as ' +
      'PNG from the emulator.'],
    plus3bad: (what) => [`This has a +3DOS file's signature, but it is not a screen: ${PLUS3.en[what]}. ` +
      'No tape was made.'],
    short: (have, want) => [`Short file: ${number(have)} of ${number(want)} bytes. Completed: the ` +
      'missing bitmap is blank and the missing attributes are 0x38 (black ink on white paper).'],
    long: (have, want) => [`Long file: ${number(have)} bytes. Only the first ${number(want)} are used.`],
    empty: () => ['The file is empty: there is no screen to convert.'],
    unreadable: () => ['The file could not be read. Was it changed, moved or deleted after it was chosen?'],
    format: (kind) => [`This looks like ${KINDS.en[kind]}, not an SCR screen: no tape was made.`],
    tooLong: () => ['Its tape\'s name would pass 259 bytes, folder included: no tape was made.'],
    save: (name, bytes) => ['Download ', isolated(name), ` (${number(bytes)} bytes)`],
    play: 'Play',
    stop: 'Stop',
    left: (time) => `${time} left`,
    wav: 'Download WAV',
    png: 'Download PNG',
    remove: 'Remove',
    of: (text, name) => `${text} of ${name}`,
    noSound: () => 'This browser could not make the tape\'s sound.',
    noWasm: () => 'This browser can\'t convert: it lacks WebAssembly, or has it turned off.',
    tooMany: (most) => `A ZIP holds at most ${number(most)} tapes: remove some from the ` +
      'list or download them one by one.',
    none: 'No screen in the list is of this kind.',
  },
};

export const say = () => SAY[language];

// Spanish for the languages of Spain; English for any other.
export function preferredLanguage() {
  try {
    const chosen = localStorage.getItem('velmora-language');
    if (chosen in SAY) return chosen;
  } catch {
    // Storage may be refused (a file:// page in some browsers): then ask the browser.
  }
  for (const code of navigator.languages || [navigator.language || '']) {
    if (/^(es|ca|gl|eu)\b/i.test(code)) return 'es';
    if (/^en\b/i.test(code)) return 'en';
  }
  return 'en';
}

export function remember(code) {
  try {
    localStorage.setItem('velmora-language', code);
  } catch {
    // Then the choice lasts as long as the page.
  }
}

// Turns the static text; the caller redraws what the script wrote.
export function setLanguage(code) {
  language = code;
  document.documentElement.lang = code;
  for (const node of document.querySelectorAll('[data-t]')) node.innerHTML = TABLES[code][node.dataset.t];
  document.title = TABLES[code].title;
}
