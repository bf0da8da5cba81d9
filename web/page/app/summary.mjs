// The batch's summary: the counts of the rows' states, the page's one live
// region, the end of the batch announced once, and the one saved set (the
// sources a Save or a Save all has taken), which drives Save all's note,
// its offer and the question on leaving the page. Every change of a row's
// state goes through move(), by the one table of states.mjs.
import { $, page } from './page.mjs';
import { shownName } from './names.mjs';
import { kBusy, describe, transition } from './states.mjs';
import { render } from './list.mjs';

const summary = $('summary');
const batchStatus = $('batch-status');
const saveAllNote = $('save-all-note');
const saveAllButton = $('save-all');
const unlockAll = $('unlock-all');

// Says `text` in the page's one live region.
export function say(text) {
  batchStatus.textContent = text;
}

export const quoted = (entry) => `“${shownName(entry.file.name)}”`;

// Moves the entry by `event`, shows its new state (or `text`); false when
// the event means nothing in the entry's state.
export function move(entry, event, text) {
  const to = transition(entry.state, event);
  if (to === null) return false;
  entry.state = to;
  render(entry, text);
  updateSummary();
  return true;
}

function counts() {
  const n = {};
  for (const entry of page.entries) n[entry.state] = (n[entry.state] ?? 0) + 1;
  return n;
}

const converted = () => page.entries.filter((entry) => entry.state === 'converted');

// Save all's note, in the error colour when `failed`.
export function saveAllSays(text, failed = false) {
  saveAllNote.textContent = text;
  saveAllNote.classList.toggle('failed', failed);
}

// The sources of `entries` are saved; a zip's also make the last zip.
export function markSaved(entries, zipNote) {
  const sources = entries.map((entry) => entry.source).filter((source) => source !== null);
  for (const source of sources) page.saved.add(source);
  if (zipNote !== undefined) {
    page.lastZip = { sources: new Set(sources), said: zipNote };
    zipShown = zipNote;
  }
}

// A source that goes from the page leaves the saved set (the last zip
// still counts it: it holds it).
export function forgetSaved(source) {
  page.saved.delete(source);
}

let zipShown = null;

// What the last zip holds of the sources converted now, once they differ.
function zipNote() {
  const zip = page.lastZip;
  if (zip === null || page.saving) return null;
  const now = converted();
  const held = now.filter((entry) => zip.sources.has(entry.source)).length;
  const removed = zip.sources.size - held;
  if (held < now.length) {
    return `The zip saved holds ${held} of the ${now.length} now converted: Save all again.`;
  }
  if (removed > 0) {
    return `The zip saved holds the ${now.length} now converted, and ${removed} since removed from the list.`;
  }
  return zip.said;
}

// Converted sources that no Save has taken yet.
const unsaved = () => converted().filter((entry) => !page.saved.has(entry.source));

export function updateSummary() {
  const n = counts();
  const total = page.entries.length;
  const busy = page.entries.filter((entry) => kBusy.has(entry.state)).length;
  let text = `${total} ${total === 1 ? 'document' : 'documents'}`;
  const ended = describe(n);
  if (ended) text += `: ${ended}`;
  if (busy > 0) text += `; ${busy} to go`;
  summary.textContent = text + '.';
  saveAllButton.disabled = !n.converted || page.saving;
  // Save all is the page's main action while a converted source is not
  // saved.
  saveAllButton.classList.toggle('primary', unsaved().length > 0 || !n.converted);
  // The note follows the last zip when what it holds of the converted
  // sources changes; other news in it stays till then.
  const note = zipNote();
  if (note !== null) {
    if (note !== zipShown) saveAllSays(note);
    zipShown = note;
  }
  // Every row that needs a password or had a wrong one is asked by the
  // batch's action; its words say which.
  unlockAll.hidden = !n.locked && !n['wrong-password'];
  unlockAll.textContent = n.locked ? 'Unlock all…' : 'Try again for all';
}

// One announcement when every row has an outcome or waits for the user, in
// the page's one live region, after `first` (news of the last row).
export function announceIfDone(first = '') {
  if (page.batchAnnounced || page.current !== null || page.unlocking !== null ||
      page.entries.some((entry) => kBusy.has(entry.state))) {
    if (first) say(first);
    return;
  }
  page.batchAnnounced = true;
  say(`${first ? `${first} ` : ''}Batch finished: ${describe(counts()) || 'nothing converted'}.`);
}

// A reload or a closed tab would lose converted sources no Save has taken,
// or runs still to come: the browser asks first.
window.addEventListener('beforeunload', (event) => {
  if (unsaved().length > 0 || page.entries.some((entry) => kBusy.has(entry.state))) {
    event.preventDefault();
    event.returnValue = '';
  }
});
