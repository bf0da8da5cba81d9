// The page in a real browser (Debian's chromium through playwright-core),
// served on 127.0.0.1 by the test itself: picked and dropped documents, the
// list with its summary, the rows opened on demand, Save, Save UTF-8, Save
// all, the password dialog with its retries, the hints, the layout and
// axe-core's checks. Saved bytes are compared with examples/sample.txt and
// with what the native build writes.
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { basename, join } from 'node:path';
import { after, before, test } from 'node:test';
import { pathToFileURL } from 'node:url';

import { launchBrowser, serve } from './server.mjs';
import { documents, exactSourceDocument, native, pageDir, root, shelf, workDir } from './support.mjs';
import { namesTable } from './names-table.mjs';

const require = createRequire(import.meta.url);
const { unzipSync } = require('fflate');
const axeSource = readFileSync(require.resolve('axe-core/axe.min.js'), 'utf8');

const sampleText = readFileSync(join(root, 'examples/sample.txt'));
let docs;
let server;
let url;
let browser;
let context;
let page;
const requests = [];

before(async () => {
  docs = documents();
  ({ server, url } = await serve(pageDir));
  browser = await launchBrowser();
  context = await browser.newContext({ acceptDownloads: true });
  context.on('request', (request) => requests.push(request.url()));
  mkdirSync(workDir, { recursive: true });
});

after(async () => {
  await browser?.close();
  server?.close();
});

async function openPage(viewport = { width: 1100, height: 900 }, address = url) {
  await page?.close();
  page = await context.newPage();
  await page.setViewportSize(viewport);
  const errors = [];
  page.on('pageerror', (error) => errors.push(error));
  // The page's state object, to look into (devantrelPage); and the worker's
  // answers held back while window.holdRuns is set, so that a test sees a
  // document converting for as long as it needs (releaseRuns() lets them go).
  await page.addInitScript(() => {
    window.devantrelTestHooks = true;
    window.holdRuns = false;
    const held = [];
    window.releaseRuns = () => {
      window.holdRuns = false;
      for (const deliver of held.splice(0)) deliver();
    };
    const Real = window.Worker;
    window.Worker = class extends Real {
      addEventListener(type, listener, ...rest) {
        if (type !== 'message') return super.addEventListener(type, listener, ...rest);
        return super.addEventListener(type, (event) => {
          if (window.holdRuns && event.data?.type !== 'progress') held.push(() => listener(event));
          else listener(event);
        }, ...rest);
      }
    };
  });
  await page.goto(address);
  await page.locator('#not-loaded').waitFor({ state: 'hidden' });
  return errors;
}

// The rows of the list, in the order the documents were given.
const views = () => page.locator('li.document');
const row = (name) => page.locator('li.document', { has: page.locator('.name', { hasText: name }) });

// Waits until the document's run has ended; returns how it ended.
async function finished(view) {
  const element = await view.elementHandle({ timeout: 10_000 });
  await page.waitForFunction((e) => !['waiting', 'converting', 'asking'].includes(e.dataset.state),
    element, { timeout: 120_000, polling: 50 });
  return view.getAttribute('data-state');
}

async function download(click, expectedName) {
  const [started] = await Promise.all([page.waitForEvent('download'), click()]);
  if (expectedName !== undefined) assert.equal(started.suggestedFilename(), expectedName);
  return readFileSync(await started.path());
}

// Saves from the opened row's own Save button.
async function saved(view, expectedName) {
  await open(view);
  return download(() => view.locator('.result').getByRole('button', { name: 'Save', exact: true }).click(),
    expectedName);
}

// Opens the row, and waits for its pane when it has a source.
async function open(view) {
  const toggle = view.locator('.toggle');
  if ((await toggle.getAttribute('aria-expanded')) !== 'true') await toggle.click();
  if ((await view.getAttribute('data-state')) === 'converted') {
    await view.locator('pre.source[data-filled]').waitFor();
  }
}

// axe-core's findings on the page as it is, as "rule: target" lines.
async function axe() {
  const violations = await page.evaluate(async (source) => {
    if (!window.axe) (0, eval)(source);
    const result = await window.axe.run(document);
    return result.violations.map((v) => `${v.id}: ${v.nodes.map((n) => n.target.join(' ')).join(', ')}`);
  }, axeSource);
  return violations;
}

const decode1252 = (bytes) =>
  page.evaluate((list) => new TextDecoder('windows-1252').decode(new Uint8Array(list)), [...bytes]);

test('the sample document: its row, its pane on demand, console lines, Save and Save UTF-8', async () => {
  const errors = await openPage();
  // The main button is the first stop of the keyboard.
  await page.keyboard.press('Tab');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'files');
  await page.setInputFiles('#files', docs.sample);
  const view = views().first();
  assert.equal(await finished(view), 'converted');
  assert.equal(await view.locator('.name').textContent(), 'sample.pdb');
  assert.match(await view.locator('.state').textContent(), /^Converted: 1\.\d KiB$/);
  assert.equal(await view.locator('.size').textContent(), '2.1 KiB');
  // The pane is filled when the row is opened, and emptied when it closes.
  assert.equal(await view.locator('pre.source').textContent(), '');
  await open(view);
  assert.equal(await view.locator('pre.source').textContent(), sampleText.toString('latin1'));
  // The whole source is in the pane: no note says it is cut.
  assert.equal(await view.locator('.cut').isHidden(), true);
  assert.match(await view.locator('.console-text').textContent(),
    /^Found database 'Birds of the Marsh', 12 records\n/);
  assert.ok((await saved(view, 'sample.txt')).equals(sampleText));
  assert.match(await view.locator('.note').textContent(), /^Download started: sample\.txt\.$/);
  const utf8 = await download(() => view.getByRole('button', { name: 'Save UTF-8' }).click(),
    'sample (UTF-8).txt');
  assert.equal(utf8.toString('utf8'), await decode1252(sampleText));
  assert.equal(await view.locator('.problem').isHidden(), true);
  await view.locator('.toggle').click();
  assert.equal(await view.locator('pre.source').textContent(), '');
  assert.equal(await page.locator('#summary').textContent(), '1 document: 1 converted.');
  assert.equal(await page.locator('#batch-status').textContent(), 'Batch finished: 1 converted.');
  // Clear all asks first; kept, the list stays as it was.
  await page.getByRole('button', { name: 'Clear all' }).click();
  const clear = page.locator('#clear-dialog');
  assert.equal(await clear.locator('#clear-about').textContent(),
    'The document and its folio source go from the page; files already saved stay.');
  assert.deepEqual(await axe(), []);
  await clear.getByRole('button', { name: 'Keep them' }).click();
  assert.equal(await views().count(), 1);
  assert.equal(await page.evaluate(() => document.activeElement.id), 'clear-all');
  await page.getByRole('button', { name: 'Clear all' }).click();
  await clear.getByRole('button', { name: 'Clear all' }).click();
  await page.locator('#batch-status', { hasText: 'The list is cleared.' }).waitFor({ state: 'attached' });
  assert.equal(await views().count(), 0);
  assert.deepEqual(errors, []);
});

