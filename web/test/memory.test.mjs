// Large documents in the page (chromium, served on 127.0.0.1): progress by
// bytes for a document of one 512 MB record, Cancel, Remove and Clear all,
// and the browser's memory before, after three such documents and after
// clearing them, printed. The memory must come back.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { createReadStream, mkdtempSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';

import { launchBrowser, launchProfile, serve } from './server.mjs';
import { browserMemory, nativeTool, oneRecordDocuments, pageDir } from './support.mjs';

const kBytes = 512 << 20;
let server;
let url;
let browser;
let page;
let big;

before(async () => {
  big = oneRecordDocuments(kBytes, ['huge-1.pdb', 'huge-2.pdb', 'huge-3.pdb', 'huge-4.pdb', 'huge-5.pdb']);
  ({ server, url } = await serve(pageDir));
  browser = await launchBrowser();
  page = await (await browser.newContext({ acceptDownloads: true })).newPage();
  await page.goto(url);
  await page.locator('#not-loaded').waitFor({ state: 'hidden' });
});

after(async () => {
  await browser?.close();
  server?.close();
});

const views = () => page.locator('li.document');

async function sha256(path) {
  const hash = createHash('sha256');
  for await (const chunk of createReadStream(path)) hash.update(chunk);
  return hash.digest('hex');
}

