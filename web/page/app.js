// The page: takes dropped, chosen or launched documents and shows them as a
// list, one row each, converted one after another by the worker. A row opens
// on demand to show the console text and the folio source, with Save, Save
// UTF-8 and Copy; the batch has a summary, Save all as zip and Clear all.
// The folio source is kept as the bytes the conversion wrote (a Source);
// only the pane, Copy and Save UTF-8 decode it, as Windows-1252. A classic script,
// so that the single-file page (devantrel.html) can carry it inline.
'use strict';

// The pane shows at most this much of a source; Save and Copy give all of it.
const kPaneBytes = 256 << 10;
// Save all reads each source in blocks of this size, so the page stays
// responsive while the zip is made.
const kZipBlock = 4 << 20;
// The zip format without its 64-bit extension holds at most this much.
const kZipLimit = 0xffffffff - (64 << 20);
// A database header takes 78 bytes before its record list.
const kHeaderSize = 78;

const $ = (id) => document.getElementById(id);
const list = $('documents');
const template = $('document-template');
const batchSection = $('batch');
const summary = $('summary');
const batchStatus = $('batch-status');
const notLoaded = $('not-loaded');
const windows1252 = new TextDecoder('windows-1252');

// Every document in the list, in the order given. An entry: {file, view,
// part(name), state, answers (UTF-8 bytes of the passwords given), source
// (a Source), consoleText, urls}.
let entries = [];
let current = null;  // the entry the worker is converting
let focusEntry = null;  // the row that holds the list's one tab stop
let batchAnnounced = true;
let nextRunId = 0;

// ---- The worker -----------------------------------------------------------

// The single-file page carries the worker's code in a script block of its
// own; the served page loads worker.js beside it. A page opened from disk
// may not start a worker from a file: the message under the file button
// then stays.
function startWorker() {
  const bundled = $('worker-source');
  if (bundled === null) return new Worker('worker.js');
  const code = new Blob([bundled.textContent], { type: 'text/javascript' });
  return new Worker(URL.createObjectURL(code));
}
let worker = null;
function restartWorker() {
  worker?.terminate();
  worker = null;
  try {
    worker = startWorker();
    worker.addEventListener('message', onWorkerMessage);
    worker.addEventListener('error', onWorkerError);
    notLoaded.hidden = true;
  } catch {
    notLoaded.hidden = false;
  }
}

function onWorkerMessage({ data }) {
  const entry = current;
  if (entry === null || data.id !== entry.runId) return;
  if (data.type === 'progress') {
    entry.progress = data;
    showProgress(entry);
  } else {
    endRun(entry);
    if (data.type === 'done') finishRun(entry, data);
    else failRun(entry, data.message);
    pump();
  }
}

// A worker that failed to load or died gives no answer.
function onWorkerError(event) {
  event.preventDefault?.();
  if (current === null) {
    notLoaded.hidden = false;
    return;
  }
  const entry = current;
  endRun(entry);
  restartWorker();
  failRun(entry, 'the worker stopped');
  pump();
}

// ---- Sources -----------------------------------------------------------------

// A folio source: the chunks the worker handed over, made a Blob (which the
// browser keeps outside the page's heap) a few MiB at a time once the run
// has ended, so that the main thread never stops long for it; a Blob put
// together from Blobs copies none of their bytes.
const kKeepStep = 4 << 20;
class Source {
  constructor(chunks) {
    this.chunks = chunks;
    this.kept = null;
    this.size = chunks.reduce((size, chunk) => size + chunk.length, 0);
    this.dropped = false;
  }

  async keep() {
    let blob = new Blob([]);
    let group = [];
    let grouped = 0;
    for (const chunk of this.chunks ?? []) {
      group.push(chunk);
      grouped += chunk.length;
      if (grouped >= kKeepStep) {
        blob = new Blob([blob, ...group]);
        group = [];
        grouped = 0;
        await new Promise((resolve) => setTimeout(resolve, 0));
        if (this.dropped || this.chunks === null) return;
      }
    }
    this.kept = new Blob([blob, ...group], { type: 'text/plain' });
    const buffers = this.chunks.map((chunk) => chunk.buffer);
    this.chunks = null;
    // The Blob holds copies: the buffers go back to the worker, to be
    // written into again.
    worker?.postMessage({ recycle: buffers }, buffers);
  }