test('a locked document waits for Unlock; a wrong password tried again, a cancel, then unlocked', async () => {
  await openPage();
  const dialog = page.getByRole('dialog');
  const field = page.getByLabel('Password to unlock this document');
  const about = page.locator('#password-about');

  await page.setInputFiles('#files', docs.locked);
  const view = views().nth(0);
  // Nothing is asked until the user chooses Unlock.
  assert.equal(await finished(view), 'locked');
  assert.equal(await dialog.isVisible(), false);
  assert.equal(await view.locator('.state').textContent(), 'Needs a password');
  assert.equal(await page.locator('#summary').textContent(), '1 document: 1 needs a password.');
  assert.equal(await page.locator('#batch-status').textContent(), 'Batch finished: 1 needs a password.');
  await view.getByRole('button', { name: 'Unlock: locked.pdb' }).click();
  await field.waitFor();
  assert.equal(await field.getAttribute('type'), 'password');
  assert.equal(await about.textContent(), 'The document “locked.pdb” is locked. Type its password.');
  // The dialog open, in light and in dark.
  assert.deepEqual(await axe(), []);
  await page.emulateMedia({ colorScheme: 'dark' });
  assert.deepEqual(await axe(), []);
  await page.screenshot({ path: join(workDir, 'page-password-dark.png') });
  await page.emulateMedia({ colorScheme: 'light' });
  await field.fill('sparrow');
  await page.screenshot({ path: join(workDir, 'page-password.png') });
  await field.press('Enter');
  assert.equal(await finished(view), 'wrong-password');
  // Focus waits on the way to try again.
  const again = view.getByRole('button', { name: 'Try again: locked.pdb' });
  assert.equal(await again.evaluate((button) => button === document.activeElement), true);
  await open(view);
  assert.equal(await view.locator('.error-line').textContent(), 'Password Incorrect.');
  assert.equal(await view.locator('.result').isHidden(), true);
  // The wrong answer is not kept; there was none before it.
  assert.deepEqual(await page.evaluate(() => window.devantrelPage.entries.map((entry) => entry.answers.length)), [0]);

  await again.click();
  await field.waitFor();
  assert.equal(await field.inputValue(), '');
  await field.fill(docs.lockedAnswers[0]);
  await dialog.getByRole('button', { name: 'Unlock' }).click();
  // The first lock opened; the second asks at once, being unlocked, and is
  // cancelled.
  await page.waitForFunction(() => document.getElementById('password-about').textContent.includes('number 2'));
  assert.equal(await about.textContent(),
    'The document “locked.pdb” has another lock. Type password number 2.');
  await page.keyboard.press('Escape');
  assert.equal(await finished(view), 'locked');
  const unlock = view.getByRole('button', { name: 'Unlock: locked.pdb' });
  assert.equal(await unlock.evaluate((button) => button === document.activeElement), true);
  assert.match(await view.locator('.console-text').textContent(), /Enter Password to unlock this doc: $/);

  // Unlock asks for the second password only: the first is kept.
  await unlock.click();
  await field.waitFor();
  assert.match(await about.textContent(), /number 2/);
  await field.fill(docs.lockedAnswers[1]);
  await field.press('Enter');
  assert.equal(await finished(view), 'converted');
  // No password is left in the page once the conversion is over.
  assert.equal(await field.inputValue(), '');
  assert.deepEqual(await page.evaluate(() => window.devantrelPage.entries.map((entry) => entry.answers.length)), [0]);
  const tool = native(docs.locked, docs.lockedAnswers);
  assert.ok((await saved(view, 'locked.txt')).equals(tool.output));
});

test('every answer the command line takes, the page takes: the empty line opens the empty lock', async () => {
  await openPage();
  const field = page.getByLabel('Password to unlock this document');
  await page.setInputFiles('#files', docs.emptyLock);
  const view = views().first();
  assert.equal(await finished(view), 'locked');
  await view.getByRole('button', { name: 'Unlock: empty-lock.pdb' }).click();
  await field.waitFor();
  await field.press('Enter');
  assert.equal(await finished(view), 'converted');
  const tool = native(docs.emptyLock, ['']);
  assert.equal(tool.status, 0);
  assert.ok((await saved(view, 'empty-lock.txt')).equals(tool.output));
});

