// A static server for the built page on 127.0.0.1 and a free port, and the
// installed chromium driven by playwright-core, for the browser tests and
// the timing script.
import { createReadStream, existsSync, statSync } from 'node:fs';
import { createServer } from 'node:http';
import { extname, join, normalize, sep } from 'node:path';

import { chromium } from 'playwright-core';

const types = {
  '.html': 'text/html; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.wasm': 'application/wasm',
};

// Serves `folder`; resolves with the server and its address.
export function serve(folder) {
  const server = createServer((request, response) => {
    const path = decodeURIComponent(new URL(request.url, 'http://127.0.0.1').pathname);
    let file = normalize(join(folder, path));
    if (!file.startsWith(folder + sep) && file !== folder) {
      response.writeHead(403).end();
      return;
    }
    if (existsSync(file) && statSync(file).isDirectory()) file = join(file, 'index.html');
    if (!existsSync(file)) {
      response.writeHead(404).end();
      return;
    }
    response.writeHead(200, { 'content-type': types[extname(file)] ?? 'application/octet-stream' });
    createReadStream(file).pipe(response);
  });
  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      resolve({ server, url: `http://127.0.0.1:${server.address().port}/` });
    });
  });
}

// Debian's chromium, headless, with a fresh profile (playwright-core makes one
// per launch) and nothing that would reach the network. Playwright runs it
// without its sandbox, which chromium needs when run as root.
const kLaunch = {
  executablePath: process.env.DEVANTREL_CHROMIUM ?? '/usr/bin/chromium',
  headless: true,
  args: [
    '--disable-gpu',
    '--disable-background-networking',
    '--disable-component-update',
    '--disable-sync',
    '--no-first-run',
  ],
};
export function launchBrowser() {
  return chromium.launch(kLaunch);
}

// The same browser with a profile of its own in `folder`, as a normal window
// has (the contexts of launchBrowser are private windows): its Blobs may
// go to disk.
export function launchProfile(folder) {
  return chromium.launchPersistentContext(folder, { ...kLaunch, acceptDownloads: true });
}
