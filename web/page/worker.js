// The page's worker: runs conversions off the main thread, one at a time.
// Message in: {id, file, answers}. Messages out: {id, type: 'progress', done,
// count}, at most every 100 ms; then {id, type: 'done', status, console,
// source, passwordsAsked, consoleAtMissingAnswer}, the source as a Blob of
// the bytes the conversion wrote, or {id, type: 'failed', message}.
'use strict';
// In the single-file page the conversion glue and the loader, with the
// module's bytes inside it, come before this code in one script.
if (typeof DevantrelModule === 'undefined') importScripts('convert.js', 'devantrel.js');

let ready = DevantrelModule();

self.onmessage = async ({ data: { id, file, answers } }) => {
  let module;
  try {
    module = await ready;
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
  const progress = (done, count) => {
    const now = performance.now();
    if (now - shown >= 100 || done === count) {
      shown = now;
      self.postMessage({ id, type: 'progress', done, count });
    }
  };
  let result;
  try {
    result = runConversion(module, blobReader(file), answers, progress);
  } catch (error) {
    // A module that stopped in the middle of a run is not used again.
    ready = DevantrelModule();
    self.postMessage({ id, type: 'failed', message: String(error) });
    return;
  }
  // Made here, the Blob costs the page's main thread nothing.
  const source = new Blob(result.source, { type: 'text/plain' });
  self.postMessage({ id, type: 'done', ...result, source }, [result.console.buffer]);
};
