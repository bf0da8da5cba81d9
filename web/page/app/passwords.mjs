// The password dialog, opened only when the user chooses Unlock (or Try
// again) on a row, or Unlock all. Every line is an answer, the empty one
// included, as at the command line's prompt. During Unlock all the dialog
// stays open from one question to the next: while an answer is checked, and
// to say a wrong one before the next question.
import { $, page } from './page.mjs';
import { shownName } from './names.mjs';

const dialog = $('password-dialog');
const field = $('password');
const about = $('password-about');
const said = $('password-said');
const unlock = $('password-unlock');
let heard = null;

// `onAnswer(entry, index, bytes)` hears a line typed, `onDismiss(entry)` a
// question (or a check) cancelled.
export function listenAnswers(onAnswer, onDismiss) {
  heard = { onAnswer, onDismiss };
}

dialog.querySelector('form').addEventListener('submit', (event) => {
  event.preventDefault();
  const asked = page.asking;
  if (asked === null || asked.checking) return;
  const typed = new TextEncoder().encode(field.value);
  field.value = '';
  heard.onAnswer(asked.entry, asked.index, typed);
});
$('password-cancel').addEventListener('click', () => dismiss());
// Escape closes the dialog as Cancel does.
dialog.addEventListener('close', () => dismiss());

function setChecking(checking) {
  field.readOnly = checking;
  unlock.disabled = checking;
}

// Asks for password `index` (from 0) of the entry's document; `place` is
// its place among the documents of Unlock all ("2 of 8"), `line` what is
// said first (a wrong answer just given).
export function ask(entry, index, { place, line = '' } = {}) {
  page.asking = { entry, index, checking: false };
  const name = shownName(entry.file.name);
  const lead = place === undefined ? `The document “${name}”` : `Document ${place}: “${name}”`;
  about.textContent = index === 0
    ? `${lead} is locked. Type its password.`
    : `${lead} has another lock. Type password number ${index + 1}.`;
  said.textContent = line;
  said.hidden = line === '';
  setChecking(false);
  field.value = '';
  if (!dialog.open) dialog.showModal();
  field.focus();
}

// Keeps the dialog open while the answer given for the entry is tried.
export function check(entry) {
  page.asking = { entry, index: -1, checking: true };
  about.textContent = `Trying the password for “${shownName(entry.file.name)}”…`;
  said.hidden = true;
  setChecking(true);
}

// Closes the dialog once its questions are over.
export function finish() {
  page.asking = null;
  if (dialog.open) dialog.close();
}

// Closes the question open (or the check under way), as cancelled.
export function dismiss() {
  const asked = page.asking;
  page.asking = null;
  field.value = '';
  if (dialog.open) dialog.close();
  if (asked !== null) heard.onDismiss(asked.entry);
}
