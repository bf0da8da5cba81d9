// Times a 60 MB text document converted in the page (chromium, served on
// 127.0.0.1) against the native build on the same machine, and prints the
// ratio, with the longest pause of the page's main thread during the runs,
// and how the page's time divides between reading the file and converting
// it. Printed, never checked.
//
//   node web/test/perf.mjs [--runs N] [--mb M]
import { spawnSync } from 'node:child_process';
import { mkdtempSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { parseArgs } from 'node:util';

import { launchBrowser, serve } from './server.mjs';
import { nativeTool, pageDir, textDocument } from './support.mjs';

const { values } = parseArgs({
  options: { runs: { type: 'string', default: '7' }, mb: { type: 'string', default: '60' } },
});
const runs = Number(values.runs);
const input = textDocument(Number(values.mb) * 1e6);
const size = statSync(input).size;
const median = (list) => [...list].sort((a, b) => a - b)[Math.floor(list.length / 2)];

function timeNative() {
  const folder = mkdtempSync(join(tmpdir(), 'devantrel-perf-'));
  try {
    const start = process.hrtime.bigint();
    const run = spawnSync(nativeTool(), [input, join(folder, 'out.txt')], { stdio: 'ignore' });
    const ms = Number(process.hrtime.bigint() - start) / 1e6;
    if (run.status !== 0) throw new Error(`the native build ended with ${run.status}`);
    return ms;
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
}

const { server, url } = await serve(pageDir);
const browser = await launchBrowser();
try {
  const page = await browser.newPage();
  await page.goto(url);
  // As at a second visit: served by the service worker, whose isolated
  // origin lets the page share the file's blocks with the worker as it
  // reads them.
  await page.waitForFunction(() => navigator.serviceWorker.controller !== null, null, { timeout: 30_000 });
  await page.reload();
  await page.locator('#not-loaded').waitFor({ state: 'hidden' });
  const isolated = await page.evaluate(() => crossOriginIsolated);
  // The main thread's longest pause: a timer that should fire every 10 ms.
  await page.evaluate(() => {
    window.progressUpdates = 0;
    new MutationObserver((changes) => {
      for (const change of changes) {
        if (change.target.textContent.startsWith('Record ')) ++window.progressUpdates;
      }
    }).observe(document.body, { subtree: true, childList: true, characterData: true });
    window.longestPause = 0;
    let last = performance.now();
    setInterval(() => {
      const now = performance.now();
      window.longestPause = Math.max(window.longestPause, now - last);
      last = now;
    }, 10);
  });
  const pageTimes = [];
  const nativeTimes = [];
  timeNative();  // warm-up: the page cache and the tool
  for (let i = 0; i < runs; ++i) {
    nativeTimes.push(timeNative());
    // The same file again is a duplicate: the row goes before each run
    // (Remove keeps the worker, as a batch does; Clear all starts a fresh one).
    if (i > 0) await page.locator('li.document .remove').click();
    await page.setInputFiles('#files', input);
    const view = page.locator('li.document').first();
    const element = await view.elementHandle();
    await page.waitForFunction((e) => !['waiting', 'converting', 'asking'].includes(e.dataset.state),
      element, { timeout: 600_000, polling: 100 });
    if ((await view.getAttribute('data-state')) !== 'converted') throw new Error('the page did not convert it');
    pageTimes.push(Number(await view.getAttribute('data-ms')));
  }
  const pause = await page.evaluate(() => window.longestPause);
  const updates = await page.evaluate(() => window.progressUpdates);
  const pageMs = median(pageTimes);
  const nativeMs = median(nativeTimes);
  const mb = size / 1e6;
  console.log(`document: ${input} (${mb.toFixed(1)} MB), ${runs} runs each, medians; ` +
    `the page ${isolated ? 'isolated (the file read while it converts)' : 'not isolated'}`);
  console.log(`native build: ${nativeMs.toFixed(0)} ms (${(mb / (nativeMs / 1000)).toFixed(0)} MB/s)`);
  console.log(`page:         ${pageMs.toFixed(0)} ms (${(mb / (pageMs / 1000)).toFixed(0)} MB/s); ` +
    `the first run, in a fresh worker, ${pageTimes[0].toFixed(0)} ms against ${nativeTimes[0].toFixed(0)} ms`);
  console.log(`ratio page/native: ${(pageMs / nativeMs).toFixed(2)} (goal: at most 1.6)`);
  // The browser's own part: reading the file as the page's worker does
  // (blocks of 16 MiB, in parallel), with nothing converted; timed in the
  // page's main thread, whose policy starts no worker of the test's own.
  await page.evaluate(() => {
    const probe = document.createElement('input');
    probe.type = 'file';
    probe.id = 'read-probe';
    probe.hidden = true;
    document.body.append(probe);
  });
  await page.setInputFiles('#read-probe', input);
  const readMs = median(await page.evaluate(async (count) => {
    const file = document.getElementById('read-probe').files[0];
    const times = [];
    for (let i = 0; i < count; ++i) {
      const start = performance.now();
      const reads = [];
      for (let at = 0; at < file.size; at += 16 << 20) reads.push(file.slice(at, at + (16 << 20)).arrayBuffer());
      await Promise.all(reads);
      times.push(performance.now() - start);
    }
    return times;
  }, runs));
  console.log(`of the page's time, reading the file into the worker alone: ${readMs.toFixed(0)} ms`);
  console.log(`longest pause of the page's main thread: ${pause.toFixed(0)} ms; ` +
    `${(updates / runs).toFixed(1)} progress updates shown per run`);
} finally {
  await browser.close();
  server.close();
}
