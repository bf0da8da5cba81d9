// The list: one row per document, its state shown, the row's buttons heard
// by one delegated listener, the Show filter, and the keyboard order (the
// whole list is one stop of the Tab key, the arrows move between rows).
import { $, page } from './page.mjs';
import { shownName, formatSize } from './names.mjs';
import { kStates, kShown } from './states.mjs';

const list = $('documents');
const template = $('document-template');
const show = $('show');

// A click on a row's action within this long of a change of its meaning
// under the pointer (a Cancel that became Save while the pointer was on it)
// is taken as meant for the old one, and dropped; a pointer that leaves the
// button and comes back means the new one.
export const kActionGuardMs = 700;

const entryOf = (element) => page.entries.find((entry) => entry.view.contains(element));

export const isOpen = (entry) => entry.part('toggle').getAttribute('aria-expanded') === 'true';

// `handlers[name](entry)` for a click on a row's button of class `name`.
export function listenRows(handlers) {
  list.addEventListener('click', (event) => {
    const button = event.target.closest('button');
    const entry = button && entryOf(button);
    if (!entry) return;
    const name = [...button.classList].find((c) => c in handlers);
    if (name === undefined) return;
    if (name === 'action' && performance.now() - entry.actionChanged < kActionGuardMs) return;
    handlers[name](entry);
  });
  list.addEventListener('pointerout', (event) => {
    const button = event.target.closest?.('.action');
    if (button && !button.contains(event.relatedTarget)) {
      const entry = entryOf(button);
      if (entry) entry.actionChanged = -Infinity;
    }
  });
  list.addEventListener('focusin', (event) => {
    const entry = event.target.classList.contains('toggle') && entryOf(event.target);
    if (entry) setFocusEntry(entry);
  });
}

export function addRow(entry) {
  const view = template.content.firstElementChild.cloneNode(true);
  entry.view = view;
  entry.part = (name) => view.querySelector(`.${name}`);
  const name = shownName(entry.file.name);
  entry.part('name').textContent = name;
  entry.part('size').textContent = formatSize(entry.file.size);
  entry.part('remove').setAttribute('aria-label', `Remove: ${name}`);
  entry.part('progress').setAttribute('aria-label', `Conversion of ${name}`);
  entry.part('source').setAttribute('aria-label', `Folio source of ${name}`);
  entry.part('console-text').setAttribute('aria-label', `Console of ${name}`);
  const details = entry.part('details');
  details.id = `details-${page.nextElement++}`;
  entry.part('toggle').setAttribute('aria-controls', details.id);
  list.append(view);
  setTabStops(entry, false);
  if (page.focusEntry === null) setFocusEntry(entry);
}

// Shows the entry's state (its own text, or `text`) and its row action. An
// opened converted row has its Save among the source's buttons only.
export function render(entry, text) {
  entry.view.dataset.state = entry.state;
  const { text: stateText, action } = kStates[entry.state];
  entry.part('state').textContent = text ?? stateText;
  const button = entry.part('action');
  const shown = action !== undefined && !(entry.state === 'converted' && isOpen(entry));
  button.hidden = !shown;
  if (action !== undefined && button.textContent !== action) {
    if (button.textContent !== '' && button.matches(':hover')) entry.actionChanged = performance.now();
    button.textContent = action;
    button.setAttribute('aria-label', `${action.replace('…', '')}: ${shownName(entry.file.name)}`);
  }
  applyFilter(entry);
}

// ---- The keyboard order -----------------------------------------------------

function setTabStops(entry, on) {
  for (const name of ['toggle', 'action', 'remove']) entry.part(name).tabIndex = on ? 0 : -1;
}

export function setFocusEntry(entry) {
  if (page.focusEntry === entry) return;
  if (page.focusEntry !== null) setTabStops(page.focusEntry, false);
  page.focusEntry = entry;
  if (entry !== null) setTabStops(entry, true);
}

const shownEntries = () => page.entries.filter((entry) => !entry.view.hidden);

list.addEventListener('keydown', (event) => {
  if (!event.target.classList.contains('toggle')) return;
  const shown = shownEntries();
  const at = shown.findIndex((entry) => entry.view.contains(event.target));
  const to = { ArrowDown: at + 1, ArrowUp: at - 1, Home: 0, End: shown.length - 1 }[event.key];
  if (to === undefined || at < 0) return;
  event.preventDefault();
  const entry = shown[Math.max(0, Math.min(to, shown.length - 1))];
  setFocusEntry(entry);
  entry.part('toggle').focus();
});

// ---- The Show filter ----------------------------------------------------------

// Shows or hides the row by the filter; the list's tab stop moves to the
// first row shown when its row is hidden.
function applyFilter(entry) {
  entry.view.hidden = !kShown[show.value](entry.state);
  if (page.focusEntry?.view.hidden) followFilter();
}

function followFilter() {
  const first = shownEntries()[0];
  if (first !== undefined) setFocusEntry(first);
}

show.addEventListener('change', () => {
  for (const entry of page.entries) entry.view.hidden = !kShown[show.value](entry.state);
  if (page.focusEntry?.view.hidden !== false) followFilter();
});

// Takes the entry's row out; the tab stop goes to the row after it.
export function removeRow(entry, at) {
  entry.view.remove();
  if (page.focusEntry !== entry) return;
  page.focusEntry = null;
  const rest = shownEntries();
  const next = rest.find((other) => page.entries.indexOf(other) >= at) ?? rest.at(-1);
  if (next) {
    setFocusEntry(next);
    next.part('toggle').focus();
  }
}

export function clearRows() {
  page.focusEntry = null;
  list.replaceChildren();
}
