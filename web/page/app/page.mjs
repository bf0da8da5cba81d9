// The page's one state object, and the elements of the page it works with.

export const $ = (id) => document.getElementById(id);

// Everything the page holds between events.
export const page = {
  // Every document in the list, in the order given. An entry: {file, view,
  // part(name), state, answers (UTF-8 bytes of the passwords given), source
  // (a Source), consoleText, urls (object URLs of its downloads), saved}.
  entries: [],
  current: null,  // the entry the worker is converting
  focusEntry: null,  // the row that holds the list's one tab stop
  asking: null,  // the question of the open password dialog: {entry, index}
  unlockingAll: false,  // whether closing the dialog asks the next locked row
  batchAnnounced: true,  // whether the batch's end has been announced
  nextId: 0,  // for run ids and element ids
  pageUrls: [],  // object URLs of Save all's downloads
  saving: false,  // whether Save all is making a zip
};

// The browser tests look at the state object (that no password is left in
// it); they set this flag before the page loads.
if (globalThis.devantrelTestHooks === true) globalThis.devantrelPage = page;
