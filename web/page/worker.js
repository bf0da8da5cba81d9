// The page's worker: runs conversions off the main thread, one at a time.
// Messages in: {id, file, answers}, or {recycle} (below). Messages out: {id,
// type: 'progress', done, count, bytes}, at most every 100 ms (records done
// of the record count, and bytes of the document read); then {id, type:
// 'done', outcome, console, source, passwordsAsked, consoleAtMissingAnswer},
// the source as the chunks of bytes the conversion wrote (handed over, not
// copied), or {id, type: 'failed', message}. The page cancels a run by
// ending the worker and starting another. And {id, names, suffix}, the
// document names of the page's rows in list order, answered {id, type:
// 'names', names} with the names their sources are saved under (saveNames).
'use strict';
// In the single-file page the conversion glue and the loader, with the
// module's bytes inside it, come before this code in one script.
if (typeof DevantrelModule === 'undefined') importScripts('convert.js', 'devantrel.js');

// The module's bytes travel inside its loader, so the worker reaches nothing
// outside itself: without fetch the loader decodes them in place.
self.fetch = undefined;
self.XMLHttpRequest = undefined;
self.WebSocket = undefined;

let ready = DevantrelModule();

// The first bytes of a document are read all at once before its run; the
// rest, if any, block by block as the run needs them.
const kPrefetchBytes = 128 << 20;
// The buffers of kept sources that the page hands back ({recycle: [...]}),
// up to kSpareBuffers (convert.js), written into again by the next runs.
const spare = [];

self.onmessage = async ({ data: { id, file, answers, recycle, names, suffix } }) => {
  if (recycle !== undefined) {
    for (const buffer of recycle) keepSpare(spare, buffer);
    return;
  }
  let module;
  try {
    module = await ready;
    if (names !== undefined) {
      self.postMessage({ id, type: 'names', names: saveNames(module, names, suffix) });
      return;
    }
  } catch (error) {
    self.postMessage({
      id,
      type: 'failed',
      message: `the converter did not load (${error}); it needs WebAssembly with SIMD ` +
        '(Chrome and Edge 91, Firefox 89, Safari 16.4 or later)',
    });
    ready = DevantrelModule();
    return;
  }
  let shown = 0;
  let done = 0;
  let count = 0;
  let bytes = 0;
  const post = (last) => {
    const now = performance.now();
    if (now - shown >= 100 || last) {
      shown = now;
      self.postMessage({ id, type: 'progress', done, count, bytes });
    }
  };
  const progress = (recordsDone, recordCount) => {
    done = recordsDone;
    count = recordCount;
    post(done === count);
  };
  // The bytes read tell the progress of a document of few large records.
  // The worker reads the file itself at every visit: the page reading it
  // into memory shared with the worker while the run went on was slower,
  // on two processors and on all (web/test/perf.mjs, docs/web.md).
  const read = blobReader(file, await prefetchBlocks(file, kPrefetchBytes));
  const countingRead = (offset, target) => {
    const copied = read(offset, target);
    if (copied > 0 && offset + copied > bytes) {
      bytes = offset + copied;
      post(false);
    }
    return copied;
  };
  let result;
  try {
    result = runConversion(module, countingRead, answers, progress, spare);
  } catch (error) {
    // A module that stopped in the middle of a run is not used again.
    ready = DevantrelModule();
    self.postMessage({ id, type: 'failed', message: String(error) });
    return;
  }
  for (const line of answers) if (line instanceof Uint8Array) line.fill(0);
  self.postMessage({ id, type: 'done', ...result },
    [result.console.buffer, ...result.source.map((chunk) => chunk.buffer)]);
};
