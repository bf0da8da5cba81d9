// The states of a row and the one table of how events move it between
// them. A row waits, is converted, and ends with an outcome, or waits for
// the user (a locked document asks for nothing until the user chooses
// Unlock).

// What each state shows, and the row's action in it (the event it sends).
export const kStates = {
  waiting: { text: 'Waiting', action: 'Cancel', event: 'cancel' },
  converting: { text: 'Converting', action: 'Cancel', event: 'cancel' },
  asking: { text: 'Asking for a password' },
  converted: { text: 'Converted', action: 'Save', event: 'save' },
  error: { text: 'Error' },
  failed: { text: 'Failed', action: 'Convert again', event: 'retry' },
  locked: { text: 'Needs a password', action: 'Unlock…', event: 'ask' },
  'wrong-password': { text: 'Wrong password', action: 'Try again', event: 'ask' },
  cancelled: { text: 'Cancelled', action: 'Convert again', event: 'retry' },
};

// (state, event) -> state. The events of a run's end are the outcomes of
// the conversion (convert.js): 'no-answer' is a prompt the user has not
// answered yet, which makes the row locked.
export const kTransitions = {
  waiting: { start: 'converting', cancel: 'cancelled' },
  converting: {
    converted: 'converted',
    'not-vantrel': 'error',
    unreadable: 'error',
    unwritable: 'failed',
    failed: 'failed',
    'wrong-password': 'wrong-password',
    'no-answer': 'locked',
    cancel: 'cancelled',
  },
  locked: { ask: 'asking' },
  'wrong-password': { ask: 'asking' },
  asking: { answer: 'waiting', dismiss: 'locked' },
  failed: { retry: 'waiting' },
  cancelled: { retry: 'waiting' },
  converted: { save: 'converted' },
  error: {},
};

// The state `event` moves a row in `state` to, or null when the event means
// nothing there (a late click, a message of a run that was cancelled).
export const transition = (state, event) => kTransitions[state]?.[event] ?? null;

// Rows still in the worker's hands; the batch is finished when none is.
export const kBusy = new Set(['waiting', 'converting']);
// Rows that wait for the user's password.
export const kNeedPassword = new Set(['locked', 'asking']);
// What the Show filter shows.
export const kShown = {
  all: () => true,
  converted: (state) => state === 'converted',
  problems: (state) => ['error', 'failed', 'locked', 'wrong-password', 'cancelled'].includes(state),
};

// The summary's counts, in words: "3 converted, 1 error, 2 need a password".
export function describe(counts) {
  const parts = [];
  const put = (count, one, many) => count && parts.push(`${count} ${count === 1 ? one : many}`);
  put(counts.converted, 'converted', 'converted');
  put((counts.error ?? 0) + (counts.failed ?? 0), 'error', 'errors');
  put(counts['wrong-password'], 'wrong password', 'wrong passwords');
  put((counts.locked ?? 0) + (counts.asking ?? 0), 'needs a password', 'need a password');
  put(counts.cancelled, 'cancelled', 'cancelled');
  return parts.join(', ');
}
