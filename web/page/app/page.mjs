// The page's one state object, an entry's fields declared in one place, and
// the elements of the page it works with.

export const $ = (id) => document.getElementById(id);

// Everything the page holds between events.
export const page = {
  entries: [],  // every document in the list, in the order given (newEntry)
  current: null,  // the entry the worker is converting
  focusEntry: null,  // the row that holds the list's one tab stop
  asking: null,  // the open password dialog's question: {entry, index, checking}
  unlocking: null,  // Unlock all under way: {queue (entries), at (the one asked)}
  batchAnnounced: true,  // whether the batch's end has been announced
  nextRun: 0,  // the id of the next run, which the worker's messages carry
  nextElement: 0,  // for element ids
  pageUrls: [],  // object URLs of Save all's downloads
  saving: false,  // whether Save all is making a zip
  saved: new Set(),  // the sources a Save or a Save all has taken (Source objects)
  lastZip: null,  // the last zip saved: {sources (a Set), said (its note)}
};

// A document in the list, every field it ever has.
export function newEntry(file) {
  return {
    file,  // the File given
    state: 'waiting',  // a state of states.mjs
    view: null,  // its row, and part(name) its element of class `name` (list.mjs)
    part: null,
    answers: [],  // the UTF-8 bytes of the passwords given, until its run ends with them
    wrongAt: -1,  // which password (from 0) was wrong, in the state wrong-password
    unlocking: false,  // whether its next lock asks at once (the user is unlocking it)
    source: null,  // its folio source (a Source), once converted
    consoleText: '',  // its console lines, decoded
    urls: [],  // object URLs of its downloads
    runId: -1,  // the id of its last run
    started: 0,  // when its last run started (performance.now())
    progress: null,  // the last progress of its run: {done, count, bytes}
    actionChanged: -Infinity,  // when its row's action last changed meaning under the pointer
    paneFilled: false,  // whether its pane holds the source's beginning
  };
}

// The browser tests look at the state object (that no password is left in
// it); they set this flag before the page loads.
if (globalThis.devantrelTestHooks === true) globalThis.devantrelPage = page;
