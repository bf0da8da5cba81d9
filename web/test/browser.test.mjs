// The page in a real browser (Debian's chromium through playwright-core),
// served on 127.0.0.1 by the test itself: picked and dropped documents,
// their panes, Save and the password dialog. The saved bytes are compared
// with examples/sample.txt and with what the native build writes.
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync } from 'node:fs';
import { basename, join } from 'node:path';
import { after, before, test } from 'node:test';
import { pathToFileURL } from 'node:url';

import { launchBrowser, serve } from './server.mjs';
import { documents, native, pageDir, root, workDir } from './support.mjs';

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
  await page.goto(address);
  await page.locator('#not-loaded').waitFor({ state: 'hidden' });
  return errors;
}

// The document views of the page, in the order the documents were given.
const views = () => page.locator('article.document');

// Waits until the document's run has ended; returns how it ended.
async function finished(view) {
  const element = await view.elementHandle({ timeout: 10_000 });
  await page.waitForFunction((e) => !['waiting', 'converting'].includes(e.dataset.state),
    element, { timeout: 120_000, polling: 50 });
  return view.getAttribute('data-state');
}

async function saved(view, expectedName) {
  const [download] = await Promise.all([
    page.waitForEvent('download'),
    view.getByRole('button', { name: 'Save' }).click(),
  ]);
  assert.equal(download.suggestedFilename(), expectedName);
  return readFileSync(await download.path());
}

test('the sample document: pane, console lines and saved bytes', async () => {
  const errors = await openPage();
  // The file button is the first stop of the keyboard.
  await page.keyboard.press('Tab');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'files');
  await page.setInputFiles('#files', docs.sample);
  const view = views().first();
  assert.equal(await finished(view), 'done');
  assert.equal(await view.locator('.name').textContent(), 'sample.pdb');
  assert.equal(await view.locator('pre.source').textContent(), sampleText.toString('latin1'));
  const consoleText = await view.locator('.console-text').textContent();
  assert.match(consoleText, /^Found database 'Birds of the Marsh', 12 records\n/);
  assert.ok((await saved(view, 'sample.txt')).equals(sampleText));
  assert.equal(await view.locator('.error').isHidden(), true);
  assert.deepEqual(errors, []);
});

test('a locked document: a wrong password, a cancel, then the right ones', async () => {
  await openPage();
  const dialog = page.getByRole('dialog');
  const field = page.getByLabel('Password to unlock this document');

  await page.setInputFiles('#files', docs.locked);
  await field.waitFor();
  assert.equal(await field.getAttribute('type'), 'password');
  await field.fill('sparrow');
  mkdirSync(workDir, { recursive: true });
  await page.screenshot({ path: join(workDir, 'page-password.png') });
  await field.press('Enter');
  const wrong = views().nth(0);
  assert.equal(await finished(wrong), 'wrong-password');
  assert.equal(await wrong.getByRole('alert').textContent(), 'Password Incorrect.');
  assert.equal(await wrong.locator('.result').isHidden(), true);

  await page.setInputFiles('#files', docs.locked);
  await field.waitFor();
  await page.keyboard.press('Escape');
  const cancelled = views().nth(1);
  assert.equal(await finished(cancelled), 'cancelled');
  assert.equal(await cancelled.locator('.result').isHidden(), true);
  assert.match(await cancelled.locator('.console-text').textContent(), /Enter Password to unlock this doc: $/);

  await page.setInputFiles('#files', docs.locked);
  for (const answer of docs.lockedAnswers) {
    await field.waitFor();
    assert.equal(await field.inputValue(), '');
    await field.fill(answer);
    await dialog.getByRole('button', { name: 'Unlock' }).click();
  }
  const unlocked = views().nth(2);
  assert.equal(await finished(unlocked), 'done');
  assert.equal(await field.inputValue(), '');
  const tool = native(docs.locked, docs.lockedAnswers);
  assert.ok((await saved(unlocked, 'locked.txt')).equals(tool.output));
});

test('several documents at once, one not a Vantrel database', async () => {
  const errors = await openPage();
  await page.setInputFiles('#files', [docs.sample, docs.foreign, docs.highBytes]);
  await views().nth(2).waitFor();
  assert.equal(await views().count(), 3);
  assert.deepEqual(
    await Promise.all([0, 1, 2].map((i) => finished(views().nth(i)))),
    ['done', 'error', 'done'],
  );
  const foreign = views().nth(1);
  assert.equal(await foreign.locator('.name').textContent(), 'foreign.pdb');
  assert.equal(await foreign.getByRole('alert').textContent(),
    'Error: file is not a valid Vantrel Database.');
  assert.equal(await foreign.locator('.result').isHidden(), true);
  assert.equal(await views().nth(0).locator('pre.source').textContent(), sampleText.toString('latin1'));
  mkdirSync(workDir, { recursive: true });
  await page.screenshot({ path: join(workDir, 'page.png'), fullPage: true });
  assert.deepEqual(errors, []);
});