  drop() {
    this.dropped = true;
    this.chunks = null;
    this.kept = null;
  }

  blob() {
    if (this.kept === null) {
      this.kept = new Blob(this.chunks, { type: 'text/plain' });
      this.chunks = null;
    }
    return this.kept;
  }

  // Resolves with the bytes from `start` to `end`.
  async bytes(start = 0, end = this.size) {
    end = Math.min(end, this.size);
    if (this.chunks === null) return new Uint8Array(await this.kept.slice(start, end).arrayBuffer());
    const bytes = new Uint8Array(Math.max(end - start, 0));
    let at = 0;
    for (const chunk of this.chunks) {
      const from = Math.max(start - at, 0);
      const to = Math.min(end - at, chunk.length);
      if (from < to) bytes.set(chunk.subarray(from, to), at + from - start);
      at += chunk.length;
      if (at >= end) break;
    }
    return bytes;
  }
}

// ---- Names ------------------------------------------------------------------

// Control and bidirectional formatting characters are shown as U+FFFD, so a
// name cannot reorder or hide its own letters.
const kHidden = /[\u0000-\u001f\u007f-\u009f\u061c\u200e\u200f\u202a-\u202e\u2066-\u2069]/g;
const shownName = (name) => name.replace(kHidden, '\ufffd');

