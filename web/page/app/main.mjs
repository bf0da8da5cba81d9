// The page: takes dropped, chosen or launched documents and shows them as a
// list, one row each, converted one after another by the worker (runs.mjs).
// A row opens on demand to show the console text and the folio source, with
// Save, Save UTF-8 and Copy; the batch has a summary (summary.mjs), Save all
// as zip and Clear all (batch.mjs) and Unlock all (unlock.mjs). This module
// wires them: where documents come from, and the rows' buttons. Bundled by
// esbuild into the classic script app.js, so that the single-file page
// (devantrel.html) can carry it inline.
import { $, newEntry, page } from './page.mjs';
import { shownName } from './names.mjs';
import { kStates } from './states.mjs';
import { workerRuns } from './worker-client.mjs';
import { addRow, listenRows, removeRow, render } from './list.mjs';
import { toggle } from './details.mjs';
import { copy, save, saveUtf8 } from './save.mjs';
import { dismiss } from './passwords.mjs';
import { cancel, pump, release, startWorker, stopRun } from './runs.mjs';
import { move, say, saveAllSays, updateSummary } from './summary.mjs';
import { askFor } from './unlock.mjs';
import { endBatch, showBatch } from './batch.mjs';

const notLoaded = $('not-loaded');

// ---- Adding documents -------------------------------------------------------

// Two files are one when they hold the same bytes: name and size first, then
// every byte, read block by block from both.
const kCompareBlock = 8 << 20;
async function sameFile(a, b) {
  if (a.name !== b.name || a.size !== b.size) return false;
  if (a === b) return true;
  try {
    for (let at = 0; at < a.size; at += kCompareBlock) {
      const [x, y] = await Promise.all([a, b].map(async (file) =>
        new Uint8Array(await file.slice(at, at + kCompareBlock).arrayBuffer())));
      if (x.length !== y.length || x.some((byte, i) => byte !== y[i])) return false;
    }
    return true;
  } catch {
    // A file that can no longer be read is no longer the one it was.
    return false;
  }
}

async function findSame(file) {
  for (const entry of page.entries) if (await sameFile(entry.file, file)) return entry;
  return undefined;
}

// The files given are taken one after another, in the order given.
let taking = Promise.resolve();
function take(files) {
  const list = [...files];
  taking = taking.then(() => takeNow(list));
}

async function takeNow(files) {
  if (!workerRuns()) {
    say('This page cannot convert here.');
    notLoaded.hidden = false;
    notLoaded.focus();
    return;
  }
  const duplicates = [];
  let added = 0;
  for (const file of files) {
    const already = await findSame(file);
    if (already) {
      duplicates.push(already);
      continue;
    }
    const entry = newEntry(file);
    addRow(entry);
    page.entries.push(entry);
    render(entry);
    ++added;
    showBatch();
    pump();
  }
  showBatch();
  for (const entry of duplicates) {
    entry.view.classList.remove('duplicate');
    void entry.view.offsetWidth;
    entry.view.classList.add('duplicate');
  }
  const parts = [];
  if (added > 0) parts.push(`${added} ${added === 1 ? 'document' : 'documents'} added.`);
  if (duplicates.length > 0) {
    const names = duplicates.map((entry) => shownName(entry.file.name)).join(', ');
    parts.push(`Already in the list, not added again: ${names}.`);
    saveAllSays(parts.at(-1));
  }
  if (added > 0) page.batchAnnounced = false;
  say(parts.join(' '));
  updateSummary();
  pump();
}

// ---- Row actions ------------------------------------------------------------

function act(entry) {
  switch (kStates[entry.state].event) {
    case 'cancel': cancel(entry); break;
    case 'save': save(entry); break;
    case 'ask': askFor(entry); break;
    case 'retry':
      move(entry, 'retry');
      page.batchAnnounced = false;
      pump();
      break;
  }
}

function remove(entry) {
  stopRun(entry);
  if (page.asking?.entry === entry) dismiss();
  release(entry);
  const at = page.entries.indexOf(entry);
  page.entries.splice(at, 1);
  removeRow(entry, at);
  say(`Removed ${shownName(entry.file.name)}.`);
  if (page.entries.length === 0) endBatch();
  updateSummary();
  pump();
}

listenRows({
  toggle,
  action: act,
  remove,
  save,
  'save-utf8': saveUtf8,
  copy,
});

// ---- Where documents come from ---------------------------------------------

const picker = $('files');
picker.addEventListener('change', () => {
  take(picker.files);
  picker.value = '';
});

// Dropping anywhere on the page.
let dragDepth = 0;
document.addEventListener('dragenter', (event) => {
  if (!event.dataTransfer?.types.includes('Files')) return;
  event.preventDefault();
  if (dragDepth++ === 0) document.body.classList.add('dragging');
});
document.addEventListener('dragleave', () => {
  if (dragDepth > 0 && --dragDepth === 0) document.body.classList.remove('dragging');
});
document.addEventListener('dragover', (event) => {
  if (!event.dataTransfer?.types.includes('Files')) return;
  event.preventDefault();
  event.dataTransfer.dropEffect = 'copy';
});
document.addEventListener('drop', (event) => {
  event.preventDefault();
  dragDepth = 0;
  document.body.classList.remove('dragging');
  take(event.dataTransfer.files);
});

// The installed app opens .pdb files from the system through the launch queue.
if ('launchQueue' in window) {
  window.launchQueue.setConsumer(async ({ files }) => {
    if (files?.length) take(await Promise.all(files.map((handle) => handle.getFile())));
  });
}

// Served from a web address, the page works offline after its first visit.
if ('serviceWorker' in navigator && $('worker-source') === null && location.protocol !== 'file:') {
  navigator.serviceWorker.register('sw.js').catch(() => {});
}

startWorker();
