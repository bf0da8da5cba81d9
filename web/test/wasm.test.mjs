// The page's WebAssembly module under Node, through the page's own glue
// (page/convert.js): each document gives what the command-line tool writes,
// byte for byte, with the tool's console lines.
import assert from 'node:assert/strict';
import { readFileSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { join } from 'node:path';
import { before, describe, test } from 'node:test';

import {
  bytesReader, concat, documents, kChunkBytes, kSpareBuffers, loadModule, lockedAfter, native, root,
  pageDir, runConversion, workDir,
} from './support.mjs';
import { namesTable } from './names-table.mjs';

const prompt = 'Enter Password to unlock this doc: ';
let module;
let docs;

before(async () => {
  docs = documents();
  module = await loadModule();
});

function convert(path, answers = [], progress) {
  const result = runConversion(module, bytesReader(readFileSync(path)), answers, progress);
  return { ...result, console: Buffer.from(result.console), source: concat(result.source) };
}

// The console text of a run is the tool's, without its banner before the
// found-database line and its closing line after the last record.
function assertSameConsole(web, tool) {
  const text = tool.console.toString('latin1');
  const start = text.search(/Found database |Error: /);
  assert.ok(start >= 0, text);
  let expected = text.slice(start);
  const closing = "Done.  Choose 'Quit' from the 'File' menu to exit.\n";
  if (expected.endsWith(closing)) expected = expected.slice(0, -closing.length);
  assert.equal(web.console.toString('latin1'), expected);
}

describe('documents converted as the command line converts them', () => {
  test('the sample document gives examples/sample.txt', () => {
    const web = convert(docs.sample);
    assert.equal(web.outcome, 'converted');
    assert.ok(web.source.equals(readFileSync(join(root, 'examples/sample.txt'))));
    assert.equal(web.passwordsAsked, 0);
    assertSameConsole(web, native(docs.sample));
  });

  for (const name of ['highBytes', 'large']) {
    test(`${name}: the same bytes and console lines as the native build`, () => {
      const tool = native(docs[name]);
      const web = convert(docs[name]);
      assert.equal(tool.status, 0);
      assert.equal(web.outcome, 'converted');
      assert.equal(web.source.length, tool.output.length);
      assert.ok(web.source.equals(tool.output));
      assertSameConsole(web, tool);
    });
  }

  test('a long run reports its progress record by record', () => {
    const calls = [];
    const web = convert(docs.large, [], (done, count) => calls.push([done, count]));
    assert.equal(web.outcome, 'converted');
    const count = calls[0][1];
    assert.ok(count > 1000);
    assert.deepEqual(calls.map(([done]) => done), Array.from({ length: count }, (_, i) => i + 1));
    assert.ok(calls.every(([, c]) => c === count));
  });
});

describe('a document locked by two PASSWORD objects', () => {
  test('the right passwords, in any letter case and spacing, unlock it', () => {
    const tool = native(docs.locked, docs.lockedAnswers);
    assert.equal(tool.status, 0);
    for (const answers of [docs.lockedAnswers, ['FIRST', 'Second'], [' f i r s t ', 'SECOND\t']]) {
      const web = convert(docs.locked, answers);
      assert.equal(web.outcome, 'converted', answers.join());
      assert.equal(web.passwordsAsked, 2);
      assert.ok(web.source.equals(tool.output));
      assertSameConsole(web, tool);
    }
  });

  const cases = [
    { answers: ['third'], asked: 1, why: 'a wrong first password' },
    { answers: ['first', 'first'], asked: 2, why: 'a wrong second password' },
  ];
  for (const { answers, asked, why } of cases) {
    test(`${why} gives no source and the tool's message`, () => {
      const web = convert(docs.locked, answers);
      assert.equal(web.outcome, 'wrong-password');
      assert.equal(web.passwordsAsked, asked);
      assert.equal(web.consoleAtMissingAnswer, -1);
      assert.equal(web.source.length, 0);
      assert.ok(web.console.toString('latin1').endsWith(`${prompt}Password Incorrect.  Program ending.`));
      assertSameConsole(web, native(docs.locked, answers));
    });
  }

  test('a run short of answers stops at the prompt that had none', () => {
    for (const answers of [[], ['first']]) {
      const web = convert(docs.locked, answers);
      assert.equal(web.outcome, 'no-answer');
      assert.equal(web.passwordsAsked, answers.length + 1);
      assert.equal(web.source.length, 0);
      const shown = web.console.subarray(0, web.consoleAtMissingAnswer).toString('latin1');
      assert.ok(shown.endsWith(`PASSWORD\n${prompt}`), shown);
      assert.equal(shown.split(prompt).length - 1, answers.length + 1);
    }
  });
});

test('no typed password is left in the module\'s memory or in the lines given, once a run is over', () => {
  // Each run's typed lines, in a letter case and spacing no other text of
  // the module holds; opened, wrong, or read at a prompt past the last.
  const cases = [
    { answers: ['fIrSt', 'sEcOnD'], outcome: 'converted' },
    { answers: ['fIrSt', 'wRoNgTwO'], outcome: 'wrong-password' },
    { answers: ['fIrSt'], outcome: 'no-answer' },
  ];
  for (const { answers, outcome } of cases) {
    const lines = answers.map((answer) => new TextEncoder().encode(answer));
    const web = runConversion(module, bytesReader(readFileSync(docs.locked)), lines);
    assert.equal(web.outcome, outcome);
    assert.ok(lines.every((line) => line.every((byte) => byte === 0)), 'a line given still holds its bytes');
    const memory = Buffer.from(module.HEAPU8.buffer, module.HEAPU8.byteOffset, module.HEAPU8.length);
    for (const answer of answers) assert.equal(memory.indexOf(answer, 0, 'latin1'), -1, `${answer} in the module's memory`);
  }
});

describe('files that are not Vantrel databases', () => {
  const cases = {
    'a database of another creator': () => readFileSync(docs.foreign),
    'an empty file': () => new Uint8Array(0),
    'a text file': () => readFileSync(join(root, 'README.md')),
  };
  for (const [why, bytes] of Object.entries(cases)) {
    test(`${why}: the tool's error line and reason, no source`, () => {
      const web = runConversion(module, bytesReader(bytes()), []);
      assert.equal(web.outcome, 'not-vantrel');
      assert.equal(Buffer.from(web.console).toString('latin1'), 'Error: file is not a valid Vantrel Database.\n');
      assert.equal(web.source.length, 0);
      const input = join(workDir, 'not-vantrel.pdb');
      writeFileSync(input, bytes());
      const tool = native(input);
      assert.equal(tool.error, `devantrel: ${input}: ${web.reason}\n`);
    });
  }

  // The reason of each kind of file, from the one table the command line
  // words its reasons by.
  const header = (type, creator) => {
    const bytes = new Uint8Array(78);
    bytes.set(new TextEncoder().encode('Name\0'), 0);
    bytes.set(new TextEncoder().encode(type + creator), 60);
    return bytes;
  };
  const reasons = [
    [[], 'The file is empty'],
    [[0x89, 0x50, 0x4e, 0x47, 13, 10, 26, 10, ...new Array(90).fill(1)], 'The file is a PNG picture, not a document'],
    [[0xff, 0xd8, 0xff, 0xe0], 'The file is a JPEG picture, not a document'],
    [[0x50, 0x4b, 0x03, 0x04, ...new Array(100).fill(0)], 'The file is a zip archive, not a document'],
    [[...new TextEncoder().encode('Short file')],
      'The file holds only 10 bytes: too short to be a Palm database, whose header alone takes 78 bytes'],
    [[...header('Qtyp', 'Zqwk')],
      "The file is a Palm database made by another application: creator 'Zqwk', type 'Qtyp'; Vantrel documents have the creator 'Vqzr'"],
    [[...new TextEncoder().encode('# A heading\n'.repeat(10))], 'The file looks like text, not like a database'],
    [new Array(100).fill(1), 'The file is not a Palm database'],
  ];
  for (const [bytes, reason] of reasons) {
    test(`the reason: ${reason}`, () => {
      const web = runConversion(module, bytesReader(new Uint8Array(bytes)), []);
      assert.equal(web.outcome, 'not-vantrel');
      assert.equal(web.reason, reason);
    });
  }

  test('a Vantrel document, converted or locked, has no reason', () => {
    assert.equal(convert(docs.sample).reason, '');
    assert.equal(convert(docs.locked, ['wrong']).reason, '');
  });

  test('a document that cannot be read: unreadable, and nothing printed', () => {
    const read = bytesReader(readFileSync(docs.large));
    const failing = (offset, target) => (offset >= 1 << 20 ? -1 : read(offset, target));
    const web = runConversion(module, failing, []);
    assert.equal(web.outcome, 'unreadable');
    assert.equal(web.source.length, 0);
    assert.doesNotMatch(Buffer.from(web.console).toString('latin1'), /Error/);
  });
});

test('runs in one module are independent of each other', () => {
  const first = convert(docs.large);
  convert(docs.locked, ['wrong']);
  const again = convert(docs.large);
  assert.ok(again.source.equals(first.source));
});

test('a run that ends without a source keeps at most kSpareBuffers of its buffers', () => {
  // More than kSpareBuffers buffers of source before the lock the run stops at.
  const path = lockedAfter((kSpareBuffers + 6) * kChunkBytes);
  for (const answers of [[], ['wrong']]) {
    const spare = [];
    const web = runConversion(module, bytesReader(readFileSync(path)), answers, undefined, spare);
    assert.notEqual(web.outcome, 'converted');
    assert.equal(spare.length, kSpareBuffers, answers.join());
  }
});

test('the source is written into the spare buffers given, and a run without a source gives them back', () => {
  const tool = native(docs.large);
  const cases = [
    { path: docs.large, answers: [], converted: true },
    { path: docs.locked, answers: ['wrong'], converted: false },
  ];
  for (const { path, answers, converted } of cases) {
    const spare = Array.from({ length: 3 }, () => new ArrayBuffer(kChunkBytes));
    const given = new Set(spare);
    // Bytes left in a spare buffer by an earlier source are written over.
    new Uint8Array(spare[2]).fill(0x5a);
    const web = runConversion(module, bytesReader(readFileSync(path)), answers, undefined, spare);
    if (converted) {
      assert.ok(concat(web.source).equals(tool.output));
      assert.ok(web.source.every((chunk) => chunk.buffer.byteLength === kChunkBytes));
      assert.ok(web.source.slice(0, -1).every((chunk) => chunk.length === kChunkBytes));
      assert.equal(web.source.filter((chunk) => given.has(chunk.buffer)).length, 3);
      assert.equal(spare.length, 0);
    } else {
      assert.equal(web.source.length, 0);
      assert.equal(spare.length, 3);
    }
  }
});

describe('the names sources are saved under, by the module with the browser\'s key', () => {
  const require = createRequire(import.meta.url);
  const { saveNames } = require(join(pageDir, 'convert.js'));
  // The shared table, every run as the page names its rows: the command
  // line's names, in UTF-8 bytes (the core's test and the shelf mode's read
  // the same table).
  for (const run of namesTable()) {
    test(`the table's run from line ${run[0].line}`, () => {
      assert.deepEqual(saveNames(module, run.map((c) => c.base)), run.map((c) => c.saved));
    });
  }
  const cases = [
    ['sample.pdb', 'sample.txt'],
    ['Birds.PDB', 'Birds.txt'],
    ['notes', 'notes.txt'],
    ['archive.pdb.pdb', 'archive.pdb.txt'],
    // A saved name never starts with a dot (hidden, or refused).
    ['.hidden.pdb', 'hidden.txt'],
    ['..  .x.pdb', 'x.txt'],
    ['.pdb', 'document.txt'],
    ['   ', 'document.txt'],
    ['a/b\\c:d*e?f"g<h>i|j~k.pdb', 'a_b_c_d_e_f_g_h_i_j_k.txt'],
    ['report\u202Etxt.exe\u0007.pdb', 'report_txt.exe_.txt'],
    ['café.pdb', 'café.txt'],
    ['CON.pdb', 'CON_.txt'],
  ];
  test('one name at a time', () => {
    for (const [given, expected] of cases) assert.equal(saveNames(module, [given])[0], expected, given);
  });
  test('a long name is cut to 240 UTF-8 bytes, between characters, its suffix included', () => {
    const [name] = saveNames(module, [`${'ü'.repeat(200)}.pdb`], ' (UTF-8).txt');
    assert.ok(new TextEncoder().encode(name).length <= 240);
    assert.match(name, /^ü+ \(UTF-8\)\.txt$/);
  });
  test('Save all names as a document shelf gives them', () => {
    assert.deepEqual(saveNames(module, ['doc.pdb', 'Doc.pdb', '.hidden.pdb', 'hidden.PDB']),
      ['doc.txt', 'Doc (2).txt', 'hidden.txt', 'hidden (2).txt']);
    assert.deepEqual(saveNames(module, ['x.pdb', 'X.pdb'], ' (UTF-8).txt'), ['x (UTF-8).txt', 'X (UTF-8) (2).txt']);
  });
  test('names from one call only are kept apart; each call is a run of its own', () => {
    assert.deepEqual(saveNames(module, ['a.pdb']), ['a.txt']);
    assert.deepEqual(saveNames(module, ['A.pdb']), ['A.txt']);
  });
});