test('Unlock all asks every row that needs a password, says a wrong answer in the dialog, and stays for those', async () => {
  await openPage();
  const field = page.getByLabel('Password to unlock this document');
  const about = page.locator('#password-about');
  const said = page.locator('#password-said');
  const status = page.locator('#batch-status');
  const [first, second] = docs.lockedAnswers;
  const names = ['a.pdb', 'b.pdb', 'c.pdb'];
  await page.setInputFiles('#files',
    names.map((name) => ({ name, mimeType: 'application/octet-stream', buffer: readFileSync(docs.locked) })));
  await page.waitForFunction(() => document.getElementById('batch-status').textContent.startsWith('Batch finished'));
  const answer = async (text) => {
    await field.fill(text);
    await field.press('Enter');
  };
  // The question asked next, and the line said before it.
  const next = async () => {
    assert.equal(await question(), true, 'a question');
    return [await about.textContent(), (await said.isVisible()) ? await said.textContent() : ''];
  };
  await page.getByRole('button', { name: 'Unlock all…' }).click();
  assert.deepEqual(await next(), ['Document 1 of 3: “a.pdb” is locked. Type its password.', '']);
  await answer('sparrow');
  // The wrong answer is said at once, before the next document's question.
  assert.deepEqual(await next(),
    ['Document 2 of 3: “b.pdb” is locked. Type its password.', 'The password for “a.pdb” was wrong.']);
  assert.equal(await status.textContent(), 'The password for “a.pdb” was wrong.');
  assert.deepEqual(await axe(), []);
  await page.emulateMedia({ colorScheme: 'dark' });
  assert.deepEqual(await axe(), []);
  await page.screenshot({ path: join(workDir, 'page-unlock-all-dark.png') });
  await page.emulateMedia({ colorScheme: 'light' });
  // One document's locks are asked together.
  await answer(first);
  assert.deepEqual(await next(), ['Document 2 of 3: “b.pdb” has another lock. Type password number 2.', '']);
  await answer(second);
  assert.deepEqual(await next(), ['Document 3 of 3: “c.pdb” is locked. Type its password.', '']);
  assert.match(await status.textContent(), /^“b\.pdb”: Converted: /);
  await answer(first);
  assert.deepEqual(await next(), ['Document 3 of 3: “c.pdb” has another lock. Type password number 2.', '']);
  await answer('finch');
  assert.equal(await question(), false);
  assert.equal(await status.textContent(),
    'Password number 2 for “c.pdb” was wrong. Batch finished: 1 converted, 2 wrong passwords.');
  // "(number N)" only from a document's second lock on.
  assert.equal(await row('a.pdb').locator('.state').textContent(), 'Wrong password');
  assert.equal(await row('c.pdb').locator('.state').textContent(), 'Wrong password (number 2)');

  // The right first password is kept: Try again asks for number 2 only.
  await row('c.pdb').getByRole('button', { name: 'Try again: c.pdb' }).click();
  assert.equal(await question(), true);
  assert.equal(await about.textContent(), 'The document “c.pdb” has another lock. Type password number 2.');
  await answer(second);
  assert.equal(await finished(row('c.pdb')), 'converted');
  // The batch's action stays while a row had a wrong password.
  await page.getByRole('button', { name: 'Try again for all' }).click();
  assert.deepEqual(await next(), ['Document 1 of 1: “a.pdb” is locked. Type its password.', '']);
  await answer(first);
  assert.deepEqual(await next(), ['Document 1 of 1: “a.pdb” has another lock. Type password number 2.', '']);
  await answer(second);
  assert.equal(await question(), false);
  assert.equal(await page.locator('#summary').textContent(), '3 documents: 3 converted.');
  assert.equal(await page.locator('#unlock-all').isHidden(), true);
  assert.deepEqual(await page.evaluate(() => window.devantrelPage.entries.map((entry) => entry.answers.length)), [0, 0, 0]);
  const tool = native(docs.locked, docs.lockedAnswers);
  for (const name of names) assert.ok((await saved(row(name), name.replace('.pdb', '.txt'))).equals(tool.output), name);
});

// Whether leaving the page now would ask first.
const asksOnLeaving = () => page.evaluate(() => {
  const event = new Event('beforeunload', { cancelable: true });
  window.dispatchEvent(event);
  return event.defaultPrevented;
});

test('what is saved: a zip that no longer holds every converted source says so; leaving asks while runs are to come', async () => {
  await openPage();
  const paths = shelf(3);
  const note = page.locator('#save-all-note');
  const saveAll = async (count) => {
    const zip = unzipSync(await download(() => page.getByRole('button', { name: 'Save all as zip' }).click(),
      'folio-sources.zip'));
    await note.filter({ hasText: `Download started: folio-sources.zip, ${count} sources.` }).waitFor();
    return zip;
  };
  await page.evaluate(() => { window.showSaveFilePicker = undefined; });
  await page.setInputFiles('#files', [paths[0], paths[1], docs.locked]);
  await page.waitForFunction(() => document.getElementById('batch-status').textContent.startsWith('Batch finished'));
  assert.equal(await asksOnLeaving(), true);
  const offered = () => page.locator('#save-all').evaluate((e) => e.classList.contains('primary'));
  assert.equal(await offered(), true);
  assert.deepEqual(Object.keys(await saveAll(2)), ['shelf-01.txt', 'shelf-02.txt']);
  // Every converted source is in a zip whose download started.
  assert.equal(await asksOnLeaving(), false);
  assert.equal(await offered(), false);

  // A run to come asks, though every source is saved.
  await page.evaluate(() => { window.holdRuns = true; });
  await page.setInputFiles('#files', paths[2]);
  await page.waitForFunction(() => document.querySelector('li.document:nth-child(4)')?.dataset.state === 'converting');
  assert.equal(await asksOnLeaving(), true);
  await page.evaluate(() => window.releaseRuns());
  assert.equal(await finished(views().nth(3)), 'converted');
  assert.equal(await note.textContent(), 'The zip saved holds 2 of the 3 now converted: Save all again.');
  assert.equal(await asksOnLeaving(), true);
  assert.equal(await offered(), true);

  // Unlocked after the save, the document is not in the zip.
  await views().nth(2).getByRole('button', { name: 'Unlock: locked.pdb' }).click();
  for (const line of docs.lockedAnswers) {
    assert.equal(await question(), true);
    await page.getByLabel('Password to unlock this document').fill(line);
    await page.getByLabel('Password to unlock this document').press('Enter');
  }
  assert.equal(await finished(views().nth(2)), 'converted');
  assert.equal(await note.textContent(), 'The zip saved holds 2 of the 4 now converted: Save all again.');
  const zip = await saveAll(4);
  const expected = [native(paths[0]), native(paths[1]), native(docs.locked, docs.lockedAnswers), native(paths[2])];
  assert.deepEqual(Object.keys(zip), ['shelf-01.txt', 'shelf-02.txt', 'locked.txt', 'shelf-03.txt']);
  for (const [i, name] of Object.keys(zip).entries()) assert.ok(Buffer.from(zip[name]).equals(expected[i].output), name);
  assert.equal(await asksOnLeaving(), false);
  await views().first().getByRole('button', { name: 'Remove: shelf-01.pdb' }).click();
  assert.equal(await note.textContent(),
    'The zip saved holds the 3 now converted, and 1 since removed from the list.');
  const asked = [];
  page.on('dialog', (dialog) => {
    asked.push(dialog.type());
    dialog.dismiss();
  });
  await page.close({ runBeforeUnload: true });
  await page.waitForEvent('close', { timeout: 5000 });
  assert.deepEqual(asked, []);
  page = null;
});

