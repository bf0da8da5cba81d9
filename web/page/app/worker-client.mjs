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
