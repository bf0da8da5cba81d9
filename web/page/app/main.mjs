// The page: takes dropped, chosen or launched documents and shows them as a
// list, one row each, converted one after another by the worker. A row opens
// on demand to show the console text and the folio source, with Save, Save
// UTF-8 and Copy; the batch has a summary, Save all as zip, Unlock all and
// Clear all. Every change of a row's state goes through move(), by the one
// table of states.js. Bundled by esbuild into the classic script app.js, so
// that the single-file page (devantrel.html) can carry it inline.
import { $, page } from './page.mjs';
import { shownName, formatSize } from './names.mjs';
import { kBusy, kStates, describe, transition } from './states.mjs';
import { Source } from './sources.mjs';
import { listen, post, restartWorker, shareFile, workerRuns } from './worker-client.mjs';
import { addRow, clearRows, isOpen, listenRows, removeRow, render } from './list.mjs';
import { fillDetails, showProblem, showProgress, toggle, windows1252 } from './details.mjs';
import { copy, save, saveAll, saveUtf8 } from './save.mjs';
import { ask, dismiss, listenAnswers } from './passwords.mjs';

const batchSection = $('batch');
const summary = $('summary');
const batchStatus = $('batch-status');
const notLoaded = $('not-loaded');
const unlockAll = $('unlock-all');

// Moves the entry by `event`, shows its new state (or `text`); false when
// the event means nothing in the entry's state.
function move(entry, event, text) {
  const to = transition(entry.state, event);
  if (to === null) return false;
  entry.state = to;
  render(entry, text);
  updateSummary();
  return true;
}

// ---- The worker -------------------------------------------------------------

function startWorker() {
  notLoaded.hidden = restartWorker();
}

listen((data) => {
  const entry = page.current;
  if (entry === null || data.id !== entry.runId) return;
  if (data.type === 'progress') {
    entry.progress = data;
    showProgress(entry);
    return;
  }
  endRun(entry);
  if (data.type === 'done') finishRun(entry, data);
  else failRun(entry, data.message);
  pump();
}, (event) => {
  // A worker that failed to load or died gives no answer.
  event.preventDefault?.();
  const entry = page.current;
  if (entry === null) {
    notLoaded.hidden = false;
    return;
  }
  endRun(entry);
  startWorker();
  failRun(entry, 'the worker stopped');
  pump();
});

const recycle = (buffers) => post({ recycle: buffers }, buffers);

// ---- Adding documents -------------------------------------------------------

const sameFile = (a, b) => a.name === b.name && a.size === b.size && a.lastModified === b.lastModified;

function take(files) {
  if (!workerRuns()) {
    batchStatus.textContent = 'This page cannot convert here.';
    notLoaded.hidden = false;
    notLoaded.focus();
    return;
  }
  const duplicates = [];
  let added = 0;
  for (const file of files) {
    const already = page.entries.find((entry) => sameFile(entry.file, file));
    if (already) {
      duplicates.push(already);
      continue;
    }
    const entry = { file, state: 'waiting', answers: [], source: null, urls: [], saved: false };
    addRow(entry);
    page.entries.push(entry);
    render(entry);
    ++added;
  }
  batchSection.hidden = page.entries.length === 0;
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
  }
  if (duplicates.length > 0) $('save-all-note').textContent = parts.at(-1);
  if (added > 0) page.batchAnnounced = false;
  batchStatus.textContent = parts.join(' ');
  updateSummary();
  pump();
}

// ---- Row actions ------------------------------------------------------------

function act(entry) {
  switch (kStates[entry.state].event) {
    case 'cancel': cancel(entry); break;
    case 'save': save(entry).then(updateSummary); break;
    case 'ask': askFor(entry); break;
    case 'retry':
      move(entry, 'retry');
      page.batchAnnounced = false;
      pump();
      break;
  }
}

listenRows({
  toggle,
  action: act,
  remove,
  save: (entry) => save(entry).then(updateSummary),
  'save-utf8': saveUtf8,
  copy,
});

// ---- Passwords --------------------------------------------------------------

// Opens the dialog for the entry's next password (the one that was wrong,
// or the first not given yet), when no other question is open.
function askFor(entry) {
  if (page.asking !== null) return;
  const index = entry.state === 'wrong-password' ? entry.wrongAt : entry.answers.length;
  if (move(entry, 'ask')) ask(entry, index);
}