test('Enter on a closed row\'s Save saves, and leaves the focus on a Save of that row', async () => {
  await openPage();
  await page.setInputFiles('#files', docs.sample);
  const view = views().first();
  assert.equal(await finished(view), 'converted');
  await view.locator('.toggle').focus();
  await page.keyboard.press('Tab');
  assert.equal(await page.evaluate(() => document.activeElement.getAttribute('aria-label')), 'Save: sample.pdb');
  assert.ok((await download(() => page.keyboard.press('Enter'), 'sample.txt')).equals(sampleText));
  await view.locator('.note', { hasText: 'Download started' }).waitFor();
  assert.equal(await view.evaluate((e) => e.querySelector('.result .save') === document.activeElement), true);
});

test('two files of one name, size and time but other bytes are two rows; the same bytes again are one', async () => {
  await openPage();
  const sample = readFileSync(docs.sample);
  const other = Buffer.from(sample);
  other.write('Welkome', other.indexOf('Welcome'), 'latin1');
  const otherPath = join(workDir, 'sample-other.pdb');
  writeFileSync(otherPath, other);
  // Dropped with one time, as copies with their times kept have.
  const drop = async (list) => {
    const dataTransfer = await page.evaluateHandle((files) => {
      const transfer = new DataTransfer();
      for (const bytes of files) {
        transfer.items.add(new File([new Uint8Array(bytes)], 'x.pdb', { lastModified: 1_000_000_000_000 }));
      }
      return transfer;
    }, list.map((bytes) => [...bytes]));
    await page.dispatchEvent('main', 'drop', { dataTransfer });
  };
  await drop([sample, other]);
  await page.waitForFunction(() => document.getElementById('batch-status').textContent.startsWith('Batch finished'));
  assert.equal(await page.locator('#summary').textContent(), '2 documents: 2 converted.');
  // Under reduced motion the row given again does not flash.
  await page.emulateMedia({ reducedMotion: 'reduce' });
  await drop([other]);
  await page.locator('#save-all-note', { hasText: 'Already in the list, not added again: x.pdb.' }).waitFor();
  assert.equal(await views().count(), 2);
  assert.equal(await views().nth(1).evaluate((e) => e.classList.contains('duplicate') && getComputedStyle(e).animationName), 'none');
  await page.emulateMedia({ reducedMotion: 'no-preference' });
  await page.evaluate(() => { window.showSaveFilePicker = undefined; });
  const zip = unzipSync(await download(() => page.getByRole('button', { name: 'Save all as zip' }).click(),
    'folio-sources.zip'));
  assert.deepEqual(Object.keys(zip), ['x.txt', 'x (2).txt']);
  assert.ok(Buffer.from(zip['x.txt']).equals(sampleText));
  assert.ok(Buffer.from(zip['x (2).txt']).equals(native(otherPath).output));
  assert.ok(!Buffer.from(zip['x (2).txt']).equals(sampleText));
});

// Every row named as the command line's shelf mode names its outputs, in
// list order, by the core: each run of the shared table of awkward names is
// one list, each document of other bytes; the zip holds the table's names.
// A row that does not convert is named too: it numbers those after it.
test('the names sources are saved under: the shared table, every row in list order', async () => {
  const runs = namesTable();
  const paths = shelf(Math.max(...runs.map((run) => run.length)));
  const drop = async (files) => {
    const dataTransfer = await page.evaluateHandle((list) => {
      const transfer = new DataTransfer();
      for (const { name, bytes } of list) transfer.items.add(new File([new Uint8Array(bytes)], name));
      return transfer;
    }, files.map(({ name, path }) => ({ name, bytes: [...readFileSync(path)] })));
    await page.dispatchEvent('main', 'drop', { dataTransfer });
    await page.waitForFunction(() => document.getElementById('batch-status').textContent.startsWith('Batch finished'));
  };
  const zipNames = async () => {
    await page.evaluate(() => { window.showSaveFilePicker = undefined; });
    return Object.keys(unzipSync(await download(() => page.getByRole('button', { name: 'Save all as zip' }).click(),
      'folio-sources.zip')));
  };
  for (const run of runs) {
    await openPage();
    await drop(run.map(({ base }, i) => ({ name: base, path: paths[i] })));
    assert.equal(await page.locator('#summary').textContent(), `${run.length} documents: ${run.length} converted.`);
    assert.deepEqual(await zipNames(), run.map(({ saved }) => saved), `the run from line ${run[0].line}`);
    if (run === runs[0]) await saved(views().nth(1), run[1].saved);
  }
  await openPage();
  await drop([{ name: 'x.pdb', path: join(root, 'examples/sample.txt') }, { name: 'X.pdb', path: paths[0] }]);
  assert.deepEqual(await zipNames(), ['X (2).txt']);
  await saved(views().nth(1), 'X (2).txt');
});

// Files that are not Vantrel documents, with the hint each one gets.
const foreignFiles = () => [
  { name: 'other.pdb', buffer: readFileSync(docs.foreign),
    hint: /^The file is a Palm database made by another application: creator '[ -~]{4}', type '[ -~]{4}'; Vantrel documents have the creator 'Vqzr'\.$/ },
  { name: 'empty.pdb', buffer: Buffer.alloc(0), hint: /^The file is empty\.$/ },
  { name: 'short.pdb', buffer: Buffer.from('Short file'),
    hint: /^The file holds only 10 bytes: too short to be a Palm database, whose header alone takes 78 bytes\.$/ },
  { name: 'picture.pdb', buffer: Buffer.concat([Buffer.from('89504e470d0a1a0a', 'hex'), Buffer.alloc(120, 1)]),
    hint: /^The file is a PNG picture, not a document\.$/ },
  { name: 'archive.pdb', buffer: Buffer.concat([Buffer.from('504b0304', 'hex'), Buffer.alloc(120)]),
    hint: /^The file is a zip archive, not a document\.$/ },
  { name: 'README.pdb', buffer: readFileSync(join(root, 'README.md')), hint: /^The file looks like text.*\.$/ },
];

