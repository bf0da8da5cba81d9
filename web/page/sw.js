// The page's service worker: keeps the page's own files, so that the page,
// once visited from a web address, opens and converts without a network.
// It answers the GET requests of its own origin in its scope (the page's
// files), from its cache first; the page itself fetches nothing else.
'use strict';
const kCache = 'devantrel-@PROJECT_VERSION@';
// The page's files, and the manual beside it (README.md, which Help links
// to): filled in by the build from its one list of the page's files.
const kFiles = [@DEVANTREL_PAGE_CACHED@];

self.addEventListener('install', (event) => {
  event.waitUntil(caches.open(kCache).then((cache) => cache.addAll(kFiles)).then(() => self.skipWaiting()));
});

// The files of earlier versions go.
self.addEventListener('activate', (event) => {
  event.waitUntil(caches.keys()
    .then((names) => Promise.all(names.filter((name) => name !== kCache).map((name) => caches.delete(name))))
    .then(() => self.clients.claim()));
});

// The page's files are served with an isolated origin (a browsing context
// group of their own, and only resources of their own), so that no window of
// another site reaches the page that holds the user's documents and
// passwords; measured, this costs the conversions nothing.
function isolated(response) {
  if (response.status === 0) return response;
  const headers = new Headers(response.headers);
  headers.set('Cross-Origin-Opener-Policy', 'same-origin');
  headers.set('Cross-Origin-Embedder-Policy', 'require-corp');
  return new Response(response.body, { status: response.status, statusText: response.statusText, headers });
}

// From the cache at once; the file is asked for again meanwhile, so that a
// page rebuilt under the same version shows at the next visit.
self.addEventListener('fetch', (event) => {
  const url = new URL(event.request.url);
  if (event.request.method !== 'GET' || url.origin !== self.location.origin) return;
  event.respondWith(caches.open(kCache).then(async (cache) => {
    const kept = await cache.match(event.request, { ignoreSearch: true });
    const fresh = fetch(event.request).then((response) => {
      if (response.ok) event.waitUntil(cache.put(event.request, response.clone()));
      return response;
    });
    if (kept === undefined) return fresh.then(isolated);
    event.waitUntil(fresh.catch(() => {}));
    return isolated(kept);
  }));
});
