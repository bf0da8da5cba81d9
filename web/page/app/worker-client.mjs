// The page's side of the worker that converts: starting it (from worker.js,
// or in the single-file page from the script block that carries its code),
// and starting a fresh one, which is also how a run is cancelled and how the
// memory of the last runs is given back at once.

let worker = null;
let handlers = null;

function startWorker() {
  const bundled = document.getElementById('worker-source');
  if (bundled === null) return new Worker('worker.js');
  const code = URL.createObjectURL(new Blob([bundled.textContent], { type: 'text/javascript' }));
  try {
    return new Worker(code);
  } finally {
    // The worker has its code once it is made.
    setTimeout(() => URL.revokeObjectURL(code), 10_000);
  }
}

// Who hears from the worker: onMessage(data) and onError(event).
export function listen(onMessage, onError) {
  handlers = { onMessage, onError };
}

// Ends the worker there is and starts another. Returns whether a worker
// runs: a page opened from disk may not start one from a file.
export function restartWorker() {
  worker?.terminate();
  worker = null;
  try {
    worker = startWorker();
    worker.addEventListener('message', ({ data }) => handlers.onMessage(data));
    worker.addEventListener('error', (event) => handlers.onError(event));
    return true;
  } catch {
    return false;
  }
}

export const workerRuns = () => worker !== null;

// The module's naming runs in a worker of its own, started when first asked,
// so that no conversion holds it up; its answers by question.
let namer = null;
let questions = 0;
const asked = new Map();

// Resolves with the names the sources of documents named `names` are saved
// under, with `suffix` (saveNames in convert.js).
export function askNames(names, suffix) {
  if (namer === null) {
    namer = startWorker();
    namer.addEventListener('message', ({ data }) => {
      asked.get(data.id)?.resolve(data.names);
      asked.delete(data.id);
    });
    namer.addEventListener('error', (event) => {
      event.preventDefault?.();
      for (const { reject } of asked.values()) reject(new Error('the worker stopped'));
      asked.clear();
      namer = null;
    });
  }
  const id = ++questions;
  return new Promise((resolve, reject) => {
    asked.set(id, { resolve, reject });
    namer.postMessage({ id, names, suffix });
  });
}

export function post(message, transfer = []) {
  worker?.postMessage(message, transfer);
}

// Where the page's origin is isolated (the service worker serves the page
// so), the page reads a document's first bytes itself into memory it shares
// with the worker, which converts what is in while the rest comes
// (sharedReader in convert.js): the file's reading and its conversion
// overlap. Up to kSharedBytes, in blocks of kSharedBlock, a few at a time,
// so that the first ones come at once.
const kSharedBytes = 128 << 20;
const kSharedBlock = 8 << 20;
const kReadsAtOnce = 4;

// The shared bytes of `file` being read, or undefined where memory cannot
// be shared.
export function shareFile(file) {
  if (!globalThis.crossOriginIsolated || typeof SharedArrayBuffer === 'undefined') return undefined;
  const size = Math.min(file.size, kSharedBytes);
  const bytes = new SharedArrayBuffer(size);
  const ready = new SharedArrayBuffer(8);
  const state = new Int32Array(ready);
  const count = Math.ceil(size / kSharedBlock);
  const done = new Array(count).fill(false);
  let next = 0;  // the next block to ask for
  let inOrder = 0;  // the blocks in, from the first
  const readNext = () => {
    if (next >= count || Atomics.load(state, 1) !== 0) return;
    const index = next++;
    const start = index * kSharedBlock;
    file.slice(start, Math.min(size, start + kSharedBlock)).arrayBuffer().then((block) => {
      new Uint8Array(bytes, start, block.byteLength).set(new Uint8Array(block));
      done[index] = true;
      while (inOrder < count && done[inOrder]) ++inOrder;
      Atomics.store(state, 0, Math.min(size, inOrder * kSharedBlock));
      readNext();
    }, () => Atomics.store(state, 1, 1)).finally(() => Atomics.notify(state, 0));
  };
  for (let i = 0; i < kReadsAtOnce; ++i) readNext();
  return { bytes, ready };
}