// Waits until the password dialog asks a question (true) or has closed with
// every run over (false).
async function question() {
  await page.waitForFunction(() => {
    const dialog = document.getElementById('password-dialog');
    if (dialog.open) return !document.getElementById('password').readOnly;
    return ![...document.querySelectorAll('li.document')].some((e) =>
      ['asking', 'waiting', 'converting'].includes(e.dataset.state));
  }, null, { timeout: 60_000 });
  return page.locator('#password-dialog').evaluate((e) => e.open);
}

// The zip Save all writes into a file the user picks, where the browser
// offers the picker: here a file of the origin's private file system stands
// in for the one picked. Resolves with the zip's bytes.
async function savedThroughPicker() {
  await page.evaluate(() => {
    window.showSaveFilePicker = async ({ suggestedName }) =>
      (await navigator.storage.getDirectory()).getFileHandle(suggestedName, { create: true });
  });
  await page.getByRole('button', { name: 'Save all as zip' }).click();
  await page.locator('#save-all-note', { hasText: /^Saved: folio-sources\.zip/ }).waitFor({ timeout: 60_000 });
  const bytes = await page.evaluate(async () => {
    const file = await (await (await navigator.storage.getDirectory()).getFileHandle('folio-sources.zip')).getFile();
    return [...new Uint8Array(await file.arrayBuffer())];
  });
  await page.evaluate(() => { window.showSaveFilePicker = undefined; });
  return Buffer.from(bytes);
}

test('a shelf of fifty with nine locked: no dialog unasked, one row each, keyboard, hints, Unlock all, Save all', async () => {
  const errors = await openPage({ width: 1280, height: 900 });
  const paths = shelf(35);
  // Documents whose sources would share a name on a file system that
  // ignores letter case and normalisation: the zip numbers them.
  const given = paths.map((path) => ({ name: basename(path), path }));
  given[30].name = 'Clash.pdb';
  given[31].name = 'clash.PDB';
  given[32].name = 'Caf\u00e9.pdb';
  given[33].name = 'cafe\u0301.pdb';
  given[34].name = '.hidden.pdb';
  const lockedNames = [1, 2, 3, 4, 5, 6, 7, 8].map((n) => `locked-${n}.pdb`);
  const payload = ({ name, buffer }) => ({ name, mimeType: 'application/octet-stream', buffer });
  const files = [
    ...given.slice(30).map(({ name, path }) => payload({ name, buffer: readFileSync(path) })),
    ...foreignFiles().map(payload),
    ...lockedNames.map((name) => payload({ name, buffer: readFileSync(docs.locked) })),
    payload({ name: 'empty-lock.pdb', buffer: readFileSync(docs.emptyLock) }),
  ];
  assert.equal(30 + files.length, 50);
  await page.evaluate(() => {
    window.dialogOpened = false;
    new MutationObserver(() => { window.dialogOpened ||= document.getElementById('password-dialog').open; })
      .observe(document.getElementById('password-dialog'), { attributes: true });
  });
  await page.setInputFiles('#files', paths.slice(0, 30));
  await page.setInputFiles('#files', files);
  await page.waitForFunction(() => document.getElementById('batch-status').textContent.startsWith('Batch finished'),
    null, { timeout: 120_000 });
  assert.equal(await views().count(), 50);
  const expected = '35 converted, 6 errors, 9 need a password';
  assert.equal(await page.locator('#summary').textContent(), `50 documents: ${expected}.`);
  assert.equal(await page.locator('#batch-status').textContent(), `Batch finished: ${expected}.`);
  assert.equal(await page.evaluate(() => window.dialogOpened), false);

  // The whole list is one stop of the Tab key (its current row's buttons);
  // the arrows move between rows.
  const stops = await page.evaluate(() =>
    [...document.querySelectorAll('#documents button, #documents pre')]
      .filter((e) => e.tabIndex >= 0 && e.checkVisibility()).length);
  assert.ok(stops <= 3, `${stops} stops`);
  await views().first().locator('.toggle').focus();
  await page.keyboard.press('ArrowDown');
  await page.keyboard.press('ArrowDown');
  assert.equal(await page.evaluate(() => document.activeElement.textContent), 'shelf-03.pdb');
  await page.keyboard.press('ArrowUp');
  assert.equal(await page.evaluate(() => document.activeElement.textContent), 'shelf-02.pdb');
  await page.keyboard.press('End');
  assert.equal(await page.evaluate(() => document.activeElement.textContent), 'empty-lock.pdb');
  await page.keyboard.press('ArrowUp');
  assert.equal(await page.evaluate(() => document.activeElement.textContent), 'locked-8.pdb');
  await page.keyboard.press('Home');
  assert.equal(await page.evaluate(() => document.activeElement.textContent), 'shelf-01.pdb');

  // The same file again is noticed, not added.
  await page.setInputFiles('#files', paths[0]);
  await page.locator('#save-all-note', { hasText: /^Already in the list, not added again: shelf-01\.pdb\.$/ }).waitFor();
  assert.equal(await views().count(), 50);

  for (const { name, hint } of foreignFiles()) {
    const view = row(name);
    assert.equal(await view.getAttribute('data-state'), 'error', name);
    await open(view);
    await view.locator('.hint').waitFor();
    assert.match(await view.locator('.hint').textContent(), hint, name);
    assert.equal(await view.locator('.error-line').textContent(), 'Error: file is not a valid Vantrel Database.');
    await view.locator('.toggle').click();
  }

  // The filter shows the problems only; the list's tab stop, which was on
  // the first row, follows to the first row shown.
  await views().first().locator('.toggle').focus();
  await page.locator('#show').selectOption('problems');
  assert.equal(await page.locator('li.document:visible').count(), 15);
  await page.locator('#clear-all').focus();
  await page.keyboard.press('Tab');
  assert.equal(await page.evaluate(() => document.activeElement.textContent), 'other.pdb');
  await page.screenshot({ path: join(workDir, 'page-problems.png'), fullPage: true });
  assert.deepEqual(await axe(), []);
  await page.locator('#show').selectOption('all');
  await open(row('shelf-02.pdb'));
  assert.deepEqual(await axe(), []);
  await row('shelf-02.pdb').locator('.toggle').click();
  await page.evaluate(() => window.scrollTo(0, 0));
  await page.screenshot({ path: join(workDir, 'page-batch.png') });
  await row('shelf-29.pdb').evaluate((e) => e.scrollIntoView());
  await page.screenshot({ path: join(workDir, 'page-batch-end.png') });

  // Unlock all asks the locked rows in turn, each for the lock it is at.
  const dialog = page.locator('#password-dialog');
  await page.getByRole('button', { name: 'Unlock all…' }).click();
  for (let asked = 0; ; ++asked) {
    if (!(await question())) break;
    assert.ok(asked < 30, 'the questions never end');
    const about = await page.locator('#password-about').textContent();
    assert.match(about, /^Document [1-9] of 9: /);
    const answer = about.includes('empty-lock') ? '' : docs.lockedAnswers[about.includes('number 2') ? 1 : 0];
    await page.getByLabel('Password to unlock this document').fill(answer);
    await page.getByLabel('Password to unlock this document').press('Enter');
  }
  await page.waitForFunction(() => document.getElementById('summary').textContent === '50 documents: 44 converted, 6 errors.');

  // Headless chromium's picker answers as a user who cancels it.
  await page.getByRole('button', { name: 'Save all as zip' }).click();
  await page.locator('#save-all-note', { hasText: 'Save all cancelled: nothing was saved.' }).waitFor();
  // Where the browser offers no picker, the zip is a download.
  await page.evaluate(() => { window.showSaveFilePicker = undefined; });
  const downloaded = await download(() => page.getByRole('button', { name: 'Save all as zip' }).click(),
    'folio-sources.zip');
  assert.match(await page.locator('#save-all-note').textContent(), /^Download started: folio-sources\.zip, 44 sources\.$/);
  const zip = unzipSync(downloaded);
  const names = Object.keys(zip);
  assert.equal(names.length, 44);
  assert.deepEqual(names.slice(30, 35),
    ['Clash.txt', 'clash (2).txt', 'Caf\u00e9.txt', 'cafe\u0301 (2).txt', 'hidden.txt']);
  const sources = [
    ...given.map(({ path }) => native(path).output),
    ...lockedNames.map(() => native(docs.locked, docs.lockedAnswers).output),
    native(docs.emptyLock, ['']).output,
  ];
  for (const [i, name] of names.entries()) assert.ok(Buffer.from(zip[name]).equals(sources[i]), name);
  // Written through the file picker, the zip holds the same.
  const picked = unzipSync(await savedThroughPicker());
  assert.deepEqual(Object.keys(picked), names);
  for (const name of names) assert.ok(Buffer.from(picked[name]).equals(Buffer.from(zip[name])), name);
  assert.deepEqual(errors, []);
});

