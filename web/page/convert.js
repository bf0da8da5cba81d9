// One conversion by the WebAssembly module: the page's side of
// devantrel_convert (web/WebEntry.cpp). The worker loads this file with
// importScripts; the tests load it with require.
'use strict';

// How a run ends, by the number devantrel_convert returns: every record
// converted; not a Vantrel database (the tool's error line is on the
// console); the document could not be read; a password was wrong; a password
// prompt had no answer yet (the page asks and runs again); the source could
// not be kept.
const kOutcomes = ['converted', 'not-vantrel', 'unreadable', 'wrong-password', 'no-answer', 'unwritable'];

// Runs one conversion in `module` (a DevantrelModule instance).
//   read(offset, target): copies the document's bytes at `offset` into the
//     Uint8Array `target`; returns how many it copied, fewer than asked only
//     at the end of the document, or -1 when the document cannot be read.
//   answers: the lines typed at the password prompts so far, in order, as
//     strings or as their UTF-8 bytes (Uint8Arrays, emptied once read).
//   progress(done, count): called after each record.
//   spare: ArrayBuffers of kChunkBytes to write the source into before new
//     ones are made (the page hands back those of sources it has kept, so
//     that a batch does not keep asking the system for fresh memory).
// Returns the outcome (one of kOutcomes), its reason (what a file that is
// not a Vantrel document was found to be, in the command line's words;
// empty for every other outcome), the console text as bytes, the
// folio source as a list of chunks (Uint8Arrays, each over a buffer of its
// own of kChunkBytes; none unless converted), the number of password prompts the run showed
// and, when the run stopped for want of an answer ('no-answer'), how many
// console bytes had been shown by then.
const kChunkBytes = 1 << 20;
function runConversion(module, read, answers, progress, spare = []) {
  const typed = answers.map((line) => (typeof line === 'string' ? new TextEncoder().encode(line) : line));
  const source = [];
  let chunk = null;  // the last of source, filled up to its length
  const consoleChunks = [];
  let consoleSize = 0;
  let passwordsAsked = 0;
  let consoleAtMissingAnswer = -1;
  module.run = {
    read,
    write(toConsole, bytes) {
      if (toConsole) {
        consoleChunks.push(bytes.slice());
        consoleSize += bytes.length;
        return;
      }
      for (let at = 0; at < bytes.length;) {
        if (chunk === null || chunk.length === kChunkBytes) {
          chunk = new Uint8Array(spare.pop() ?? new ArrayBuffer(kChunkBytes), 0, 0);
          source.push(chunk);
        }
        const part = bytes.subarray(at, at + kChunkBytes - chunk.length);
        const grown = new Uint8Array(chunk.buffer, 0, chunk.length + part.length);
        grown.set(part, chunk.length);
        chunk = grown;
        source[source.length - 1] = chunk;
        at += part.length;
      }
    },
    // The console is shown in full before each prompt reads its line.
    answerSize(index) {
      passwordsAsked = index + 1;
      if (index < typed.length) return typed[index].length;
      consoleAtMissingAnswer = consoleSize;
      return -1;
    },
    answer(index, target) {
      target.set(typed[index]);
      typed[index].fill(0);
    },
    progress: progress || (() => {}),
  };
  let outcome;
  try {
    outcome = kOutcomes[module._devantrel_convert()] ?? 'unwritable';
  } finally {
    module.run = null;
    // No answer outlives the run, read or not.
    for (const line of typed) line.fill(0);
  }
  return {
    outcome,
    reason: module.UTF8ToString(module._devantrel_reason()),
    console: concatBytes(consoleChunks),
    source: outcome === 'converted' ? source : giveBack(source, spare),
    passwordsAsked,
    consoleAtMissingAnswer,
  };
}

// A name's key, as a file system that ignores letter case and Unicode
// normalisation sees it: the browser's own, as nameKey in the core gives it.
const nameKey = (name) => name.normalize('NFC').toLowerCase();

// The names the sources of documents named `names` (in list order) are
// saved under, with `suffix`, by the module (devantrel_save_names), as the
// command line's shelf mode names its outputs.
function saveNames(module, names, suffix = '.txt') {
  const encoder = new TextEncoder();
  const decoder = new TextDecoder();
  const taken = new Set();
  const saved = [];
  module.naming = {
    names: names.map((name) => encoder.encode(name)),
    suffix: encoder.encode(suffix),
    take(bytes) {
      const key = nameKey(decoder.decode(bytes));
      return taken.has(key) ? 0 : taken.add(key) && 1;
    },
    saved,
  };
  try {
    module._devantrel_save_names(names.length);
  } finally {
    module.naming = null;
  }
  return saved.map((bytes) => decoder.decode(bytes));
}

// The spare buffers kept for the next runs: at most this many (64 MiB).
const kSpareBuffers = 64;

// Keeps `buffer` among the spare ones while there is room, and if it is
// one of kChunkBytes; the others are left to be collected.
function keepSpare(spare, buffer) {
  if (spare.length < kSpareBuffers && buffer.byteLength === kChunkBytes) spare.push(buffer);
}

// Puts the buffers of `chunks` back among the spare ones; returns none.
function giveBack(chunks, spare) {
  for (const chunk of chunks) keepSpare(spare, chunk.buffer);
  return [];
}

function concatBytes(chunks) {
  const all = new Uint8Array(chunks.reduce((size, chunk) => size + chunk.length, 0));
  let at = 0;
  for (const chunk of chunks) {
    all.set(chunk, at);
    at += chunk.length;
  }
  return all;
}

// A reader over bytes held in memory.
function bytesReader(bytes) {
  return (offset, target) => {
    const part = bytes.subarray(Math.min(offset, bytes.length), offset + target.length);
    target.set(part);
    return part.length;
  };
}

// A reader over a File or Blob, for a worker: reads blocks of 16 MiB with
// FileReaderSync, so that a document of any size is never held whole; the
// blocks in `prefetched` (from prefetchBlocks) are taken as they are.
const kBlockSize = 16 << 20;
function blobReader(blob, prefetched = []) {
  const reader = new FileReaderSync();
  let blockStart = -1;
  let block = null;
  return (offset, target) => {
    let copied = 0;
    try {
      while (copied < target.length && offset + copied < blob.size) {
        const at = offset + copied;
        const start = at - (at % kBlockSize);
        if (start !== blockStart) {
          block = prefetched[start / kBlockSize] ??
            new Uint8Array(reader.readAsArrayBuffer(blob.slice(start, start + kBlockSize)));
          blockStart = start;
        }
        const part = block.subarray(at - start, at - start + target.length - copied);
        if (part.length === 0) break;
        target.set(part, copied);
        copied += part.length;
      }
    } catch {
      return -1;
    }
    return copied;
  };
}

// Reads the blocks of blobReader that hold the first `limit` bytes of `blob`
// at once, all in parallel, which a browser does faster than one block after
// another (web/test/perf.mjs); resolves with them, or with none when a read
// fails (blobReader then reads and reports it).
async function prefetchBlocks(blob, limit) {
  const reads = [];
  for (let start = 0; start < Math.min(blob.size, limit); start += kBlockSize) {
    reads.push(blob.slice(start, start + kBlockSize).arrayBuffer().then((bytes) => new Uint8Array(bytes)));
  }
  try {
    return await Promise.all(reads);
  } catch {
    return [];
  }
}

if (typeof module !== 'undefined') {
  module.exports = {
    kChunkBytes, kOutcomes, kSpareBuffers, runConversion, keepSpare, bytesReader,
    concatBytes, nameKey, saveNames,
  };
}