test('bytes above 127: saved unchanged, shown as Windows-1252', async () => {
  await openPage();
  await page.setInputFiles('#files', docs.highBytes);
  const view = views().first();
  assert.equal(await finished(view), 'done');
  const tool = native(docs.highBytes);
  assert.equal(await view.locator('.name').textContent(), basename(docs.highBytes));
  // Node decodes this label as Latin-1; the browser's decoder is the reference.
  const expected = await page.evaluate(
    (bytes) => new TextDecoder('windows-1252').decode(new Uint8Array(bytes)), [...tool.output]);
  const pane = await view.locator('pre.source').textContent();
  assert.equal(pane, expected);
  for (const text of ["'Vögel am Weiher – Frühjahr'", 'Eintritt 3 €, © 1999', '„geflügelt“']) {
    assert.ok(pane.includes(text), text);
  }
  const bytes = await saved(view, 'Vögel.txt');
  assert.ok(bytes.equals(tool.output));
  assert.ok(bytes.some((byte) => byte > 127));

  await context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: url });
  await view.getByRole('button', { name: 'Copy' }).click();
  await view.locator('.note', { hasText: 'Copied.' }).waitFor();
  assert.equal(await page.evaluate(() => navigator.clipboard.readText()), expected);
});

test('a large document: its progress, a pane that shows its beginning and says so, Save gives all', async () => {
  await openPage();
  await page.evaluate(() => {
    window.progressLines = [];
    new MutationObserver(() => {
      const count = document.querySelector('.count')?.textContent ?? '';
      if (count.startsWith('Record ')) window.progressLines.push(count);
    }).observe(document.body, { subtree: true, childList: true, characterData: true });
  });
  await page.setInputFiles('#files', docs.large);
  const view = views().first();
  assert.equal(await finished(view), 'done');
  const shown = await page.evaluate(() => window.progressLines);
  assert.match(shown.at(-1), /^Record (\d+) of \1\.$/);
  const tool = native(docs.large);
  assert.ok(tool.output.length > 1 << 20);
  const beginning = await page.evaluate(
    (bytes) => new TextDecoder('windows-1252').decode(new Uint8Array(bytes)),
    [...tool.output.subarray(0, 256 << 10)]);
  assert.equal(await view.locator('pre.source').textContent(), beginning);
  assert.match(await view.locator('.cut').textContent(), /^The pane shows the first 256\.0 KiB of /);
  assert.ok((await saved(view, 'large.txt')).equals(tool.output));
});

test('dropped documents, on a phone-wide page', async () => {
  await openPage({ width: 380, height: 800 });
  const files = [docs.sample, docs.highBytes].map((path) => ({
    name: basename(path), bytes: [...readFileSync(path)],
  }));
  const dataTransfer = await page.evaluateHandle((list) => {
    const transfer = new DataTransfer();
    for (const { name, bytes } of list) transfer.items.add(new File([new Uint8Array(bytes)], name));
    return transfer;
  }, files);
  await page.dispatchEvent('main', 'dragenter', { dataTransfer });
  await page.dispatchEvent('main', 'drop', { dataTransfer });
  assert.deepEqual(await Promise.all([0, 1].map((i) => finished(views().nth(i)))), ['done', 'done']);
  assert.equal(await views().first().locator('pre.source').textContent(), sampleText.toString('latin1'));
  const width = await page.evaluate(() => document.documentElement.scrollWidth);
  assert.ok(width <= 380, `the page is ${width} px wide`);
  await page.screenshot({ path: join(workDir, 'page-phone.png'), fullPage: true });
});

test('opened from disk: the single-file page converts, the served one says what to do', async () => {
  const fromDisk = pathToFileURL(pageDir).href;
  const errors = await openPage(undefined, `${fromDisk}/devantrel.html`);
  await page.setInputFiles('#files', docs.sample);
  const view = views().first();
  assert.equal(await finished(view), 'done');
  assert.ok((await saved(view, 'sample.txt')).equals(sampleText));
  assert.deepEqual(errors, []);

  await page.goto(`${fromDisk}/index.html`);
  await page.locator('#not-loaded').waitFor({ state: 'visible' });
  assert.match(await page.locator('#not-loaded').textContent(), /devantrel\.html/);
});

test('nothing is fetched from anywhere but the page itself', () => {
  const own = [url, pathToFileURL(pageDir).href, 'blob:'];
  assert.deepEqual(requests.filter((address) => !own.some((start) => address.startsWith(start))), []);
});