test('bytes above 127: saved unchanged, shown as Windows-1252, Save UTF-8 and Copy decode them', async () => {
  await openPage();
  await page.setInputFiles('#files', docs.highBytes);
  const view = views().first();
  assert.equal(await finished(view), 'converted');
  const tool = native(docs.highBytes);
  assert.equal(await view.locator('.name').textContent(), basename(docs.highBytes));
  const expected = await decode1252(tool.output);
  await open(view);
  const pane = await view.locator('pre.source').textContent();
  assert.equal(pane, expected);
  for (const text of ["'Vögel am Weiher – Frühjahr'", 'Eintritt 3 €, © 1999', '„geflügelt“']) {
    assert.ok(pane.includes(text), text);
  }
  // The console shows the database name as Windows-1252 too.
  assert.match(await view.locator('.console-text').textContent(), /^Found database 'Vögel am Weiher – Frühjahr', /);
  const bytes = await saved(view, 'Vögel.txt');
  assert.ok(bytes.equals(tool.output));
  assert.ok(bytes.some((byte) => byte > 127));
  const utf8 = await download(() => view.getByRole('button', { name: 'Save UTF-8' }).click(),
    'Vögel (UTF-8).txt');
  assert.equal(utf8.toString('utf8'), expected);

  await context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: url });
  await view.getByRole('button', { name: 'Copy' }).click();
  await view.locator('.note', { hasText: 'Copied.' }).waitFor();
  assert.equal(await page.evaluate(() => navigator.clipboard.readText()), expected);
});

test('a large document: progress by records and bytes, a pane that shows its beginning and says so', async () => {
  await openPage();
  await page.evaluate(() => {
    window.progressLines = [];
    new MutationObserver(() => {
      const count = document.querySelector('.count')?.textContent ?? '';
      if (count !== '' && count !== window.progressLines.at(-1)) window.progressLines.push(count);
    }).observe(document.body, { subtree: true, childList: true, characterData: true });
  });
  await page.setInputFiles('#files', docs.large);
  const view = views().first();
  assert.equal(await finished(view), 'converted');
  const shown = await page.evaluate(() => window.progressLines);
  // From the first line on, the bytes read; the records once one has ended.
  // The seconds gone are shown from the first whole one on.
  assert.match(shown[0], /^[\d.]+ (bytes|KiB|MiB) of [\d.]+ MiB read$/);
  for (const line of shown) assert.match(line, /^(Record \d+ of \d+ · )?[\d.]+ (bytes|KiB|MiB) of [\d.]+ MiB read( · [1-9]\d* s)?$/);
  assert.match(shown.at(-1), /^Record (\d+) of \1 · ([\d.]+ MiB) of \2 read( · [1-9]\d* s)?$/);
  const tool = native(docs.large);
  assert.ok(tool.output.length > 1 << 20);
  await open(view);
  assert.equal(await view.locator('pre.source').textContent(), await decode1252(tool.output.subarray(0, 256 << 10)));
  assert.match(await view.locator('.cut').textContent(), /^The pane shows the first 256\.0 KiB of /);
  assert.ok((await saved(view, 'large.txt')).equals(tool.output));
});

