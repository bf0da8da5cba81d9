// The page: takes dropped or chosen documents, has the worker convert them
// one after another, and shows each one's console text and folio source with
// Save and Copy. The folio source is kept as the bytes the conversion wrote;
// only the pane and Copy decode them, as Windows-1252. A classic script, so
// that the single-file page (devantrel.html) can carry it inline.
'use strict';

// The pane shows at most this much of a source; Save and Copy give all of it.
const kPaneBytes = 256 << 10;

const list = document.getElementById('documents');
const template = document.getElementById('document-template');
const windows1252 = new TextDecoder('windows-1252');
let nextId = 0;
let queue = Promise.resolve();

// The single-file page carries the worker's code in a script block of its
// own; the served page loads worker.js beside it. A page opened from disk
// may not start a worker from a file: the message under the file button
// then stays.
function startWorker() {
  const bundled = document.getElementById('worker-source');
  if (bundled === null) return new Worker('worker.js');
  const code = new Blob([bundled.textContent], { type: 'text/javascript' });
  return new Worker(URL.createObjectURL(code));
}
let worker = null;
try {
  worker = startWorker();
  worker.addEventListener('error', () => {
    document.getElementById('not-loaded').hidden = false;
  });
  document.getElementById('not-loaded').hidden = true;
} catch {
  // Left shown: the page cannot convert.
}

// The name to save a document's source under: .txt in place of a .pdb
// ending in any letter case, or added.
function sourceName(documentName) {
  return documentName.replace(/\.pdb$/i, '') + '.txt';
}

function formatSize(bytes) {
  if (bytes < 1024) return `${bytes} bytes`;
  if (bytes < 1 << 20) return `${(bytes / 1024).toFixed(1)} KiB`;
  return `${(bytes / (1 << 20)).toFixed(1)} MiB`;
}

// One run in the worker; resolves with its 'done' message.
function runInWorker(file, answers, onProgress) {
  const id = nextId++;
  return new Promise((resolve, reject) => {
    const listen = ({ data }) => {
      if (data.id !== id) return;
      if (data.type === 'progress') {
        onProgress(data.done, data.count);
        return;
      }
      stop();
      if (data.type === 'done') resolve(data);
      else reject(new Error(data.message));
    };
    // A worker that failed to load or died gives no answer.
    const failed = () => {
      stop();
      reject(new Error('the worker stopped'));
    };
    const stop = () => {
      worker.removeEventListener('message', listen);
      worker.removeEventListener('error', failed);
    };
    worker.addEventListener('message', listen);
    worker.addEventListener('error', failed);
    worker.postMessage({ id, file, answers });
  });
}

const dialog = document.getElementById('password-dialog');
const passwordField = document.getElementById('password');
document.getElementById('password-cancel').addEventListener('click', () => dialog.close('cancel'));

// Asks for the password of the `number`th PASSWORD object the run reaches;
// resolves with the typed line, or null when cancelled. The field is cleared
// as soon as its value is taken.
function askPassword(name, number) {
  document.getElementById('password-about').textContent =
    `${name}: password ${number} of the document.`;
  passwordField.value = '';
  return new Promise((resolve) => {
    dialog.addEventListener(
      'close',
      () => {
        const answer = dialog.returnValue === 'unlock' ? passwordField.value : null;
        passwordField.value = '';
        resolve(answer);
      },
      { once: true },
    );
    dialog.returnValue = '';
    dialog.showModal();
    passwordField.focus();
  });
}

function addDocument(file) {
  const view = template.content.firstElementChild.cloneNode(true);
  const part = (name) => view.querySelector(`.${name}`);
  part('name').textContent = file.name;
  view.dataset.state = 'waiting';
  part('state').textContent = 'Waiting.';
  list.append(view);
  // A document that fails never holds up the ones after it.
  queue = queue.then(() => convertDocument(file, view, part)).catch(() => {});
}