// The name to save a document's source under: .txt in place of a .pdb
// ending in any letter case, or added; with the characters that file systems
// or browsers refuse made '_', so that the name given is the name written.
function saveName(documentName, suffix = '.txt') {
  let stem = documentName.replace(/\.pdb$/i, '').replace(kHidden, '_').replace(/[\\/:*?"<>|~]/g, '_');
  stem = stem.trim().replace(/^[.\s]+/, '') || 'document';
  const encoder = new TextEncoder();
  while (encoder.encode(stem + suffix).length > 240) stem = [...stem].slice(0, -1).join('');
  return stem + suffix;
}

// `name`, or name (2), name (3)... when `used` (lower-case names) holds it.
function uniqueName(name, used) {
  const dot = name.lastIndexOf('.');
  const [stem, ending] = dot > 0 ? [name.slice(0, dot), name.slice(dot)] : [name, ''];
  let candidate = name;
  for (let n = 2; used.has(candidate.toLowerCase()); ++n) candidate = `${stem} (${n})${ending}`;
  used.add(candidate.toLowerCase());
  return candidate;
}

function formatSize(bytes) {
  if (bytes < 1024) return bytes === 1 ? '1 byte' : `${bytes} bytes`;
  if (bytes < 1 << 20) return `${(bytes / 1024).toFixed(1)} KiB`;
  return `${(bytes / (1 << 20)).toFixed(1)} MiB`;
}

const formatSeconds = (ms) => `${Math.floor(ms / 1000)} s`;

// ---- Adding documents -------------------------------------------------------

const sameFile = (a, b) => a.name === b.name && a.size === b.size && a.lastModified === b.lastModified;

function take(files) {
  if (worker === null) {
    batchStatus.textContent = 'This page cannot convert here.';
    notLoaded.hidden = false;
    notLoaded.focus();
    return;
  }
  const duplicates = [];
  let added = 0;
  for (const file of files) {
    const already = entries.find((entry) => sameFile(entry.file, file));
    if (already) {
      duplicates.push(already);
      continue;
    }
    addEntry(file);
    ++added;
  }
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
  $('save-all-note').textContent = duplicates.length > 0 ? parts.at(-1) : '';
  if (added > 0) batchAnnounced = false;
  batchStatus.textContent = parts.join(' ');
  updateSummary();
  pump();
}

function addEntry(file) {
  const view = template.content.firstElementChild.cloneNode(true);
  const part = (name) => view.querySelector(`.${name}`);
  const entry = { file, view, part, state: 'waiting', answers: [], source: null, urls: [] };
  part('name').textContent = shownName(file.name);
  part('size').textContent = formatSize(file.size);
  part('remove').setAttribute('aria-label', `Remove ${shownName(file.name)}`);
  part('progress').setAttribute('aria-label', `Conversion of ${shownName(file.name)}`);
  part('source').setAttribute('aria-label', `Folio source of ${shownName(file.name)}`);
  part('console-text').setAttribute('aria-label', `Console of ${shownName(file.name)}`);
  const details = part('details');
  details.id = `details-${nextRunId++}`;
  part('toggle').setAttribute('aria-controls', details.id);
  part('toggle').addEventListener('click', () => toggle(entry));
  part('toggle').addEventListener('focus', () => setFocusEntry(entry));
  part('action').addEventListener('click', () => act(entry));
  part('remove').addEventListener('click', () => remove(entry));
  part('save').addEventListener('click', () => save(entry));
  part('save-utf8').addEventListener('click', () => saveUtf8(entry));
  part('copy').addEventListener('click', () => copy(entry));
  entries.push(entry);
  list.append(view);
  batchSection.hidden = false;
  setState(entry, 'waiting');
  if (focusEntry === null) setFocusEntry(entry);
  else setTabStops(entry, false);
}

// ---- States -----------------------------------------------------------------

const kStates = {
  waiting: { text: 'Waiting', action: 'Cancel' },
  converting: { text: 'Converting', action: 'Cancel' },
  asking: { text: 'Asking for a password' },
  converted: { text: 'Converted', action: 'Save' },
  error: { text: 'Error' },
  failed: { text: 'Failed', action: 'Convert again' },
  locked: { text: 'Locked: no password given', action: 'Unlock…' },
  'wrong-password': { text: 'Wrong password', action: 'Try again' },
  cancelled: { text: 'Cancelled', action: 'Convert again' },
};

function setState(entry, state, text) {
  entry.state = state;
  entry.view.dataset.state = state;
  const { text: stateText, action } = kStates[state];
  entry.part('state').textContent = text ?? stateText;
  const button = entry.part('action');
  button.hidden = action === undefined;
  if (action !== undefined) {
    button.textContent = action;
    button.setAttribute('aria-label', `${action.replace('…', '')}: ${shownName(entry.file.name)}`);
  }
  applyFilter(entry);
  updateSummary();
}

function act(entry) {
  switch (entry.state) {
    case 'waiting':
    case 'converting': cancel(entry); break;
    case 'converted': save(entry); break;
    case 'locked': ask(entry, entry.answers.length); break;
    case 'wrong-password': ask(entry, entry.wrongAt); break;
    case 'failed':
    case 'cancelled':
      setState(entry, 'waiting');
      batchAnnounced = false;
      pump();
      break;
  }
}

// ---- Runs -------------------------------------------------------------------

// Starts the next waiting document when the worker is free.
function pump() {
  if (current === null && worker !== null) {
    const next = entries.find((entry) => entry.state === 'waiting');
    if (next !== undefined) startRun(next);
  }
  announceIfDone();
}

let ticker = null;
function startRun(entry) {
  current = entry;
  entry.runId = nextRunId++;
  entry.progress = null;
  entry.started = performance.now();
  setState(entry, 'converting');
  entry.part('running').hidden = false;
  showProgress(entry);
  ticker = setInterval(() => showProgress(entry), 1000);
  // The worker gets its own copies of the answers and empties them.
  worker.postMessage({ id: entry.runId, file: entry.file, answers: entry.answers.map((a) => a.slice()) });
}

function endRun(entry) {
  current = null;
  clearInterval(ticker);
  entry.part('running').hidden = true;
  entry.view.dataset.ms = String(Math.round(performance.now() - entry.started));
}

function showProgress(entry) {
  const { file } = entry;
  const progress = entry.part('progress');
  const parts = [];
  const { done = 0, count = 0, bytes = 0 } = entry.progress ?? {};
  if (count > 0) parts.push(`Record ${done} of ${count}`);
  else parts.push('Starting');
  parts.push(`${formatSize(bytes)} of ${formatSize(file.size)} read`);
  parts.push(formatSeconds(performance.now() - entry.started));
  const text = parts.join(' · ');
  progress.max = Math.max(file.size, 1);
  progress.value = bytes;
  progress.setAttribute('aria-valuetext', text);
  entry.part('count').textContent = text;
}

function failRun(entry, message) {
  entry.consoleText = '';
  showProblem(entry, `The conversion failed: ${message}`, null);
  setState(entry, 'failed');
}

function finishRun(entry, result) {
  const stoppedAtPrompt = result.outcome === 'no-answer';
  const consoleBytes = stoppedAtPrompt
    ? result.console.subarray(0, result.consoleAtMissingAnswer)
    : result.console;
  entry.consoleText = windows1252.decode(consoleBytes);
  if (isOpen(entry)) fillDetails(entry);
  switch (result.outcome) {
    case 'converted':
      forget(entry.answers);
      entry.source = new Source(result.source);
      entry.source.keep();
      entry.part('problem').hidden = true;
      setState(entry, 'converted', `Converted: ${formatSize(entry.source.size)}`);
      if (isOpen(entry)) fillDetails(entry);
      break;
    case 'no-answer':
      // The run stopped at a prompt that had no answer yet: ask, and run again.
      setState(entry, 'asking');
      ask(entry, entry.answers.length);
      break;
    case 'wrong-password':
      entry.wrongAt = result.passwordsAsked - 1;
      showProblem(entry, 'Password Incorrect.', null);
      setState(entry, 'wrong-password', `Wrong password (number ${entry.wrongAt + 1})`);
      if (document.activeElement === document.body || entry.view.contains(document.activeElement)) {
        entry.part('action').focus();
      }
      break;
    case 'not-vantrel':
      showProblem(entry, entry.consoleText.trim(), hintFor(entry.file));
      setState(entry, 'error', 'Error: not a Vantrel document');
      break;
    case 'unreadable':
      showProblem(entry, `Error: Can't read file ${shownName(entry.file.name)}`,
        Promise.resolve('The browser could not read the file to its end: was it moved, changed or removed?'));
      setState(entry, 'error', "Error: can't read the file");
      break;
    default:
      showProblem(entry, 'The folio source could not be kept.', null);
      setState(entry, 'failed');
  }
}

function showProblem(entry, line, hint) {
  entry.part('problem').hidden = false;
  entry.part('error-line').textContent = line;
  const hintLine = entry.part('hint');
  hintLine.hidden = true;
  hint?.then((text) => {
    if (text) {
      hintLine.textContent = text;
      hintLine.hidden = false;
      entry.view.dataset.hint = text;
    }
  });
}

function cancel(entry) {
  if (entry === current) {
    endRun(entry);
    restartWorker();
  }
  setState(entry, 'cancelled');
  pump();
}

// Empties the bytes of the answers given, which never leave them otherwise.
function forget(answers) {
  for (const answer of answers) answer.fill(0);
  answers.length = 0;
}

function release(entry) {
  forget(entry.answers);
  entry.source?.drop();
  entry.source = null;
  for (const url of entry.urls) URL.revokeObjectURL(url);
  entry.urls = [];
}

function remove(entry) {
  if (entry === current) {
    endRun(entry);
    restartWorker();
  }
  if (asking?.entry === entry) dialog.close('cancel');
  release(entry);
  const at = entries.indexOf(entry);
  entries.splice(at, 1);
  entry.view.remove();
  if (focusEntry === entry) {
    focusEntry = null;
    const next = entries[Math.min(at, entries.length - 1)];
    if (next) {
      setFocusEntry(next);
      next.part('toggle').focus();
    }
  }
  batchStatus.textContent = `Removed ${shownName(entry.file.name)}.`;
  if (entries.length === 0) endBatch();
  updateSummary();
  pump();
}

function clearAll() {
  if (current !== null) {
    endRun(current);
    restartWorker();
  }
  waitingToAsk.length = 0;
  if (asking !== null) dialog.close('cancel');
  for (const entry of entries) release(entry);
  for (const url of pageUrls) URL.revokeObjectURL(url);
  pageUrls.length = 0;
  entries = [];
  list.replaceChildren();
  endBatch();
  batchStatus.textContent = 'The list is cleared.';
  document.querySelector('#drop-area .button').focus();
}

function endBatch() {
  focusEntry = null;
  batchSection.hidden = true;
  $('save-all-note').textContent = '';
  batchAnnounced = true;
}

function counts() {
  const n = {};
  for (const entry of entries) n[entry.state] = (n[entry.state] ?? 0) + 1;
  return n;
}

function describe(n) {
  const parts = [];
  const put = (count, one, many) => count && parts.push(`${count} ${count === 1 ? one : many}`);
  put(n.converted, 'converted', 'converted');
  put((n.error ?? 0) + (n.failed ?? 0), 'error', 'errors');
  put(n['wrong-password'], 'wrong password', 'wrong passwords');
  put(n.locked, 'locked', 'locked');
  put(n.cancelled, 'cancelled', 'cancelled');
  return parts.join(', ');
}

function updateSummary() {
  const n = counts();
  const total = entries.length;
  const busy = (n.waiting ?? 0) + (n.converting ?? 0) + (n.asking ?? 0);
  let text = `${total} ${total === 1 ? 'document' : 'documents'}`;
  const ended = describe(n);
  if (ended) text += `: ${ended}`;
  if (busy > 0) text += `; ${busy} to go`;
  summary.textContent = text + '.';
  $('save-all').disabled = !n.converted;
}

// One announcement when the batch has ended, in the page's one live region.
function announceIfDone() {
  if (batchAnnounced || current !== null || asking !== null) return;
  if (entries.some((entry) => entry.state === 'waiting')) return;
  batchAnnounced = true;
  batchStatus.textContent = `Batch finished: ${describe(counts()) || 'nothing converted'}.`;
}

// ---- The list's keyboard order ----------------------------------------------

// The list is one stop of the Tab key: the current row's buttons. The arrows
// move between rows.
function setTabStops(entry, on) {
  for (const name of ['toggle', 'action', 'remove']) entry.part(name).tabIndex = on ? 0 : -1;
}

function setFocusEntry(entry) {
  if (focusEntry === entry) return;
  if (focusEntry !== null) setTabStops(focusEntry, false);
  focusEntry = entry;
  setTabStops(entry, true);
}

list.addEventListener('keydown', (event) => {
  if (!event.target.classList.contains('toggle')) return;
  const shown = entries.filter((entry) => !entry.view.hidden);
  const at = shown.findIndex((entry) => entry.view.contains(event.target));
  const to = { ArrowDown: at + 1, ArrowUp: at - 1, Home: 0, End: shown.length - 1 }[event.key];
  if (to === undefined || at < 0) return;
  event.preventDefault();
  const entry = shown[Math.max(0, Math.min(to, shown.length - 1))];
  setFocusEntry(entry);
  entry.part('toggle').focus();
});

const kShown = {
  all: () => true,
  converted: (state) => state === 'converted',
  problems: (state) => ['error', 'failed', 'locked', 'wrong-password', 'cancelled'].includes(state),
};
function applyFilter(entry) {
  entry.view.hidden = !kShown[$('show').value](entry.state);
}
$('show').addEventListener('change', () => entries.forEach(applyFilter));

// ---- A row opened: its console text and folio source --------------------------

const isOpen = (entry) => entry.part('toggle').getAttribute('aria-expanded') === 'true';

function toggle(entry) {
  const open = !isOpen(entry);
  entry.part('toggle').setAttribute('aria-expanded', String(open));
  entry.part('details').hidden = !open;
  if (open) fillDetails(entry);
  else {
    // A closed row gives its pane's text back.
    entry.part('source').textContent = '';
    delete entry.part('source').dataset.filled;
    entry.paneFilled = false;
  }
}

async function fillDetails(entry) {
  entry.part('console-text').textContent = entry.consoleText ?? '';
  const source = entry.source;
  entry.part('result').hidden = source === null;
  if (source === null || entry.paneFilled) return;
  entry.paneFilled = true;
  const shown = await source.bytes(0, kPaneBytes);
  if (entry.source !== source || !isOpen(entry)) return;
  entry.part('source').textContent = windows1252.decode(shown);
  entry.part('source').dataset.filled = '';
  const cut = entry.part('cut');
  cut.hidden = source.size <= kPaneBytes;
  cut.textContent = `The pane shows the first ${formatSize(kPaneBytes)} of ` +
    `${formatSize(source.size)}; Save and Copy give all of it.`;
}

// ---- Save, Save UTF-8, Copy, Save all -----------------------------------------

const pageUrls = [];
function download(blob, name, urls) {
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

function note(entry, text) {
  if (!isOpen(entry)) toggle(entry);
  entry.part('note').textContent = text;
}

function save(entry) {
  if (entry.source === null) return;
  const name = saveName(entry.file.name);
  download(entry.source.blob(), name, entry.urls);
  note(entry, `Download started: ${name}.`);
}

// Resolves once the page has shown what it was just told to, before a
// long decoding holds it up.
const painted = () => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));

function saveUtf8(entry) {
  if (entry.source === null) return;
  const name = saveName(entry.file.name, ' (UTF-8).txt');
  note(entry, `Decoding ${formatSize(entry.source.size)}…`);
  painted().then(() => entry.source.bytes()).then((bytes) => {
    download(new Blob([windows1252.decode(bytes)], { type: 'text/plain;charset=utf-8' }), name, entry.urls);
    note(entry, `Download started: ${name}, a UTF-8 copy for reading; the compiler reads the one from Save.`);
  });
}

async function copy(entry) {
  if (entry.source === null) return;
  note(entry, `Copying ${formatSize(entry.source.size)}…`);
  try {
    await painted();
    await navigator.clipboard.writeText(windows1252.decode(await entry.source.bytes()));
    note(entry, 'Copied.');
  } catch (error) {
    note(entry, `Copy failed: ${error.message}`);
  }
}

// One zip of every converted source, stored as it is, under the names Save
// gives (made unique); built in blocks, so the page stays responsive.
async function saveAll() {
  const saving = entries.filter((entry) => entry.state === 'converted');
  const noteLine = $('save-all-note');
  const total = saving.reduce((size, entry) => size + entry.source.size, 0);
  if (total + saving.length * 1024 > kZipLimit) {
    noteLine.textContent = `The sources hold ${formatSize(total)}, more than a zip file holds ` +
      '(4 GiB): save them one by one.';
    return;
  }
  const button = $('save-all');
  button.disabled = true;
  const chunks = [];
  let failure = null;
  const zip = new fflate.Zip((error, chunk) => {
    if (error) failure = error;
    else chunks.push(chunk);
  });
  const used = new Set();
  try {
    for (const [index, entry] of saving.entries()) {
      noteLine.textContent = `Making the zip: ${index + 1} of ${saving.length}…`;
      const source = entry.source;
      const part = new fflate.ZipPassThrough(uniqueName(saveName(entry.file.name), used));
      zip.add(part);
      if (source.size === 0) part.push(new Uint8Array(0), true);
      for (let at = 0; at < source.size; at += kZipBlock) {
        part.push(await source.bytes(at, at + kZipBlock), at + kZipBlock >= source.size);
        // The page answers between blocks.
        await new Promise((resolve) => setTimeout(resolve, 0));
      }
    }
    zip.end();
    if (failure) throw failure;
    const name = 'folio-sources.zip';
    download(new Blob(chunks, { type: 'application/zip' }), name, pageUrls);
    noteLine.textContent = `Download started: ${name}, ${saving.length} ` +
      `${saving.length === 1 ? 'source' : 'sources'}.`;
  } catch (error) {
    noteLine.textContent = `The zip could not be made: ${error.message ?? error}`;
  } finally {
    button.disabled = false;
    updateSummary();
  }
}

// ---- Passwords --------------------------------------------------------------

const dialog = $('password-dialog');
const passwordField = $('password');
const emptyNote = $('password-empty');
let asking = null;  // {entry, index}
const waitingToAsk = [];

$('password-cancel').addEventListener('click', () => dialog.close('cancel'));
dialog.querySelector('form').addEventListener('submit', (event) => {
  // An empty answer is never sent: letter case and spaces do not count.
  if (passwordField.value.replace(/\s/g, '') === '') {
    event.preventDefault();
    emptyNote.hidden = false;
    passwordField.focus();
  }
});
dialog.addEventListener('close', () => {
  const { entry, index } = asking;
  const typed = dialog.returnValue === 'unlock' ? passwordField.value : null;
  passwordField.value = '';
  asking = null;
  if (entries.includes(entry)) {
    if (typed === null) {
      setState(entry, 'locked');
      entry.part('action').focus();
    } else {
      // The answers before the one asked for are kept; those after it were
      // given to a run that went another way.
      forget(entry.answers.splice(index));
      entry.answers.push(new TextEncoder().encode(typed));
      setState(entry, 'waiting');
      entry.part('toggle').focus();
      setFocusEntry(entry);
    }
  }
  // Questions for documents removed meanwhile are dropped.
  let next = waitingToAsk.shift();
  while (next !== undefined && !entries.includes(next.entry)) next = waitingToAsk.shift();
  if (next !== undefined) showDialog(next);
  pump();
});

// Asks for password `index` (from 0) of the entry's document, when no other
// question is open.
function ask(entry, index) {
  setState(entry, 'asking');
  if (asking === null) showDialog({ entry, index });
  else waitingToAsk.push({ entry, index });
}

function showDialog(question) {
  asking = question;
  const { entry, index } = question;
  const name = shownName(entry.file.name);
  $('password-about').textContent = index === 0
    ? `The document “${name}” is locked. Type its password.`
    : `The document “${name}” has another lock. Type password number ${index + 1}.`;
  passwordField.value = '';
  emptyNote.hidden = true;
  dialog.returnValue = '';
  dialog.showModal();
  passwordField.focus();
}

// ---- Hints for files that are not Vantrel documents -------------------------

const kKinds = [
  [[0x89, 0x50, 0x4e, 0x47], 'a PNG picture'],
  [[0xff, 0xd8, 0xff], 'a JPEG picture'],
  [[0x47, 0x49, 0x46, 0x38], 'a GIF picture'],
  [[0x42, 0x4d], 'a BMP picture'],
  [[0x25, 0x50, 0x44, 0x46], 'a PDF file'],
  [[0x50, 0x4b, 0x03, 0x04], 'a zip archive'],
  [[0x1f, 0x8b], 'a gzip archive'],
  [[0x37, 0x7a, 0xbc, 0xaf], 'a 7z archive'],
  [[0x52, 0x61, 0x72, 0x21], 'a RAR archive'],
];

const printable = (bytes) => bytes.every((byte) => byte >= 0x20 && byte < 0x7f);
const ascii = (bytes) => String.fromCharCode(...bytes);

// What the page can tell of a file that is not a Vantrel document, from its
// first bytes: empty, too short, a known picture or archive kind, a Palm
// database of another application (its creator shown), text.
async function hintFor(file) {
  if (file.size === 0) return 'The file is empty.';
  const head = new Uint8Array(await file.slice(0, kHeaderSize).arrayBuffer());
  for (const [magic, kind] of kKinds) {
    if (magic.every((byte, i) => head[i] === byte)) return `The file is ${kind}, not a document.`;
  }
  if (file.size < kHeaderSize) {
    return `The file holds only ${formatSize(file.size)}: too short to be a Palm database, ` +
      `whose header alone takes ${kHeaderSize} bytes.`;
  }
  // A Palm database: a name of up to 31 bytes ended by a NUL, then the type
  // and creator codes at 60 and 64, four letters each.
  const type = head.subarray(60, 64);
  const creator = head.subarray(64, 68);
  if (head.subarray(0, 32).includes(0) && printable(type) && printable(creator)) {
    return `The file is a Palm database made by another application: creator ` +
      `'${ascii(creator)}', type '${ascii(type)}'. Vantrel documents have the creator 'Vqzr'.`;
  }
  if (head.every((byte) => byte === 9 || byte === 10 || byte === 13 || byte >= 0x20)) {
    return 'The file looks like text, not like a database.';
  }
  return 'The file is not a Palm database.';
}

// ---- Where documents come from ---------------------------------------------

const picker = $('files');
picker.addEventListener('change', () => {
  take(picker.files);
  picker.value = '';
});
$('save-all').addEventListener('click', saveAll);
$('clear-all').addEventListener('click', clearAll);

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

restartWorker();