// The native build's output for `input`, as its SHA-256.
async function nativeHash(input) {
  const folder = mkdtempSync(join(tmpdir(), 'devantrel-web-'));
  try {
    const output = join(folder, 'out.txt');
    assert.equal(spawnSync(nativeTool(), [input, output], { stdio: 'ignore' }).status, 0);
    return await sha256(output);
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
}

async function settled(view, timeout = 300_000) {
  const element = await view.elementHandle({ timeout: 10_000 });
  await page.waitForFunction((e) => !['waiting', 'converting', 'asking'].includes(e.dataset.state),
    element, { timeout, polling: 100 });
  return view.getAttribute('data-state');
}

// The memory once the page's garbage is collected and the browser has let
// go of what it held for it: until two readings half a second apart differ
// by less than 8 MiB.
async function settledMemory(tab = page) {
  const session = await tab.context().newCDPSession(tab);
  let last = Infinity;
  let now = browserMemory();
  for (let i = 0; i < 30 && Math.abs(last - now) >= 8; ++i) {
    await session.send('HeapProfiler.collectGarbage');
    await tab.waitForTimeout(500);
    last = now;
    now = browserMemory();
  }
  await session.detach();
  return now;
}

test('three documents of one 512 MB record: progress by bytes, cancel, remove, clear, and memory back', async () => {
  const mib = (value) => `${value.toFixed(0)} MiB`;
  const before = await settledMemory();
  await page.evaluate(() => {
    window.byteLines = new Set();
    new MutationObserver(() => {
      for (const line of document.querySelectorAll('.count')) {
        if (/MiB of 512\.0 MiB read/.test(line.textContent)) window.byteLines.add(line.textContent);
      }
    }).observe(document.body, { subtree: true, childList: true, characterData: true });
  });
  await page.setInputFiles('#files', big.slice(0, 3));
  for (let i = 0; i < 3; ++i) assert.equal(await settled(views().nth(i)), 'converted');
  const lines = await page.evaluate(() => [...window.byteLines]);
  // A document of one record still shows its bytes read as it goes.
  assert.ok(lines.length >= 3, lines.join('\n'));
  const full = await browserMemory();
  const sourceSize = statSync(big[0]).size;

  // Read partly at once and partly block by block, the source is the
  // native build's, byte for byte.
  const first = views().nth(0);
  await first.locator('.toggle').click();
  const [download] = await Promise.all([
    page.waitForEvent('download'),
    first.locator('.result').getByRole('button', { name: 'Save', exact: true }).click(),
  ]);
  assert.equal(await sha256(await download.path()), await nativeHash(big[0]));
  await download.delete();
  await first.locator('.toggle').click();

  // A running conversion is cancelled; the next one runs.
  await page.setInputFiles('#files', big[3]);
  const fourth = views().nth(3);
  await page.waitForFunction((e) => /[1-9][\d.]* MiB of/.test(e.querySelector('.count').textContent),
    await fourth.elementHandle(), { polling: 20, timeout: 60_000 });
  await fourth.getByRole('button', { name: 'Cancel: huge-4.pdb' }).click();
  assert.equal(await settled(fourth), 'cancelled');
  assert.match(await page.locator('#summary').textContent(), /^4 documents: 3 converted, 1 cancelled\.$/);

  // One removed, then all cleared.
  await views().nth(0).getByRole('button', { name: 'Remove: huge-1.pdb' }).click();
  assert.equal(await views().count(), 3);
  assert.match(await page.locator('#summary').textContent(), /^3 documents: 2 converted, 1 cancelled\.$/);
  // Clear all asks first.
  await page.getByRole('button', { name: 'Clear all' }).click();
  await page.locator('#clear-dialog').getByRole('button', { name: 'Clear all' }).click();
  await page.locator('#batch-status', { hasText: 'The list is cleared.' }).waitFor({ state: 'attached' });
  assert.equal(await views().count(), 0);
  assert.equal(await page.locator('#batch').isHidden(), true);
  const cleared = await settledMemory();
  console.log(`browser memory (PSS of all its processes), documents of ${(sourceSize / 1e6).toFixed(0)} MB: ` +
    `before ${mib(before)}, after three converted ${mib(full)}, after clearing ${mib(cleared)}`);
  assert.ok(full - before > 256, `three documents held only ${mib(full - before)}`);
  assert.ok(cleared - before < (full - before) / 4,
    `after clearing ${mib(cleared - before)} of ${mib(full - before)} stayed`);

  // The page still converts after all that.
  await page.setInputFiles('#files', big[0]);
  assert.equal(await settled(views().nth(0)), 'converted');
});

test('Save all of two 300 MB sources holds no second copy: its peak within 64 MiB of the kept sources, and how soon Clear all gives it back (a figure, not a check)', async () => {
  const two = oneRecordDocuments(300_000_000, ['mem-1.pdb', 'mem-2.pdb']);
  const tab = await (await browser.newContext({ acceptDownloads: true })).newPage();
  try {
    await tab.goto(url);
    await tab.locator('#not-loaded').waitFor({ state: 'hidden' });
    const empty = await settledMemory(tab);
    await tab.setInputFiles('#files', two);
    await tab.waitForFunction(() => document.getElementById('summary').textContent === '2 documents: 2 converted.',
      null, { timeout: 600_000, polling: 500 });
    const kept = await settledMemory(tab);
    await tab.evaluate(() => { window.showSaveFilePicker = undefined; });
    let peak = 0;
    let sampling = true;
    const sampler = (async () => {
      while (sampling) {
        peak = Math.max(peak, browserMemory());
        await new Promise((resolve) => setTimeout(resolve, 25));
      }
    })();
    const [download] = await Promise.all([tab.waitForEvent('download', { timeout: 600_000 }),
      tab.getByRole('button', { name: 'Save all as zip' }).click()]);
    const path = await download.path();
    sampling = false;
    await sampler;
    const zipSize = statSync(path).size;
    assert.ok(zipSize > 600_000_000, `the zip holds ${zipSize} bytes`);
    await download.delete();
    // Cleared, the memory comes back without a collection forced.
    await tab.getByRole('button', { name: 'Clear all' }).click();
    await tab.locator('#clear-dialog').getByRole('button', { name: 'Clear all' }).click();
    const clearedAt = performance.now();
    let back = null;
    while (back === null && performance.now() - clearedAt < 120_000) {
      if (browserMemory() - empty < 64) back = (performance.now() - clearedAt) / 1000;
      else await tab.waitForTimeout(250);
    }
    const mib = (value) => `${value.toFixed(0)} MiB`;
    console.log(`Save all of two sources, a zip of ${mib(zipSize / 2 ** 20)}: ` +
      `empty ${mib(empty)}, sources kept ${mib(kept)}, Save all's peak ${mib(peak)} ` +
      `(${mib(peak - kept)} above); after Clear all within 64 MiB of empty in ${back?.toFixed(1) ?? 'over 120'} s`);
    assert.ok(peak - kept <= 64, `Save all's peak is ${mib(peak - kept)} above the kept sources`);
  } finally {
    await tab.context().close();
  }
});

// Five documents of one 512 MB record, converted in a page of `context`;
// Save all without the file picker. Resolves with the download, or null
// when none started.
async function saveAllOfFive(context) {
  const tab = await context.newPage();
  await tab.goto(url);
  await tab.locator('#not-loaded').waitFor({ state: 'hidden' });
  await tab.setInputFiles('#files', big);
  await tab.waitForFunction(() => document.getElementById('summary').textContent === '5 documents: 5 converted.',
    null, { timeout: 600_000, polling: 500 });
  await tab.evaluate(() => { window.showSaveFilePicker = undefined; });
  const started = [];
  tab.on('download', (download) => started.push(download));
  await tab.getByRole('button', { name: 'Save all as zip' }).click();
  const note = tab.locator('#save-all-note');
  await tab.waitForFunction(() => /^(Download started|Saved|The zip|Save all cancelled)/
    .test(document.getElementById('save-all-note').textContent), null, { timeout: 600_000, polling: 500 });
  await tab.waitForTimeout(1000);
  return { tab, note, download: started[0] ?? null };
}

test('Save all past 2 GiB: in a normal window one zip of five 537 MB sources; in a private one a refusal in plain words', async (t) => {
  if (spawnSync('python3', ['-c', 'pass']).status !== 0) {
    t.skip('python3 is missing: it reads the zip back');
    return;
  }
  const profile = mkdtempSync(join(tmpdir(), 'devantrel-profile-'));
  const normal = await launchProfile(profile);
  try {
    const { download, note } = await saveAllOfFive(normal);
    assert.ok(download !== null, await note.textContent());
    assert.match(await note.textContent(), /^Download started: folio-sources\.zip, 5 sources\.$/);
    const path = await download.path();
    assert.ok(statSync(path).size > 2 ** 31, `the zip holds ${statSync(path).size} bytes`);
    // Python's zipfile reads each entry, checks its CRC-32 and hashes it.
    const run = spawnSync('python3', ['-c', `
import hashlib, sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as z:
    for info in z.infolist():
        digest = hashlib.sha256()
        with z.open(info) as member:
            for block in iter(lambda: member.read(1 << 22), b''):
                digest.update(block)
        print(info.filename, digest.hexdigest())`, path], { encoding: 'utf8', maxBuffer: 1 << 20 });
    assert.equal(run.status, 0, run.stderr);
    const expected = await nativeHash(big[0]);
    assert.equal(run.stdout, [1, 2, 3, 4, 5].map((n) => `huge-${n}.txt ${expected}\n`).join(''));
    await download.delete();
  } finally {
    await normal.close();
    rmSync(profile, { recursive: true, force: true });
  }

  // A private window keeps its Blobs in memory, up to a limit of the
  // browser's: past it the page says so, and starts no download.
  const incognito = await browser.newContext({ acceptDownloads: true });
  try {
    const { download, note, tab } = await saveAllOfFive(incognito);
    if (download !== null) {
      t.diagnostic('this browser kept 2.7 GB of Blobs in a private window: the zip was made');
    } else {
      assert.match(await note.textContent(), /^The zip of 2\.68 GiB could not be made: the browser could not read the source back \(it may have run out of room for it\)\. Save the sources one by one, with the Save of each row\.$/);
      assert.equal(await note.evaluate((e) => e.classList.contains('failed')), true);
      // A source the browser cannot read back is not said to be saved.
      const last = tab.locator('li.document').nth(4);
      await last.locator('.toggle').click();
      await last.locator('.result').getByRole('button', { name: 'Save', exact: true }).click();
      await last.locator('.note', { hasText: /^(Not saved|Download started)/ }).waitFor();
      if ((await last.locator('.note').textContent()).startsWith('Download started')) {
        assert.ok(await tab.waitForEvent('download', { timeout: 10_000 }));
      }
    }
  } finally {
    await incognito.close();
  }
});