const firstLocked = () => page.entries.find((entry) => entry.state === 'locked');

unlockAll.addEventListener('click', () => {
  const entry = firstLocked();
  if (entry === undefined) return;
  page.unlockingAll = true;
  askFor(entry);
});

listenAnswers((entry, index, typed) => {
  if (!page.entries.includes(entry)) {
    typed.fill(0);
    return;
  }
  // The answers before the one asked for are kept; those after it were
  // given to a run that went another way.
  forget(entry.answers.splice(index));
  entry.answers.push(typed);
  // The user is unlocking this document: its next lock, if any, asks too.
  entry.unlocking = true;
  move(entry, 'answer');
  entry.part('toggle').focus();
  page.batchAnnounced = false;
  const next = page.unlockingAll ? firstLocked() : undefined;
  if (next !== undefined) askFor(next);
  else page.unlockingAll = false;
  pump();
}, (entry) => {
  page.unlockingAll = false;
  entry.unlocking = false;
  if (!page.entries.includes(entry)) return;
  move(entry, 'dismiss');
  entry.part('action').focus();
  announceIfDone();
});

// Empties the bytes of the answers given, which never leave them otherwise.
function forget(answers) {
  for (const answer of answers) answer.fill(0);
  answers.length = 0;
}

// ---- Runs -------------------------------------------------------------------

// Starts the next waiting document when the worker is free.
function pump() {
  if (page.current === null && workerRuns()) {
    const next = page.entries.find((entry) => entry.state === 'waiting');
    if (next !== undefined) startRun(next);
  }
  announceIfDone();
}

let ticker = null;
function startRun(entry) {
  page.current = entry;
  entry.runId = page.nextId++;
  entry.progress = null;
  entry.started = performance.now();
  move(entry, 'start');
  entry.part('running').hidden = false;
  showProgress(entry);
  ticker = setInterval(() => showProgress(entry), 1000);
  // The worker is handed copies of the answers, which it empties; the
  // page keeps none of them.
  const answers = entry.answers.map((answer) => answer.slice());
  const shared = shareFile(entry.file);
  post({ id: entry.runId, file: entry.file, answers, shared }, answers.map((answer) => answer.buffer));
}

function endRun(entry) {
  page.current = null;
  clearInterval(ticker);
  entry.part('running').hidden = true;
  entry.view.dataset.ms = String(Math.round(performance.now() - entry.started));
}

function failRun(entry, message) {
  forget(entry.answers);
  entry.consoleText = '';
  showProblem(entry, `The conversion failed: ${message}`, null);
  move(entry, 'failed');
}

function finishRun(entry, result) {
  const stoppedAtPrompt = result.outcome === 'no-answer';
  const consoleBytes = stoppedAtPrompt
    ? result.console.subarray(0, result.consoleAtMissingAnswer)
    : result.console;
  entry.consoleText = windows1252.decode(consoleBytes);
  // A run that ended ends with its answers, but one that waits for the
  // user: the passwords given are not asked again.
  if (!['no-answer', 'wrong-password'].includes(result.outcome)) forget(entry.answers);
  if (result.outcome !== 'no-answer') entry.unlocking = false;
  switch (result.outcome) {
    case 'converted':
      entry.source = new Source(result.source, recycle);
      entry.source.keep();
      entry.part('problem').hidden = true;
      move(entry, 'converted', `Converted: ${formatSize(entry.source.size)}`);
      break;
    case 'no-answer':
      // The user unlocks it when ready; nothing is asked unasked. A document
      // being unlocked asks for its next lock at once.
      move(entry, 'no-answer');
      if (entry.unlocking) askFor(entry);
      break;
    case 'wrong-password':
      entry.wrongAt = result.passwordsAsked - 1;
      // The wrong answer, and any given after it, go; those before it are
      // kept for Try again.
      forget(entry.answers.splice(entry.wrongAt));
      showProblem(entry, 'Password Incorrect.', null);
      move(entry, 'wrong-password', `Wrong password (number ${entry.wrongAt + 1})`);
      if (document.activeElement === document.body || entry.view.contains(document.activeElement)) {
        entry.part('action').focus();
      }
      break;
    case 'not-vantrel':
      showProblem(entry, entry.consoleText.trim(), Promise.resolve(result.reason));
      move(entry, 'not-vantrel', 'Error: not a Vantrel document');
      break;
    case 'unreadable':
      showProblem(entry, `Error: Can't read file ${shownName(entry.file.name)}`,
        Promise.resolve('The browser could not read the file to its end: was it moved, changed or removed?'));
      move(entry, 'unreadable', "Error: can't read the file");
      break;
    default:
      showProblem(entry, 'The folio source could not be kept.', null);
      move(entry, 'unwritable');
  }
  if (isOpen(entry)) fillDetails(entry);
}