async function convertDocument(file, view, part) {
  const progress = part('progress');
  const state = part('state');
  view.dataset.state = 'converting';
  state.textContent = 'Converting.';
  // The counts go on the progress bar and a line beside it, not into the
  // status line, which a screen reader announces at every change.
  const countLine = part('count');
  const onProgress = (done, count) => {
    const text = `Record ${done} of ${count}.`;
    progress.hidden = false;
    progress.max = count;
    progress.value = done;
    progress.setAttribute('aria-valuetext', text);
    countLine.hidden = false;
    countLine.textContent = text;
  };
  const answers = [];
  const started = performance.now();
  let result;
  try {
    for (;;) {
      result = await runInWorker(file, answers, onProgress);
      if (result.status !== -1 || result.passwordsAsked <= answers.length) break;
      // The run stopped at a prompt that had no answer yet: ask, and run again.
      progress.hidden = true;
      countLine.hidden = true;
      state.textContent = `Asking for password ${answers.length + 1}.`;
      const answer = await askPassword(file.name, answers.length + 1);
      if (answer === null) break;
      answers.push(answer);
      state.textContent = 'Converting.';
    }
  } catch (error) {
    showError(view, part, `The conversion failed: ${error.message}`, 'failed');
    return;
  } finally {
    answers.length = 0;
    progress.hidden = true;
    countLine.hidden = true;
  }
  view.dataset.ms = String(Math.round(performance.now() - started));
  const cancelled = result.status === -1 && result.consoleAtMissingAnswer >= 0;
  const consoleBytes = cancelled
    ? result.console.subarray(0, result.consoleAtMissingAnswer)
    : result.console;
  const consoleText = windows1252.decode(consoleBytes);
  part('console-text').textContent = consoleText;
  if (cancelled) {
    showError(view, part, 'Cancelled: no password given, no folio source.', 'cancelled');
  } else if (result.status === -1) {
    showError(view, part, 'Password Incorrect.', 'wrong-password');
  } else if (result.status !== 0) {
    const errorLine = consoleText.split('\n').find((line) => line.startsWith('Error: '));
    // Without an error line the document could not be read to its end.
    showError(view, part, errorLine ?? `Error: Can't read file ${file.name}`, 'error');
  } else {
    showSource(file, view, part, result.source);
  }
}

function showError(view, part, message, state) {
  view.dataset.state = state;
  part('state').textContent = '';
  const error = part('error');
  error.textContent = message;
  error.hidden = false;
  part('console').open = true;
}

async function showSource(file, view, part, source) {
  const pane = part('source');
  pane.setAttribute('aria-label', `Folio source of ${file.name}`);
  const shown = await source.slice(0, kPaneBytes).arrayBuffer();
  pane.textContent = windows1252.decode(shown);
  if (source.size > kPaneBytes) {
    const cut = part('cut');
    cut.textContent = `The pane shows the first ${formatSize(kPaneBytes)} of ` +
      `${formatSize(source.size)}; Save and Copy give all of it.`;
    cut.hidden = false;
  }
  const note = part('note');
  part('save').addEventListener('click', () => {
    const link = document.createElement('a');
    link.href = URL.createObjectURL(source);
    link.download = sourceName(file.name);
    link.click();
    setTimeout(() => URL.revokeObjectURL(link.href), 60_000);
    note.textContent = `Saved as ${link.download}.`;
  });
  part('copy').addEventListener('click', async () => {
    try {
      await navigator.clipboard.writeText(windows1252.decode(await source.arrayBuffer()));
      note.textContent = 'Copied.';
    } catch (error) {
      note.textContent = `Copy failed: ${error.message}`;
    }
  });
  part('state').textContent = `Converted: ${formatSize(source.size)} of folio source.`;
  part('result').hidden = false;
  view.dataset.state = 'done';
}

function take(files) {
  if (worker === null) return;
  for (const file of files) addDocument(file);
}

const picker = document.getElementById('files');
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