test('a source of exactly the pane\'s 256 KiB is shown whole, with no note', async () => {
  await openPage();
  const path = exactSourceDocument(256 << 10);
  await page.setInputFiles('#files', path);
  const view = views().first();
  assert.equal(await finished(view), 'converted');
  await open(view);
  const tool = native(path);
  assert.equal(await view.locator('pre.source').textContent(), await decode1252(tool.output));
  assert.equal(await view.locator('.cut').isHidden(), true);
});

test('hostile and long names, dropped on a phone-wide page and a wide one, light and dark', async () => {
  const long = `${'Sehr langer Dokumentname '.repeat(9)}Ende`.slice(0, 240) + '.pdb';
  const hostile = 'report\u202Etxt.exe\u0007<b>x</b>/../a.pdb';
  const files = [
    { name: long, bytes: [...readFileSync(docs.sample)] },
    { name: hostile, bytes: [...readFileSync(docs.highBytes)] },
  ];
  for (const [width, scheme] of [[380, 'light'], [1280, 'dark'], [380, 'dark'], [1280, 'light']]) {
    await openPage({ width, height: 800 });
    await page.emulateMedia({ colorScheme: scheme });
    const dataTransfer = await page.evaluateHandle((list) => {
      const transfer = new DataTransfer();
      for (const { name, bytes } of list) transfer.items.add(new File([new Uint8Array(bytes)], name));
      return transfer;
    }, files);
    await page.dispatchEvent('main', 'dragenter', { dataTransfer });
    await page.dispatchEvent('main', 'drop', { dataTransfer });
    assert.deepEqual(await Promise.all([0, 1].map((i) => finished(views().nth(i)))), ['converted', 'converted']);
    for (const view of [views().nth(0), views().nth(1)]) await open(view);
    // The names are isolated and show no control character; nothing is markup.
    assert.equal(await views().nth(1).locator('bdi.name').textContent(), 'report\uFFFDtxt.exe\uFFFD<b>x</b>/../a.pdb');
    assert.equal(await page.locator('b').count(), 0);
    const saveLong = await saved(views().nth(0), `${long.slice(0, -4)}.txt`);
    assert.ok(saveLong.equals(sampleText));
    await saved(views().nth(1), 'report_txt.exe__b_x__b__.._a.txt');
    const sideways = await page.evaluate(() => document.documentElement.scrollWidth);
    assert.ok(sideways <= width, `${width} px, ${scheme}: the page is ${sideways} px wide`);
    // Dark mode has its own background.
    const back = await page.evaluate(() => getComputedStyle(document.documentElement).backgroundColor);
    assert.equal(back, scheme === 'dark' ? 'rgb(20, 21, 23)' : 'rgb(255, 255, 255)');
    await page.screenshot({ path: join(workDir, `page-${width}-${scheme}.png`), fullPage: true });
    assert.deepEqual(await axe(), [], `${width} px, ${scheme}`);
  }
});

test('a row\'s action never changes meaning under the pointer: a late Cancel starts no download', async () => {
  await openPage();
  const downloads = [];
  page.on('download', (started) => downloads.push(started));
  // The pointer rests on the row's Cancel while the document converts; the
  // click lands just after the row has become converted.
  await page.evaluate(() => {
    new MutationObserver((changes) => {
      for (const { target } of changes) {
        if (target.dataset?.state === 'converted' && !target.dataset.clicked) {
          target.dataset.clicked = 'late';
          target.querySelector('.action').click();
        }
      }
    }).observe(document.getElementById('documents'), { subtree: true, attributes: true, attributeFilter: ['data-state'] });
  });
  // The run's end is held back until the pointer rests on Cancel.
  await page.evaluate(() => { window.holdRuns = true; });
  await page.setInputFiles('#files', docs.large);
  const view = views().first();
  await page.waitForFunction(() => document.querySelector('li.document')?.dataset.state === 'converting');
  await view.locator('.action').hover();
  await page.waitForFunction(() => document.querySelector('li.document .action').matches(':hover'));
  assert.equal(await view.getAttribute('data-state'), 'converting');
  await page.evaluate(() => window.releaseRuns());
  assert.equal(await finished(view), 'converted');
  await page.waitForTimeout(300);
  assert.equal(await view.getAttribute('data-clicked'), 'late');
  assert.equal(downloads.length, 0);
  assert.equal(await view.locator('.details').isHidden(), true);
  // Once the guard is over, Save saves.
  await page.waitForTimeout(700);
  const bytes = await download(() => view.getByRole('button', { name: 'Save: large.pdb' }).click(), 'large.txt');
  assert.ok(bytes.equals(native(docs.large).output));
  // The opened row has one Save, beside Save UTF-8 and Copy.
  assert.equal(await view.getByRole('button', { name: /^Save(:|$)/ }).count(), 1);
});

