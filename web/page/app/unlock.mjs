// Unlocking: a row's Unlock and Try again, and Unlock all (or Try again for
// all), which asks every row that needs a password or had a wrong one, in
// the list's order, each only for the locks not yet answered right; one
// document's locks are asked together, and a wrong answer is said in the
// dialog before the next question.
import { $, page } from './page.mjs';
import { ask, check, dismiss, finish, listenAnswers } from './passwords.mjs';
import { forget, onRunEnd, pump } from './runs.mjs';
import { announceIfDone, move, quoted, say } from './summary.mjs';

const unlockAll = $('unlock-all');

const needsAnswer = (entry) => entry.state === 'locked' || entry.state === 'wrong-password';

// Opens the dialog for the entry's next password: the one that was wrong,
// or the first not given yet.
export function askFor(entry, line) {
  if (page.asking !== null && !page.asking.checking) return;
  const index = entry.state === 'wrong-password' ? entry.wrongAt : entry.answers.length;
  const batch = page.unlocking;
  const place = batch === null ? undefined : `${batch.at + 1} of ${batch.queue.length}`;
  if (move(entry, 'ask')) ask(entry, index, { place, line });
}

unlockAll.addEventListener('click', () => {
  const queue = page.entries.filter(needsAnswer);
  if (queue.length === 0) return;
  page.unlocking = { queue, at: 0 };
  askFor(queue[0]);
});

listenAnswers((entry, index, typed) => {
  // The answers before the one asked for are kept; those after it were
  // given to a run that went another way.
  forget(entry.answers.splice(index));
  entry.answers.push(typed);
  // The user is unlocking this document: its next lock, if any, asks too.
  entry.unlocking = true;
  move(entry, 'answer');
  page.batchAnnounced = false;
  if (page.unlocking !== null) {
    check(entry);
  } else {
    finish();
    entry.part('toggle').focus();
  }
  pump();
}, (entry) => {
  const checking = entry.state !== 'asking';
  page.unlocking = null;
  entry.unlocking = false;
  if (!page.entries.includes(entry)) return;
  move(entry, 'dismiss');
  entry.part(checking ? 'toggle' : 'action').focus();
  announceIfDone();
});

// What a wrong answer is said as, in the dialog and in the live region.
const wrongLine = (entry) => entry.wrongAt > 0
  ? `Password number ${entry.wrongAt + 1} for ${quoted(entry)} was wrong.`
  : `The password for ${quoted(entry)} was wrong.`;

onRunEnd((entry, outcome) => {
  if (outcome === 'no-answer' && entry.unlocking) {
    // A document being unlocked asks for its next lock at once.
    askFor(entry);
    return;
  }
  if (!page.asking?.checking || page.asking.entry !== entry) return;
  // Unlock all: this document's locks are over; the next one asks.
  const line = outcome === 'wrong-password' ? wrongLine(entry) : '';
  askNext(line, line || `${quoted(entry)}: ${entry.part('state').textContent}.`);
});

// Asks the next document of Unlock all, `line` said first in the dialog;
// `news` goes to the live region.
function askNext(line, news) {
  const batch = page.unlocking;
  while (++batch.at < batch.queue.length) {
    const next = batch.queue[batch.at];
    if (page.entries.includes(next) && needsAnswer(next)) {
      say(news);
      askFor(next, line);
      return;
    }
  }
  page.unlocking = null;
  finish();
  // The dialog gives the focus back to Unlock all, which may be gone.
  const target = [unlockAll, $('save-all')].find((button) => !button.hidden && !button.disabled);
  (target ?? page.focusEntry?.part('toggle'))?.focus();
  announceIfDone(news);
}

// Clear all ends every question.
export function endUnlocking() {
  page.unlocking = null;
  dismiss();
}