function cancel(entry) {
  if (entry === page.current) {
    endRun(entry);
    startWorker();
  }
  move(entry, 'cancel');
  pump();
}

function release(entry) {
  forget(entry.answers);
  entry.source?.drop();
  entry.source = null;
  for (const url of entry.urls) URL.revokeObjectURL(url);
  entry.urls = [];
}

function remove(entry) {
  if (entry === page.current) {
    endRun(entry);
    startWorker();
  }
  if (page.asking?.entry === entry) dismiss();
  release(entry);
  const at = page.entries.indexOf(entry);
  page.entries.splice(at, 1);
  removeRow(entry, at);
  batchStatus.textContent = `Removed ${shownName(entry.file.name)}.`;
  if (page.entries.length === 0) endBatch();
  updateSummary();
  pump();
}

// ---- Clear all, asked first -----------------------------------------------------

const clearDialog = $('clear-dialog');
$('clear-all').addEventListener('click', () => {
  const n = page.entries.length;
  $('clear-about').textContent = `The ${n === 1 ? 'document' : `${n} documents`} and ` +
    `${n === 1 ? 'its folio source go' : 'their folio sources go'} from the page; ` +
    'files already saved stay.';
  clearDialog.returnValue = '';
  clearDialog.showModal();
});
$('clear-keep').addEventListener('click', () => clearDialog.close('keep'));
clearDialog.addEventListener('close', () => {
  if (clearDialog.returnValue === 'clear') clearAll();
  else $('clear-all').focus();
});

// Gives back all the page holds: the sources, their object URLs, and the
// worker's memory (a fresh worker).
function clearAll() {
  if (page.current !== null) endRun(page.current);
  page.unlockingAll = false;
  dismiss();
  // Buffers the sources give back go to the worker that ends here.
  for (const entry of page.entries) release(entry);
  startWorker();
  for (const url of page.pageUrls) URL.revokeObjectURL(url);
  page.pageUrls.length = 0;
  page.entries = [];
  clearRows();
  endBatch();
  batchStatus.textContent = 'The list is cleared.';
  document.querySelector('#drop-area .button').focus();
}

function endBatch() {
  page.focusEntry = null;
  batchSection.hidden = true;
  $('save-all-note').textContent = '';
  page.batchAnnounced = true;
}

// ---- The summary ------------------------------------------------------------

function counts() {
  const n = {};
  for (const entry of page.entries) n[entry.state] = (n[entry.state] ?? 0) + 1;
  return n;
}

function updateSummary() {
  const n = counts();
  const total = page.entries.length;
  const busy = page.entries.filter((entry) => kBusy.has(entry.state)).length;
  let text = `${total} ${total === 1 ? 'document' : 'documents'}`;
  const ended = describe(n);
  if (ended) text += `: ${ended}`;
  if (busy > 0) text += `; ${busy} to go`;
  summary.textContent = text + '.';
  $('save-all').disabled = !n.converted || page.saving;
  unlockAll.hidden = !n.locked;
}

// One announcement when every row has an outcome or waits for the user, in
// the page's one live region.
function announceIfDone() {
  if (page.batchAnnounced || page.current !== null) return;
  if (page.entries.some((entry) => kBusy.has(entry.state))) return;
  page.batchAnnounced = true;
  batchStatus.textContent = `Batch finished: ${describe(counts()) || 'nothing converted'}.`;
}

// A reload or a closed tab would lose converted sources not saved yet, or
// runs still to come: the browser asks first.
window.addEventListener('beforeunload', (event) => {
  const unsaved = page.entries.some((entry) =>
    (entry.state === 'converted' && !entry.saved) || kBusy.has(entry.state));
  if (unsaved) {
    event.preventDefault();
    event.returnValue = '';
  }
});

// ---- Where documents come from ---------------------------------------------

const picker = $('files');
picker.addEventListener('change', () => {
  take(picker.files);
  picker.value = '';
});
$('save-all').addEventListener('click', () => saveAll(updateSummary));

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
