// The page's pure parts under Node, from their modules (web/page/app/): the
// hints for files that are not documents, the table of a row's states, and the zip
// layout read back by an independent reader.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { describe, test } from 'node:test';

import { describe as describeCounts, kStates, kTransitions, transition } from '../page/app/states.mjs';
import { ZipLayout, crc32 } from '../page/app/zip.mjs';

const require = createRequire(import.meta.url);
const { unzipSync } = require('fflate');

describe('the table of a row\'s states', () => {
  // Each row: a state, an event, the state it leads to (null: refused).
  const cases = [
    ['waiting', 'start', 'converting'],
    ['waiting', 'cancel', 'cancelled'],
    ['waiting', 'converted', null],
    ['converting', 'converted', 'converted'],
    ['converting', 'no-answer', 'locked'],
    ['converting', 'wrong-password', 'wrong-password'],
    ['converting', 'not-vantrel', 'error'],
    ['converting', 'unreadable', 'error'],
    ['converting', 'unwritable', 'failed'],
    ['converting', 'failed', 'failed'],
    ['converting', 'cancel', 'cancelled'],
    ['converting', 'start', null],
    // A locked row asks for nothing until the user chooses Unlock.
    ['locked', 'start', null],
    ['locked', 'ask', 'asking'],
    ['wrong-password', 'ask', 'asking'],
    ['asking', 'answer', 'waiting'],
    ['asking', 'dismiss', 'locked'],
    ['asking', 'cancel', null],
    ['failed', 'retry', 'waiting'],
    ['cancelled', 'retry', 'waiting'],
    // A converted row's action keeps its meaning; a late Cancel does nothing.
    ['converted', 'save', 'converted'],
    ['converted', 'cancel', null],
    ['error', 'retry', null],
    ['no-such-state', 'start', null],
  ];
  for (const [state, event, expected] of cases) {
    test(`${state} + ${event} -> ${expected}`, () => assert.equal(transition(state, event), expected));
  }
  test('every action a state offers is an event its row takes, every state reached is known', () => {
    for (const [state, { action, event }] of Object.entries(kStates)) {
      if (action !== undefined) assert.notEqual(transition(state, event), null, state);
      for (const to of Object.values(kTransitions[state])) assert.ok(to in kStates, `${state} -> ${to}`);
    }
  });
  test('the summary counts the rows that need a password apart', () => {
    assert.equal(describeCounts({ converted: 40, error: 1, failed: 1, locked: 8, asking: 1, cancelled: 1 }),
      '40 converted, 2 errors, 9 need a password, 1 cancelled');
    assert.equal(describeCounts({ locked: 1, 'wrong-password': 2 }), '2 wrong passwords, 1 needs a password');
    assert.equal(describeCounts({}), '');
  });
});

