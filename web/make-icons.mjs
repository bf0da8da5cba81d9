// Renders the app's PNG icons from page/icon.svg with Debian's chromium
// (through playwright-core): icon-192.png as the SVG is, and icon-512.png
// on a whole square of the icon's colour, whose page glyph already lies
// within the middle circle that a mask keeps, so that it serves as the
// maskable icon too (and, without transparent corners, it compresses to a
// third). Run once when the icon changes; the PNGs are committed.
//
//   node web/make-icons.mjs
import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

import { launchBrowser } from './test/server.mjs';

const pageDir = join(dirname(fileURLToPath(import.meta.url)), 'page');
const svg = readFileSync(join(pageDir, 'icon.svg'), 'utf8');
const maskable = svg.replace(/rx="\d+"/, '');
const browser = await launchBrowser();
try {
  for (const [name, size, source] of [['icon-192.png', 192, svg], ['icon-512.png', 512, maskable]]) {
    const page = await browser.newPage({ viewport: { width: size, height: size } });
    const image = `data:image/svg+xml;base64,${Buffer.from(source).toString('base64')}`;
    await page.setContent(`<body style="margin:0"><img src="${image}" width="${size}" height="${size}">`);
    await page.screenshot({ path: join(pageDir, name), omitBackground: true });
    await page.close();
  }
} finally {
  await browser.close();
}