test('failures said in plain words in the error colour, never as a download started', async () => {
  await openPage();
  await page.setInputFiles('#files', docs.sample);
  const view = views().first();
  assert.equal(await finished(view), 'converted');
  const errorColour = await page.evaluate(() => {
    const probe = document.createElement('span');
    probe.style.color = 'var(--error)';
    document.body.append(probe);
    const colour = getComputedStyle(probe).color;
    probe.remove();
    return colour;
  });
  await open(view);
  // A browser that cannot read the kept source back: nothing is handed
  // over, and the note says so.
  await page.evaluate(() => {
    window.realArrayBuffer = Blob.prototype.arrayBuffer;
    Blob.prototype.arrayBuffer = () => Promise.reject(new DOMException('refused', 'NotReadableError'));
  });
  const downloads = [];
  page.on('download', (started) => downloads.push(started));
  await view.locator('.result').getByRole('button', { name: 'Save', exact: true }).click();
  const rowNote = view.locator('.note');
  await rowNote.filter({ hasText: /^Not saved: / }).waitFor();
  assert.equal(await rowNote.evaluate((e) => getComputedStyle(e).color), errorColour);
  await page.evaluate(() => { window.showSaveFilePicker = undefined; });
  await page.getByRole('button', { name: 'Save all as zip' }).click();
  const allNote = page.locator('#save-all-note');
  await allNote.filter({ hasText: /could not be made/ }).waitFor();
  assert.match(await allNote.textContent(), /^The zip of 1\.\d KiB could not be made: the browser could not read the source back \(it may have run out of room for it\)\. Save the sources one by one, with the Save of each row\.$/);
  assert.equal(await allNote.evaluate((e) => getComputedStyle(e).color), errorColour);
  assert.equal(downloads.length, 0);
  // Once the browser reads again, Save saves, and its note is not an error.
  await page.evaluate(() => { Blob.prototype.arrayBuffer = window.realArrayBuffer; });
  assert.ok((await saved(view, 'sample.txt')).equals(sampleText));
  assert.notEqual(await rowNote.evaluate((e) => getComputedStyle(e).color), errorColour);
});

test('unsaved sources: closing the page asks first; once saved, it does not', async () => {
  await openPage();
  await page.setInputFiles('#files', docs.sample);
  assert.equal(await finished(views().first()), 'converted');
  const asked = [];
  page.on('dialog', (dialog) => {
    asked.push(dialog.type());
    dialog.dismiss();
  });
  await page.close({ runBeforeUnload: true });
  await page.waitForTimeout(500);
  assert.deepEqual(asked, ['beforeunload']);
  assert.equal(page.isClosed(), false);
  await saved(views().first(), 'sample.txt');
  await page.close({ runBeforeUnload: true });
  await page.waitForEvent('close', { timeout: 5000 });
  assert.deepEqual(asked, ['beforeunload']);
  page = null;
});

test('on a phone: a compact header, a toolbar that stays in view in a quarter of the screen, touch targets of 44 px', async () => {
  await page?.close();
  const phone = await browser.newContext({ viewport: { width: 375, height: 667 }, hasTouch: true, isMobile: true });
  page = await phone.newPage();
  try {
    await page.goto(url);
    await page.locator('#not-loaded').waitFor({ state: 'hidden' });
    // A summary of every kind of ending, and every batch action shown.
    const file = (path, name = basename(path)) => ({ name, mimeType: 'application/octet-stream', buffer: readFileSync(path) });
    await page.setInputFiles('#files', [...shelf(12), docs.foreign, docs.locked].map((path) => file(path)));
    await page.setInputFiles('#files', [file(docs.locked, 'locked-1.pdb')]);
    await page.waitForFunction(() => document.getElementById('batch-status').textContent.startsWith('Batch finished'));
    await page.getByRole('button', { name: 'Unlock: locked-1.pdb' }).click();
    await page.getByLabel('Password to unlock this document').fill('wrong');
    await page.getByLabel('Password to unlock this document').press('Enter');
    await page.locator('#summary', { hasText: '1 wrong password' }).waitFor();
    const toolbar = page.locator('.toolbar');
    const top = await toolbar.boundingBox();
    assert.ok(top.y + top.height <= 334, `the toolbar ends at ${top.y + top.height} px of 667`);
    await page.evaluate(() => window.scrollTo(0, document.body.scrollHeight));
    const scrolled = await toolbar.boundingBox();
    assert.ok(scrolled.y >= 0 && scrolled.y < 2, `the toolbar is at ${scrolled.y} px`);
    assert.ok(scrolled.height <= 667 / 4, `the toolbar takes ${scrolled.height} px of 667`);
    // "Show" stays beside its choice.
    const [label, select] = await Promise.all(['label[for="show"]', '#show'].map((at) => page.locator(at).boundingBox()));
    assert.ok(Math.abs(label.y + label.height / 2 - (select.y + select.height / 2)) < 2, 'Show and its choice on one line');
    const small = await page.evaluate(() => [...document.querySelectorAll('button, .button, select')]
      .filter((e) => e.checkVisibility())
      .map((e) => [e.textContent.trim(), e.getBoundingClientRect()])
      .filter(([, box]) => box.height < 44 || box.width < 44)
      .map(([text, box]) => `${text}: ${box.width}x${box.height}`));
    assert.deepEqual(small, []);
    await page.screenshot({ path: join(workDir, 'page-phone.png') });
    assert.deepEqual(await axe(), []);
  } finally {
    await phone.close();
    page = null;
  }
});

test('opened from disk: the single-file page converts, the served one says what to do', async () => {
  const fromDisk = pathToFileURL(pageDir).href;
  const errors = await openPage(undefined, `${fromDisk}/devantrel.html`);
  await page.setInputFiles('#files', docs.sample);
  const view = views().first();
  assert.equal(await finished(view), 'converted');
  assert.ok((await saved(view, 'sample.txt')).equals(sampleText));
  assert.deepEqual(errors, []);

  await page.goto(`${fromDisk}/index.html`);
  const notLoaded = page.locator('#not-loaded');
  await notLoaded.waitFor({ state: 'visible' });
  assert.match(await notLoaded.textContent(), /devantrel\.html/);
  // Choosing a document there points at the message.
  await page.setInputFiles('#files', docs.sample);
  assert.equal(await notLoaded.evaluate((e) => e === document.activeElement), true);
  await page.screenshot({ path: join(workDir, 'page-from-disk.png') });
});

test('the page connects to nothing: its policy refuses every connection', async () => {
  await openPage();
  const policy = await page.locator('meta[http-equiv="Content-Security-Policy"]').getAttribute('content');
  assert.match(policy, /connect-src 'none'/);
  assert.match(policy, /default-src 'none'/);
  const reached = await page.evaluate(() => fetch('index.html').then(() => 'reached', () => 'refused'));
  assert.equal(reached, 'refused');
});

test('nothing is fetched from anywhere but the page itself', () => {
  const own = [url, pathToFileURL(pageDir).href, 'blob:'];
  assert.deepEqual(requests.filter((address) => !own.some((start) => address.startsWith(start))), []);
});
