// The password dialog, opened only when the user chooses Unlock (or Try
// again) on a row. Every line is an answer, the empty one included, as at
// the command line's prompt.
import { $, page } from './page.mjs';
import { shownName } from './names.mjs';

const dialog = $('password-dialog');
const field = $('password');
let heard = null;

// `onAnswer(entry, index, bytes)` hears a line typed, `onDismiss(entry)` a
// question cancelled.
export function listenAnswers(onAnswer, onDismiss) {
  heard = { onAnswer, onDismiss };
}

$('password-cancel').addEventListener('click', () => dialog.close('cancel'));
dialog.addEventListener('close', () => {
  const { entry, index } = page.asking;
  const typed = dialog.returnValue === 'unlock' ? new TextEncoder().encode(field.value) : null;
  field.value = '';
  page.asking = null;
  if (typed === null) heard.onDismiss(entry);
  else heard.onAnswer(entry, index, typed);
});

// Asks for password `index` (from 0) of the entry's document.
export function ask(entry, index) {
  page.asking = { entry, index };
  const name = shownName(entry.file.name);
  $('password-about').textContent = index === 0
    ? `The document “${name}” is locked. Type its password.`
    : `The document “${name}” has another lock. Type password number ${index + 1}.`;
  field.value = '';
  dialog.returnValue = '';
  dialog.showModal();
  field.focus();
}

// Closes the question open, as cancelled.
export function dismiss() {
  if (page.asking !== null) dialog.close('cancel');
}
