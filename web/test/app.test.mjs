// The page as an app users install (chromium, served on 127.0.0.1): its
// manifest as the browser reads it, the offline reload through the service
// worker, and the launch queue that hands the installed app the .pdb files
// opened from the system (a stub of it: headless chromium installs no app).
import assert from 'node:assert/strict';
import { readFileSync, readdirSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';

import { launchBrowser, serve } from './server.mjs';
import { documents, pageDir, root } from './support.mjs';

const sampleText = readFileSync(join(root, 'examples/sample.txt'));
let docs;
let server;
let url;
let browser;

before(async () => {
  docs = documents();
  ({ server, url } = await serve(pageDir));
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  server?.close();
});

async function finished(page, view) {
  const element = await view.elementHandle({ timeout: 10_000 });
  await page.waitForFunction((e) => !['waiting', 'converting', 'asking'].includes(e.dataset.state),
    element, { timeout: 60_000, polling: 50 });
  return view.getAttribute('data-state');
}

test('the manifest: an installable app, its icons and its handler of .pdb files', async () => {
  const page = await browser.newPage();
  await page.goto(url);
  const session = await page.context().newCDPSession(page);
  const { errors, data, url: manifestUrl } = await session.send('Page.getAppManifest');
  assert.deepEqual(errors, []);
  assert.equal(manifestUrl, `${url}manifest.webmanifest`);
  const manifest = JSON.parse(data);
  assert.equal(manifest.name, 'Devantrel');
  assert.equal(manifest.display, 'standalone');
  assert.equal(manifest.start_url, './');
  // Icons of 192 and 512 px, and one a mask may cut to any shape; each
  // served, and of the size it claims.
  assert.deepEqual(manifest.icons.map(({ sizes, purpose }) => `${sizes} ${purpose}`),
    ['192x192 any', '512x512 any', '512x512 maskable']);
  for (const { src, sizes } of manifest.icons) {
    const size = await page.evaluate(async (address) => {
      const image = new Image();
      image.src = address;
      await image.decode();
      return `${image.naturalWidth}x${image.naturalHeight}`;
    }, new URL(src, manifestUrl).href);
    assert.equal(size, sizes, src);
  }
  assert.deepEqual(manifest.file_handlers, [{ action: './', accept: { 'application/vnd.palm': ['.pdb'] } }]);
  // Installable, but for the private profile that the test's browser runs.
  await page.waitForFunction(() => navigator.serviceWorker.controller !== null, null, { timeout: 30_000 });
  const { installabilityErrors } = await session.send('Page.getInstallabilityErrors');
  assert.deepEqual(installabilityErrors.filter(({ errorId }) => errorId !== 'in-incognito'), []);
  await page.close();
});

test('once visited, the page opens and converts offline', async () => {
  const context = await browser.newContext({ acceptDownloads: true });
  const page = await context.newPage();
  await page.goto(url);
  await page.waitForFunction(() => navigator.serviceWorker.controller !== null, null, { timeout: 30_000 });
  await context.setOffline(true);
  try {
    await page.reload();
    await page.locator('#not-loaded').waitFor({ state: 'hidden' });
    // Served by the service worker, the page's origin is isolated.
    assert.equal(await page.evaluate(() => crossOriginIsolated), true);
    await page.setInputFiles('#files', docs.sample);
    const view = page.locator('li.document').first();
    assert.equal(await finished(page, view), 'converted');
    await view.locator('.toggle').click();
    const [download] = await Promise.all([
      page.waitForEvent('download'),
      view.locator('.result').getByRole('button', { name: 'Save', exact: true }).click(),
    ]);
    assert.ok(readFileSync(await download.path()).equals(sampleText));
    // The fetch was the cache's, not the server's.
    assert.equal(await page.evaluate(() => navigator.onLine), false);
    // Help's link to the manual works offline too.
    const manual = await page.evaluate(async () => {
      const link = [...document.querySelectorAll('#help a')].find((a) => a.textContent === 'README.md');
      const response = await caches.match(link.href, { ignoreSearch: true });
      return response ? (await response.text()).split('\n')[0] : null;
    });
    assert.equal(manual, readFileSync(join(root, 'README.md'), 'utf8').split('\n')[0]);
    // The cache holds every file of the page's folder but the service worker,
    // the licence and the single-file page.
    const kept = await page.evaluate(async () => {
      const cache = await caches.open((await caches.keys())[0]);
      return (await cache.keys()).map((request) => new URL(request.url).pathname.slice(1)).sort();
    });
    const folder = readdirSync(pageDir).filter((name) => !['sw.js', 'LICENSE', 'devantrel.html'].includes(name));
    assert.deepEqual(kept, ['', ...folder].sort());
  } finally {
    await context.setOffline(false);
    await context.close();
  }
});

test('files opened from the system through the launch queue are converted', async () => {
  const page = await browser.newPage();
  // Chromium gives the queue only to an installed app: the page's consumer
  // is handed what the browser would hand it.
  await page.addInitScript(() => {
    const queue = { setConsumer: (consumer) => { window.launchConsumer = consumer; } };
    Object.defineProperty(window, 'launchQueue', { value: queue, configurable: true });
  });
  await page.goto(url);
  await page.locator('#not-loaded').waitFor({ state: 'hidden' });
  const files = [
    { name: 'sample.pdb', bytes: [...readFileSync(docs.sample)] },
    { name: 'Vögel.pdb', bytes: [...readFileSync(docs.highBytes)] },
  ];
  await page.evaluate((list) => window.launchConsumer({
    files: list.map(({ name, bytes }) => ({ kind: 'file', name, getFile: async () => new File([new Uint8Array(bytes)], name) })),
  }), files);
  const views = page.locator('li.document');
  assert.deepEqual(await Promise.all([0, 1].map((i) => finished(page, views.nth(i)))), ['converted', 'converted']);
  assert.equal(await views.nth(1).locator('.name').textContent(), 'Vögel.pdb');
  // An empty launch (the app opened without files) adds nothing.
  await page.evaluate(() => window.launchConsumer({ files: [] }));
  assert.equal(await views.count(), 2);
  await page.close();
});
