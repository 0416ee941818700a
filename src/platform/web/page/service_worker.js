// The page's service worker. A browser lets the program's workers share
// memory only on a page that is cross-origin isolated, which takes two
// headers a plain static host does not send: this worker answers the page's
// requests of its own site from the host, as the host answers them, with the
// two headers added (isolation.js registers it and reloads the page once).
//
// It keeps no files of its own, and at each load of the page it asks the
// host whether each file the browser has cached is still the one there (a
// 304 without a body when it is), once, so that what a new build puts on the
// host is what the next load gets, never a module of one build with the
// workers' script of another. (Each of the module's workers loads the same
// script again: those come from the browser's cache.) The page registers it with
// updateViaCache 'none': at each load the browser asks the host for this file
// too, and a changed one replaces the running worker at once (skipWaiting,
// then claim) rather than after every tab of the page has closed.
/* eslint-env serviceworker */

// Bumped with each change of what the worker does; the page's tests ask
// for it (a "revision" message) to see which worker answers.
const REVISION = 1;

const ISOLATION_HEADERS = [
  ['Cross-Origin-Opener-Policy', 'same-origin'],
  ['Cross-Origin-Embedder-Policy', 'require-corp'],
];

// The addresses asked of the host since the page's last load. (A worker
// that the browser stopped and started again starts with none: it then
// asks the host once more.)
let asked = new Set();

self.addEventListener('install', () => self.skipWaiting());
self.addEventListener('activate', (event) => event.waitUntil(self.clients.claim()));

self.addEventListener('message', (event) => {
  if (event.data === 'revision' && event.ports[0]) event.ports[0].postMessage(REVISION);
});

self.addEventListener('fetch', (event) => {
  const request = event.request;
  // Another site's answers are left as that site gives them (and the page
  // sends nothing but GETs); a request only from the cache may not be
  // fetched again here unless it is of the same origin (the browser refuses
  // it).
  if (new URL(request.url).origin !== self.location.origin || request.method !== 'GET') return;
  if (request.cache === 'only-if-cached' && request.mode !== 'same-origin') return;
  if (request.mode === 'navigate') asked = new Set();
  const again = asked.has(request.url);
  asked.add(request.url);
  event.respondWith(isolated(request.cache === 'default' && !again ? new Request(request, { cache: 'no-cache' })
    : request));
});

async function isolated(request) {
  const response = await fetch(request);
  // A redirect the page follows itself, or an answer it may not read, goes
  // back as it came: its headers cannot be rewritten.
  if (response.type === 'opaqueredirect' || response.type === 'opaque' || response.status === 0) return response;
  const headers = new Headers(response.headers);
  for (const [name, value] of ISOLATION_HEADERS) headers.set(name, value);
  return new Response(response.body, { status: response.status, statusText: response.statusText, headers });
}
