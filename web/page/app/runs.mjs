// The runs: one document after another in the worker, each run's progress
// and its outcome shown on its row, Cancel, and what a row gives back when
// it goes.
import { $, page } from './page.mjs';
import { formatSize, shownName } from './names.mjs';
import { Source } from './sources.mjs';
import { listen, post, restartWorker, workerRuns } from './worker-client.mjs';
import { isOpen } from './list.mjs';
import { fillDetails, showProblem, showProgress, windows1252 } from './details.mjs';
import { announceIfDone, forgetSaved, move } from './summary.mjs';

const notLoaded = $('not-loaded');
let runEnded = () => {};

// `onEnd(entry, outcome)` hears each run's end, once its row shows it.
export function onRunEnd(onEnd) {
  runEnded = onEnd;
}

export function startWorker() {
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
  runEnded(entry, data.type === 'done' ? data.outcome : 'failed');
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
  runEnded(entry, 'failed');
  pump();
});

const recycle = (buffers) => post({ recycle: buffers }, buffers);

// Starts the next waiting document when the worker is free: the one the
// password dialog waits for first.
export function pump() {
  if (page.current === null && workerRuns()) {
    const waited = page.asking?.checking ? page.asking.entry : null;
    const next = waited?.state === 'waiting' ? waited : page.entries.find((entry) => entry.state === 'waiting');
    if (next !== undefined) startRun(next);
  }
  announceIfDone();
}

let ticker = null;
function startRun(entry) {
  page.current = entry;
  entry.runId = page.nextRun++;
  entry.progress = null;
  entry.started = performance.now();
  move(entry, 'start');
  entry.part('running').hidden = false;
  showProgress(entry);
  ticker = setInterval(() => showProgress(entry), 1000);
  // The worker is handed copies of the answers, which it empties; the
  // page keeps none of them.
  const answers = entry.answers.map((answer) => answer.slice());
  post({ id: entry.runId, file: entry.file, answers }, answers.map((answer) => answer.buffer));
}

function endRun(entry) {
  page.current = null;
  clearInterval(ticker);
  entry.part('running').hidden = true;
  entry.view.dataset.ms = String(Math.round(performance.now() - entry.started));
}

// Empties the bytes of the answers given, which never leave them otherwise.
export function forget(answers) {
  for (const answer of answers) answer.fill(0);
  answers.length = 0;
}

function failRun(entry, message) {
  forget(entry.answers);
  entry.consoleText = '';
  showProblem(entry, `The conversion failed: ${message}`, null);
  move(entry, 'failed');
}

// The state text of a wrong password: its number only from a document's
// second lock on.
export const wrongText = (entry) =>
  entry.wrongAt > 0 ? `Wrong password (number ${entry.wrongAt + 1})` : 'Wrong password';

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
      // The user unlocks it when ready; nothing is asked unasked.
      move(entry, 'no-answer');
      break;
    case 'wrong-password':
      entry.wrongAt = result.passwordsAsked - 1;
      // The wrong answer, and any given after it, go; those before it are
      // kept for Try again.
      forget(entry.answers.splice(entry.wrongAt));
      showProblem(entry, 'Password Incorrect.', null);
      move(entry, 'wrong-password', wrongText(entry));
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

// Stops the entry's run, if it is the one running (a fresh worker).
export function stopRun(entry) {
  if (entry !== page.current) return;
  endRun(entry);
  startWorker();
}

export function cancel(entry) {
  stopRun(entry);
  move(entry, 'cancel');
  pump();
}

// Lets go of all the entry holds: its answers, its source, its downloads.
export function release(entry) {
  forget(entry.answers);
  if (entry.source !== null) forgetSaved(entry.source);
  entry.source?.drop();
  entry.source = null;
  for (const url of entry.urls) URL.revokeObjectURL(url);
  entry.urls = [];
}
