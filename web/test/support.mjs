// What the web tests share: where the builds are, the test documents made by
// the native document maker, runs of the native tool, and the WebAssembly
// module loaded under Node.
//
// The native build (cmake --workflow --preset release) and the page
// (cmake --workflow --preset wasm) must be built first; the variables
// DEVANTREL_NATIVE_BUILD and DEVANTREL_PAGE point elsewhere.
import { spawnSync } from 'node:child_process';
import {
  existsSync, linkSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync,
} from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

export const root = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
export const nativeBuild = resolve(process.env.DEVANTREL_NATIVE_BUILD ?? join(root, 'build/release'));
export const pageDir = resolve(process.env.DEVANTREL_PAGE ?? join(root, 'build/wasm/page'));
// Documents, outputs and the screenshots of the web tests.
export const workDir = join(root, 'build/web-test');
export const documentsDir = join(workDir, 'documents');

const require = createRequire(import.meta.url);
const { kChunkBytes, kSpareBuffers, runConversion, bytesReader } = require(join(pageDir, 'convert.js'));
export { kChunkBytes, kSpareBuffers, runConversion, bytesReader };

function need(path, how) {
  if (!existsSync(path)) throw new Error(`${path} is missing: ${how}`);
  return path;
}

// Makes the test documents (see builder/make_web_documents.cpp) and
// returns their paths by name.
let made = null;
export function documents() {
  if (made === null) {
    const maker = need(join(nativeBuild, 'builder/devantrel_make_web_documents'),
      'run cmake --workflow --preset release');
    mkdirSync(documentsDir, { recursive: true });
    const run = spawnSync(maker, [documentsDir], { stdio: 'inherit' });
    if (run.status !== 0) throw new Error(`${maker} failed`);
    made = {
      sample: join(root, 'examples/sample.pdb'),
      locked: join(documentsDir, 'locked.pdb'),
      lockedAnswers: readFileSync(join(documentsDir, 'locked.answers'), 'latin1').split('\n').slice(0, -1),
      emptyLock: join(documentsDir, 'empty-lock.pdb'),
      foreign: join(documentsDir, 'foreign.pdb'),
      highBytes: join(documentsDir, 'Vögel.pdb'),
      large: join(documentsDir, 'large.pdb'),
    };
  }
  return made;
}

// Writes a timing document of about `bytes` bytes of text and returns its path.
export function textDocument(bytes) {
  const path = join(documentsDir, `text-${bytes}.pdb`);
  mkdirSync(documentsDir, { recursive: true });
  const maker = need(join(nativeBuild, 'builder/devantrel_make_web_documents'),
    'run cmake --workflow --preset release');
  const run = spawnSync(maker, ['--text', String(bytes), path], { stdio: 'inherit' });
  if (run.status !== 0) throw new Error(`${maker} failed`);
  return path;
}

function make(args) {
  const maker = need(join(nativeBuild, 'builder/devantrel_make_web_documents'),
    'run cmake --workflow --preset release');
  mkdirSync(documentsDir, { recursive: true });
  const run = spawnSync(maker, args, { stdio: 'inherit' });
  if (run.status !== 0) throw new Error(`${maker} failed`);
}

// Writes `count` small documents, shelf-01.pdb and on, and returns their paths.
export function shelf(count) {
  const folder = join(documentsDir, 'shelf');
  rmSync(folder, { recursive: true, force: true });
  mkdirSync(folder, { recursive: true });
  make(['--shelf', String(count), folder]);
  return readdirSync(folder).sort().map((name) => join(folder, name));
}

// A document of `bytes` bytes of text and then a lock opened by "late".
export function lockedAfter(bytes) {
  const path = join(documentsDir, `locked-after-${bytes}.pdb`);
  if (!existsSync(path)) make(['--locked-after', String(bytes), path]);
  return path;
}

// A document of one text record of `bytes` bytes, under each of `names`
// (hard links: one file's room on disk).
export function oneRecordDocuments(bytes, names) {
  const first = join(documentsDir, names[0]);
  if (!existsSync(first)) make(['--one-record', String(bytes), first]);
  for (const name of names.slice(1)) {
    const path = join(documentsDir, name);
    if (!existsSync(path)) linkSync(first, path);
  }
  return names.map((name) => join(documentsDir, name));
}

// A document of one text record whose folio source, as the native build
// writes it, is exactly `bytes` long; its path.
export function exactSourceDocument(bytes) {
  const path = join(documentsDir, `source-of-${bytes}.pdb`);
  let record = bytes;
  for (let tries = 0; tries < 8; ++tries) {
    make(['--one-record', String(record), path]);
    const written = native(path).output.length;
    if (written === bytes) return path;
    record += bytes - written;
  }
  throw new Error(`no document found whose source is ${bytes} bytes`);
}

// The memory of a browser started by this process: the proportional set
// size of its process and all its descendants, in MiB.
export function browserMemory() {
  const parents = new Map();
  for (const pid of readdirSync('/proc').filter((name) => /^\d+$/.test(name))) {
    try {
      const stat = readFileSync(`/proc/${pid}/stat`, 'latin1');
      parents.set(Number(pid), Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]));
    } catch {
      // gone meanwhile
    }
  }
  const family = new Set([process.pid]);
  for (let grew = true; grew;) {
    grew = false;
    for (const [pid, parent] of parents) {
      if (family.has(parent) && !family.has(pid)) {
        family.add(pid);
        grew = true;
      }
    }
  }
  family.delete(process.pid);
  let kib = 0;
  for (const pid of family) {
    try {
      const rollup = readFileSync(`/proc/${pid}/smaps_rollup`, 'latin1');
      kib += Number(/^Pss:\s+(\d+)/m.exec(rollup)?.[1] ?? 0);
    } catch {
      // gone meanwhile
    }
  }
  return kib / 1024;
}

export const nativeTool = () => need(join(nativeBuild, 'devantrel'), 'run cmake --workflow --preset release');

// Runs the command-line tool on `input` with `typedLines` at the console, in a
// folder of its own. Returns its status (-1 as the shell's 255), its console
// text and the bytes it wrote (null when no output was left).
export function native(input, typedLines = []) {
  const folder = mkdtempSync(join(tmpdir(), 'devantrel-web-'));
  try {
    const output = join(folder, 'out.txt');
    const run = spawnSync(nativeTool(), [input, output], {
      input: typedLines.map((line) => `${line}\n`).join(''),
      maxBuffer: 1 << 30,
    });
    return {
      status: run.status === 255 ? -1 : run.status,
      console: run.stdout,
      error: run.stderr.toString('utf8'),
      output: existsSync(output) ? readFileSync(output) : null,
    };
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
}

// A fresh instance of the page's WebAssembly module (its loader holds the
// module's bytes).
export function loadModule() {
  const factory = require(need(join(pageDir, 'devantrel.js'), 'run cmake --workflow --preset wasm'));
  return factory();
}

export function concat(chunks) {
  return Buffer.concat(chunks.map((chunk) => Buffer.from(chunk.buffer, chunk.byteOffset, chunk.length)));
}