describe('the zip layout, read back by fflate and by Python\'s zipfile', () => {
  // Makes a zip of `entries` ([name, bytes]) with the 64-bit extension from
  // `limit` on.
  function zipOf(entries, limit) {
    const layout = new ZipLayout({ limit });
    const parts = [];
    for (const [name, bytes] of entries) parts.push(layout.add(name, bytes.length)(crc32(bytes)), bytes);
    return Buffer.concat([...parts, ...layout.end()]);
  }
  const entries = [
    ['sample.txt', new TextEncoder().encode('WINDOW ln0001\r\n')],
    ['V\u00f6gel.txt', new Uint8Array([0x80, 0xe4, 0xff, 0])],
    ['empty.txt', new Uint8Array(0)],
    ['large.txt', new Uint8Array(300_000).map((_, i) => (i * 7) & 0xff)],
  ];
  test('crc32 of known texts, whole and in pieces', () => {
    const text = new TextEncoder().encode('123456789');
    assert.equal(crc32(text), 0xcbf43926);
    assert.equal(crc32(text.subarray(4), crc32(text.subarray(0, 4))), 0xcbf43926);
    assert.equal(crc32(new Uint8Array(0)), 0);
  });
  test('its times: the DOS month from 1 to 12, the day, the year from 1980, the time in two seconds', () => {
    const cases = [
      [new Date(2027, 0, 3, 18, 51, 52), [2027, 1, 3, 18, 51, 52]],
      [new Date(2026, 11, 31, 23, 59, 59), [2026, 12, 31, 23, 59, 58]],
      [new Date(1980, 5, 1, 0, 0, 0), [1980, 6, 1, 0, 0, 0]],
    ];
    for (const [now, expected] of cases) {
      const layout = new ZipLayout({ now });
      const local = new DataView(layout.add('a.txt', 0)(0).buffer);
      const central = new DataView(layout.end()[0].buffer);
      for (const [view, at] of [[local, 10], [central, 12]]) {
        const time = view.getUint16(at, true);
        const date = view.getUint16(at + 2, true);
        assert.deepEqual([(date >> 9) + 1980, (date >> 5) & 15, date & 31, time >> 11, (time >> 5) & 63, (time & 31) * 2],
          expected, String(now));
      }
    }
  });
  test('an entry of exactly 0xFFFFFFFF bytes takes the 64-bit extension; one byte less does not', () => {
    for (const size of [0xfffffffe, 0xffffffff]) {
      const layout = new ZipLayout();
      const local = new DataView(layout.add('big.txt', size)(0x1234).buffer);
      const central = new DataView(layout.end()[0].buffer);
      const wide = size === 0xffffffff;
      const name = 7;
      assert.equal(local.getUint32(22, true), size, 'the local size says 0xFFFFFFFF either way');
      assert.equal(local.getUint16(28, true), wide ? 20 : 0, `local extra, ${size}`);
      assert.equal(central.getUint16(30, true), wide ? 20 : 0, `central extra, ${size}`);
      if (wide) {
        assert.deepEqual([local.getUint16(30 + name, true), local.getUint16(32 + name, true)], [1, 16]);
        assert.equal(local.getBigUint64(34 + name, true), BigInt(size));
        assert.equal(local.getBigUint64(42 + name, true), BigInt(size));
        assert.deepEqual([central.getUint16(46 + name, true), central.getUint16(48 + name, true)], [1, 16]);
        assert.equal(central.getBigUint64(50 + name, true), BigInt(size));
      } else {
        assert.equal(local.getUint32(18, true), size);
        assert.equal(central.getUint32(24, true), size);
      }
    }
  });
  const python = spawnSync('python3', ['-c', 'pass']).status === 0;
  for (const [what, limit] of [['plain', undefined], ['with the 64-bit extension for every size and offset', 1]]) {
    test(what, (t) => {
      const zip = zipOf(entries, limit);
      const read = unzipSync(new Uint8Array(zip));
      assert.deepEqual(Object.keys(read), entries.map(([name]) => name));
      for (const [name, bytes] of entries) assert.deepEqual(read[name], bytes, name);
      if (!python) {
        t.skip('python3 is missing: the zip is checked by fflate only');
        return;
      }
      const folder = mkdtempSync(join(tmpdir(), 'devantrel-zip-'));
      try {
        writeFileSync(join(folder, 'test.zip'), zip);
        // testzip() reads every entry and checks its CRC-32.
        const run = spawnSync('python3', ['-c', `
import sys, zipfile
z = zipfile.ZipFile(sys.argv[1])
assert z.testzip() is None
print('\\n'.join(f'{i.filename} {i.file_size}' for i in z.infolist()))`, join(folder, 'test.zip')], { encoding: 'utf8' });
        assert.equal(run.status, 0, run.stderr);
        assert.equal(run.stdout.trim(), entries.map(([name, bytes]) => `${name} ${bytes.length}`).join('\n'));
      } finally {
        rmSync(folder, { recursive: true, force: true });
      }
    });
  }
});
