// A row opened: its console text, its folio source's beginning in the pane,
// its problem with a hint, its notes; and the progress of its run.
import { formatSeconds, formatSize } from './names.mjs';
import { isOpen, render } from './list.mjs';

// The pane shows at most this much of a source; Save and Copy give all of it.
export const kPaneBytes = 256 << 10;
export const windows1252 = new TextDecoder('windows-1252');

export function toggle(entry) {
  const open = !isOpen(entry);
  entry.part('toggle').setAttribute('aria-expanded', String(open));
  entry.part('details').hidden = !open;
  render(entry, entry.part('state').textContent);
  if (open) fillDetails(entry);
  else {
    // A closed row gives its pane's text back.
    entry.part('source').textContent = '';
    delete entry.part('source').dataset.filled;
    entry.paneFilled = false;
  }
}

export async function fillDetails(entry) {
  entry.part('console-text').textContent = entry.consoleText ?? '';
  const source = entry.source;
  entry.part('result').hidden = source === null;
  if (source === null || entry.paneFilled) return;
  entry.paneFilled = true;
  const shown = await source.bytes(0, kPaneBytes);
  if (entry.source !== source || !isOpen(entry)) return;
  entry.part('source').textContent = windows1252.decode(shown);
  entry.part('source').dataset.filled = '';
  const cut = entry.part('cut');
  cut.hidden = source.size <= kPaneBytes;
  cut.textContent = `The pane shows the first ${formatSize(kPaneBytes)} of ` +
    `${formatSize(source.size)}; Save and Copy give all of it.`;
}

// A note beside the source's buttons, in the error colour when `failed`.
export function note(entry, text, failed = false) {
  if (!isOpen(entry)) toggle(entry);
  const line = entry.part('note');
  line.textContent = text;
  line.classList.toggle('failed', failed);
}

export function showProblem(entry, line, hint) {
  entry.part('problem').hidden = false;
  entry.part('error-line').textContent = line;
  const hintLine = entry.part('hint');
  hintLine.hidden = true;
  hint?.then((text) => {
    if (text) {
      // A hint is a sentence of its own: it ends with its full stop.
      if (!/[.?!]$/.test(text)) text += '.';
      hintLine.textContent = text;
      hintLine.hidden = false;
      entry.view.dataset.hint = text;
    }
  });
}

// The run's progress: the bytes of the document read from the first one
// on, and the records done once the first record has ended.
export function showProgress(entry) {
  const { file } = entry;
  const progress = entry.part('progress');
  const { done = 0, count = 0, bytes = 0 } = entry.progress ?? {};
  const parts = [];
  if (count > 0) parts.push(`Record ${done} of ${count}`);
  parts.push(`${formatSize(bytes)} of ${formatSize(file.size)} read`);
  // The seconds gone, from the first whole one on.
  const ms = performance.now() - entry.started;
  if (ms >= 1000) parts.push(formatSeconds(ms));
  const text = parts.join(' · ');
  progress.max = Math.max(file.size, 1);
  progress.value = bytes;
  progress.setAttribute('aria-valuetext', text);
  entry.part('count').textContent = text;
}
