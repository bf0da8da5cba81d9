// Save, Save UTF-8 and Copy of one source, and Save all as one zip: written
// to the file the user picks as it is made where the browser offers that
// (showSaveFilePicker), else put together as a Blob of the kept sources,
// which copies none of their bytes. A download is said to have started only
// once the browser could read what it is given.
import { page } from './page.mjs';
import { formatSize, savedNames } from './names.mjs';
import { note, windows1252 } from './details.mjs';
import { markSaved, saveAllSays, updateSummary } from './summary.mjs';
import { ZipLayout } from './zip.mjs';

// Save all writes each source into a picked file in blocks of this size, so
// that the page shows how far it is.
const kZipBlock = 4 << 20;
const kZipName = 'folio-sources.zip';

// Resolves once the page has shown what it was just told to, before a
// long decoding holds it up.
const painted = () => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));

// Hands `blob` to the browser as a download under `name`, once its first
// and last bytes could be read (a Blob the browser could not keep fails
// there); its object URL is kept in `urls` and revoked a minute later.
async function download(blob, name, urls) {
  if (blob.size > 0) {
    await blob.slice(0, 1).arrayBuffer();
    await blob.slice(blob.size - 1).arrayBuffer();
  }
  const link = document.createElement('a');
  link.href = URL.createObjectURL(blob);
  link.download = name;
  link.click();
  urls.push(link.href);
  setTimeout(() => {
    URL.revokeObjectURL(link.href);
    const at = urls.indexOf(link.href);
    if (at >= 0) urls.splice(at, 1);
  }, 60_000);
}

const kUnread = 'the browser could not read the source back (it may have run out of room for it)';

// Saves the entry's source. Saved from its closed row, the row opens to say
// so, and its own Save, which takes the row's place, takes the focus too.
export async function save(entry) {
  if (entry.source === null) return;
  const fromRow = document.activeElement === entry.part('action');
  try {
    const name = (await savedNames(page.entries)).get(entry);
    if (name === undefined) return;  // removed meanwhile
    await download(entry.source.blob(), name, entry.urls);
    markSaved([entry]);
    note(entry, `Download started: ${name}.`);
  } catch {
    note(entry, `Not saved: ${kUnread}. Convert it again and save it at once.`, true);
  }
  if (fromRow && entry.part('action').hidden) entry.part('save').focus();
  updateSummary();
}

export async function saveUtf8(entry) {
  if (entry.source === null) return;
  note(entry, `Decoding ${formatSize(entry.source.size)}…`);
  try {
    const name = (await savedNames(page.entries, ' (UTF-8).txt')).get(entry);
    if (name === undefined) return;
    await painted();
    const text = windows1252.decode(await entry.source.bytes());
    await download(new Blob([text], { type: 'text/plain;charset=utf-8' }), name, entry.urls);
    note(entry, `Download started: ${name}, a UTF-8 copy for reading; the compiler reads the one from Save.`);
  } catch {
    note(entry, `Not saved: ${kUnread}.`, true);
  }
}

export async function copy(entry) {
  if (entry.source === null) return;
  note(entry, `Copying ${formatSize(entry.source.size)}…`);
  try {
    await painted();
    await navigator.clipboard.writeText(windows1252.decode(await entry.source.bytes()));
    note(entry, 'Copied.');
  } catch (error) {
    note(entry, `Copy failed: ${error.message}`, true);
  }
}

// Writes the zip into the file `handle` (from showSaveFilePicker) as it is
// made: each entry's header, then its bytes, block by block, as slices of
// the kept source, which the browser copies into the file with no copy in
// the page.
async function writeZip(handle, items) {
  const file = await handle.createWritable();
  try {
    const layout = new ZipLayout();
    for (const { name, source, progress } of items) {
      const header = layout.add(name, source.size);
      await file.write(header(await source.checksum()));
      const blob = source.blob();
      for (let at = 0; at < source.size; at += kZipBlock) {
        await file.write(blob.slice(at, at + kZipBlock));
        progress(Math.min(at + kZipBlock, source.size));
      }
    }
    for (const part of layout.end()) await file.write(part);
    await file.close();
  } catch (error) {
    await file.abort().catch(() => {});
    throw error;
  }
}

// The zip as a Blob of the headers and the kept sources themselves: nothing
// is read back.
async function zipBlob(items) {
  const layout = new ZipLayout();
  const parts = [];
  for (const { name, source, progress } of items) {
    const header = layout.add(name, source.size);
    parts.push(header(await source.checksum()), source.blob());
    progress(source.size);
  }
  return new Blob([...parts, ...layout.end()], { type: 'application/zip' });
}

// The file to write the zip into, where the browser offers a picker; null
// where it does not (or refuses it here); undefined when the user cancels.
async function pickFile() {
  if (typeof window.showSaveFilePicker !== 'function') return null;
  try {
    return await window.showSaveFilePicker({
      suggestedName: kZipName,
      types: [{ description: 'Zip archive', accept: { 'application/zip': ['.zip'] } }],
    });
  } catch (error) {
    return error?.name === 'AbortError' ? undefined : null;
  }
}

// One zip of every converted source, stored as it is, under the names Save
// gives them: every row of the list as it stood named in order, unique as a
// file system that ignores letter case and normalisation sees them.
export async function saveAll() {
  if (page.saving) return;
  const listed = [...page.entries];
  const saving = listed.filter((entry) => entry.state === 'converted');
  const items = saving.map((entry) => ({ entry, source: entry.source }));
  const total = items.reduce((size, item) => size + item.source.size, 0);
  const sources = `${saving.length} ${saving.length === 1 ? 'source' : 'sources'}`;
  let before = 0;
  for (const [index, item] of items.entries()) {
    item.progress = (bytes) => saveAllSays(`Making the zip: ${index + 1} of ${items.length}, ` +
      `${formatSize(item.before + bytes)} of ${formatSize(total)}…`);
    item.before = before;
    before += item.source.size;
  }
  page.saving = true;
  updateSummary();
  try {
    const handle = await pickFile();
    if (handle === undefined) {
      saveAllSays('Save all cancelled: nothing was saved.');
      return;
    }
    const names = await savedNames(listed);
    for (const item of items) item.name = names.get(item.entry);
    let said;
    if (handle !== null) {
      await writeZip(handle, items);
      said = `Saved: ${handle.name ?? kZipName}, ${sources}.`;
    } else {
      await download(await zipBlob(items), kZipName, page.pageUrls);
      said = `Download started: ${kZipName}, ${sources}.`;
    }
    markSaved(saving, said);
    saveAllSays(said);
  } catch {
    saveAllSays(`The zip of ${formatSize(total)} could not be made: ${kUnread}. ` +
      'Save the sources one by one, with the Save of each row.', true);
  } finally {
    page.saving = false;
    updateSummary();
  }
}
