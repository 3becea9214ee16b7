// SPDX-License-Identifier: MIT
// Files as the page is given them: chosen one by one, as a whole folder,
// or dropped, folders included. Each comes with its path below the folder
// chosen or dropped ("juegos.v2/nave.scr"), or its name alone.

const collator = new Intl.Collator(undefined, { numeric: true });
const byPath = (a, b) => collator.compare(a.path, b.path);

// A folder chosen with the input's webkitdirectory: the browser gives its
// files, each with its path from the folder's own name on.
export function chosenFiles(files) {
  const list = [];
  let fromFolder = false;
  for (const file of files) {
    const relative = file.webkitRelativePath || '';
    fromFolder ||= relative !== '';
    list.push({ file, path: relative ? relative.slice(relative.indexOf('/') + 1) : file.name });
  }
  return fromFolder ? list.sort(byPath) : list;
}

const entryFile = (entry) => new Promise((resolve) => entry.file(resolve, () => resolve(null)));

// A folder reader gives its entries a hundred or so at a time, until it
// gives none.
async function folderEntries(folder) {
  const reader = folder.createReader();
  const all = [];
  for (;;) {
    const some = await new Promise((resolve) => reader.readEntries(resolve, () => resolve([])));
    if (some.length === 0) return all;
    all.push(...some);
  }
}

// Every file below a dropped entry, its path taken from below the folder dropped.
async function entryFiles(entry, cut, list) {
  if (entry.isDirectory) {
    for (const inner of await folderEntries(entry)) await entryFiles(inner, cut, list);
  } else if (entry.isFile) {
    const file = await entryFile(entry);
    // A file gone meanwhile is read, and reported, with the rest.
    list.push({ file: file || new File([], entry.name), path: entry.fullPath.slice(cut) });
  }
}

// What was dropped: entries must be taken while the drop event lasts;
// their folders are read after. Browsers without entries give files.
export function droppedFiles(transfer) {
  const items = Array.from(transfer.items || []).filter((item) => item.kind === 'file');
  const entries = items.map((item) => item.webkitGetAsEntry?.() ?? null);
  if (entries.length === 0 || entries.includes(null)) {
    return Promise.resolve(Array.from(transfer.files, (file) => ({ file, path: file.name })));
  }
  const files = Array.from(transfer.files);
  return (async () => {
    const list = [];
    for (const [index, entry] of entries.entries()) {
      if (entry.isDirectory) {
        const inner = [];
        await entryFiles(entry, entry.fullPath.length + 1, inner);
        list.push(...inner.sort(byPath));
      } else {
        // The file as the drop holds it, which reads even where the entry can't.
        list.push({ file: files[index] || await entryFile(entry), path: entry.name });
      }
    }
    return list;
  })();
}
