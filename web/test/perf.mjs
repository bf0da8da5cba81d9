// Times a 60 MB text document converted in the page (chromium, served on
// 127.0.0.1) against the native build on the same machine, and against the
// page's own floor: the same page whose module converts nothing
// (web/test/floor.js), so that the file is read into the worker by the same
// road and a Save Blob of the source's length is made of the chunks handed
// over, as the native floor program (bench/floor.cpp) does for the command
// line. At a first visit (the page served as it is) and at a second one
// (served by its service worker, which isolates the page's origin).
// Rounds interleave every program, in turns; the figures are medians,
// the ratios medians of each round's own. Also prints the longest pause of
// the page's main thread and the browser's reading of the file alone.
// Printed, never checked. On two processors, the browser and the native
// runs with it: taskset -c 0,1 node web/test/perf.mjs.
//
//   node web/test/perf.mjs [--runs N] [--mb M]
//
// The native floor is timed too where it is built (bench/run.sh builds it
// in build/bench; DEVANTREL_NATIVE_FLOOR names another).
import { spawnSync } from 'node:child_process';
import { copyFileSync, existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { parseArgs } from 'node:util';

import { launchBrowser, serve } from './server.mjs';
import { nativeTool, pageDir, root, textDocument, workDir } from './support.mjs';

const { values } = parseArgs({
  options: { runs: { type: 'string', default: '7' }, mb: { type: 'string', default: '60' } },
});
const runs = Number(values.runs);
const input = textDocument(Number(values.mb) * 1e6);
const size = statSync(input).size;
const median = (list) => [...list].sort((a, b) => a - b)[Math.floor(list.length / 2)];
const quartiles = (list) => {
  const sorted = [...list].sort((a, b) => a - b);
  return [sorted[Math.floor((sorted.length - 1) / 4)], sorted[Math.ceil((sorted.length - 1) * 3 / 4)]];
};
const nativeFloor = process.env.DEVANTREL_NATIVE_FLOOR ?? join(root, 'build/bench/bench/devantrel_bench_floor');

// Runs `args` of a native program writing OUT in a fresh folder; resolves
// with its time and the size of what it wrote.
function timeProgram(program, args) {
  const folder = mkdtempSync(join(tmpdir(), 'devantrel-perf-'));
  try {
    const out = join(folder, 'out.txt');
    const start = process.hrtime.bigint();
    const run = spawnSync(program, args(out), { stdio: 'ignore' });
    const ms = Number(process.hrtime.bigint() - start) / 1e6;
    if (run.status !== 0) throw new Error(`${program} ended with ${run.status}`);
    return { ms, bytes: statSync(out).size };
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
}
const timeNative = () => timeProgram(nativeTool(), (out) => [input, out]).ms;

// The page's floor: a copy of the page whose module loader ends with
// floor.js, told the document's size and its source's.
const sourceSize = timeProgram(nativeTool(), (out) => [input, out]).bytes;
const timeNativeFloor = () => timeProgram(nativeFloor, (out) => [input, out, String(sourceSize)]).ms;
const floorDir = join(workDir, 'floor-page');
rmSync(floorDir, { recursive: true, force: true });
mkdirSync(floorDir, { recursive: true });
for (const name of readdirSync(pageDir)) copyFileSync(join(pageDir, name), join(floorDir, name));
writeFileSync(join(floorDir, 'devantrel.js'), readFileSync(join(pageDir, 'devantrel.js'), 'utf8') +
  `\nconst kFloorInputBytes = ${size};\nconst kFloorSourceBytes = ${sourceSize};\n` +
  readFileSync(new URL('floor.js', import.meta.url), 'utf8'));

const servers = [await serve(pageDir), await serve(floorDir)];
const browser = await launchBrowser();

// A page of `url` in a fresh context: at a first visit (no service worker)
// or at a second one (served by its service worker); whether it is
// isolated is checked.
async function openPage(url, secondVisit) {
  const context = await browser.newContext({ serviceWorkers: secondVisit ? 'allow' : 'block' });
  const page = await context.newPage();
  await page.goto(url);
  if (secondVisit) {
    await page.waitForFunction(() => navigator.serviceWorker.controller !== null, null, { timeout: 30_000 });
    await page.reload();
  }
  await page.locator('#not-loaded').waitFor({ state: 'hidden' });
  if ((await page.evaluate(() => crossOriginIsolated)) !== secondVisit) {
    throw new Error(`the page is ${secondVisit ? 'not ' : ''}isolated at a ${secondVisit ? 'second' : 'first'} visit`);
  }
  // The main thread's longest pause: a timer that should fire every 10 ms;
  // and the progress shown.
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
  return { page, runs: 0 };
}

// Drops the document on `view` and resolves with the page's time, from the
// run's start to the row's Save. The same file again is a duplicate: the
// row goes before each run (Remove keeps the worker, as a batch does;
// Clear all starts a fresh one).
async function timePage(view) {
  const { page } = view;
  if (view.runs++ > 0) await page.locator('li.document .remove').click();
  await page.setInputFiles('#files', input);
  const row = page.locator('li.document').first();
  const element = await row.elementHandle();
  await page.waitForFunction((e) => !['waiting', 'converting', 'asking'].includes(e.dataset.state),
    element, { timeout: 600_000, polling: 100 });
  if ((await row.getAttribute('data-state')) !== 'converted') throw new Error('the page did not convert it');
  return Number(await row.getAttribute('data-ms'));
}

try {
  const roads = ['first visit', 'second visit'];
  const programs = [{ name: 'native', time: timeNative }];
  if (existsSync(nativeFloor)) programs.push({ name: 'native floor', time: timeNativeFloor });
  const views = {};
  for (const [index, road] of roads.entries()) {
    for (const [kind, { url }] of [['page', servers[0]], ['page floor', servers[1]]]) {
      const view = await openPage(url, index === 1);
      views[`${kind}, ${road}`] = view;
      programs.push({ name: `${kind}, ${road}`, time: () => timePage(view) });
    }
  }
  const processors = await views['page, first visit'].page.evaluate(() => navigator.hardwareConcurrency);
  // The first run of each: the page's in a fresh worker.
  const first = {};
  for (const { name, time } of programs) first[name] = await time();
  // Each page's Save gives a source of the conversion's length.
  for (const [name, { page }] of Object.entries(views)) {
    const [saved] = await Promise.all([page.waitForEvent('download'), page.locator('li.document .action').click()]);
    const bytes = statSync(await saved.path()).size;
    if (bytes !== sourceSize) throw new Error(`${name}: Save gave ${bytes} bytes, not ${sourceSize}`);
  }
  // The rounds: every program once, the order turned by one each round.
  const times = Object.fromEntries(programs.map(({ name }) => [name, []]));
  for (let round = 0; round < runs; ++round) {
    for (let i = 0; i < programs.length; ++i) {
      const { name, time } = programs[(round + i) % programs.length];
      times[name].push(await time());
    }
  }
  const mb = size / 1e6;
  console.log(`document: ${input} (${mb.toFixed(1)} MB, its folio source ${(sourceSize / 1e6).toFixed(1)} MB), ` +
    `${runs} interleaved rounds, medians; on ${processors} processors`);
  for (const { name } of programs) {
    const ms = median(times[name]);
    console.log(`${`${name}:`.padEnd(26)} ${ms.toFixed(0).padStart(4)} ms (${(mb / (ms / 1000)).toFixed(0)} MB/s); ` +
      `the first run${name.startsWith('page') ? ', in a fresh worker,' : ''} ${first[name].toFixed(0)} ms`);
  }
  const ratio = (top, bottom) => {
    const each = times[top].map((ms, i) => ms / times[bottom][i]);
    const [low, high] = quartiles(each);
    return `${median(each).toFixed(2)} (${low.toFixed(2)}-${high.toFixed(2)})`;
  };
  for (const road of roads) {
    console.log(`${road}: page / page floor ${ratio(`page, ${road}`, `page floor, ${road}`)} (goal: at most 1.3); ` +
      `page / native ${ratio(`page, ${road}`, 'native')}; page floor / native ${ratio(`page floor, ${road}`, 'native')}` +
      (existsSync(nativeFloor) ? `; page floor / native floor ${ratio(`page floor, ${road}`, 'native floor')}` : ''));
  }
  console.log(`second visit / first visit: page ${ratio('page, second visit', 'page, first visit')}; ` +
    `page floor ${ratio('page floor, second visit', 'page floor, first visit')}`);
  for (const road of roads) {
    const { page } = views[`page, ${road}`];
    const pause = await page.evaluate(() => window.longestPause);
    const updates = await page.evaluate(() => window.progressUpdates);
    console.log(`${road}: longest pause of the page's main thread ${pause.toFixed(0)} ms; ` +
      `${(updates / (runs + 1)).toFixed(1)} progress updates shown per run`);
  }
  // The browser's own part: reading the file as the page's worker does at
  // a first visit (blocks of 16 MiB, in parallel), with nothing converted;
  // timed in the page's main thread, whose policy starts no worker of the
  // test's own.
  const { page } = views['page, first visit'];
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
  console.log(`the browser's reading of the file alone: ${readMs.toFixed(0)} ms`);
} finally {
  await browser.close();
  for (const { server } of servers) server.close();
}
