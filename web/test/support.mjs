// What the web tests share: where the builds are, the test documents made by
// the native document maker, runs of the native tool, and the WebAssembly
// module loaded under Node.
//
// The native build (cmake --workflow --preset release) and the page
// (cmake --workflow --preset wasm) must be built first; the variables
// DEVANTREL_NATIVE_BUILD and DEVANTREL_PAGE point elsewhere.
import { spawnSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, existsSync } from 'node:fs';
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
const { runConversion, bytesReader } = require(join(pageDir, 'convert.js'));
export { runConversion, bytesReader };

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
      output: existsSync(output) ? readFileSync(output) : null,
    };
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
}

// A fresh instance of the page's WebAssembly module. The loader would fetch
// the .wasm file, which Node cannot do from a path: it is handed the bytes.
export function loadModule() {
  const factory = require(need(join(pageDir, 'devantrel.js'), 'run cmake --workflow --preset wasm'));
  return factory({ wasmBinary: readFileSync(join(pageDir, 'devantrel.wasm')) });
}

export function concat(chunks) {
  return Buffer.concat(chunks.map((chunk) => Buffer.from(chunk.buffer, chunk.byteOffset, chunk.length)));
}
