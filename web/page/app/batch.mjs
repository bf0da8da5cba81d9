// The batch's actions beside Unlock all (unlock.mjs): Save all as zip, and
// Clear all, asked first, which gives back all the page holds at once.
import { $, page } from './page.mjs';
import { clearRows } from './list.mjs';
import { release, startWorker, stopRun } from './runs.mjs';
import { saveAll } from './save.mjs';
import { say, updateSummary } from './summary.mjs';
import { endUnlocking } from './unlock.mjs';

const batchSection = $('batch');

$('save-all').addEventListener('click', () => saveAll());

const clearDialog = $('clear-dialog');
$('clear-all').addEventListener('click', () => {
  const n = page.entries.length;
  $('clear-about').textContent = `The ${n === 1 ? 'document' : `${n} documents`} and ` +
    `${n === 1 ? 'its folio source go' : 'their folio sources go'} from the page; ` +
    'files already saved stay.';
  clearDialog.returnValue = '';
  clearDialog.showModal();
});
$('clear-keep').addEventListener('click', () => clearDialog.close('keep'));
clearDialog.addEventListener('close', () => {
  if (clearDialog.returnValue === 'clear') clearAll();
  else $('clear-all').focus();
});

// Gives back all the page holds, at once: the sources, their object URLs,
// the answers, and the worker's memory (a fresh worker).
function clearAll() {
  if (page.current !== null) stopRun(page.current);
  endUnlocking();
  const entries = page.entries;
  page.entries = [];
  // Buffers the sources give back go to the worker that ends here.
  for (const entry of entries) release(entry);
  startWorker();
  for (const url of page.pageUrls) URL.revokeObjectURL(url);
  page.pageUrls.length = 0;
  page.saved.clear();
  page.lastZip = null;
  clearRows();
  endBatch();
  say('The list is cleared.');
  document.querySelector('#drop-area .button').focus();
}

// The list is empty: the batch's section goes.
export function endBatch() {
  page.focusEntry = null;
  batchSection.hidden = true;
  $('save-all-note').textContent = '';
  page.batchAnnounced = true;
  updateSummary();
}

export function showBatch() {
  batchSection.hidden = page.entries.length === 0;
}
