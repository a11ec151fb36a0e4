// The page offline: its files, the program and the SoundFont kept in the
// page's cache. The page's files come from the network when it answers (so a
// new build is seen at once) and from the cache when it does not; the
// SoundFont, which does not change, from the cache first.
'use strict';

const cacheName = 'kavel-page';
const pageFiles = ['./', 'index.html', 'kavel-page.js', 'kavel-worklet.js', 'kavel-worker.js', 'kavel.js', 'kavel.wasm',
  'libfluidsynth-2.3.0.js', 'js-synthesizer.worklet.js', 'demo.rcp', 'manifest.webmanifest', 'icon.svg'];
// The SoundFont is kept by the page itself as it loads it (with its progress
// on the screen), and by the fetches below.

self.addEventListener('install', (e) => {
  e.waitUntil((async () => {
    const cache = await caches.open(cacheName);
    await cache.addAll(pageFiles);
    await self.skipWaiting();
  })());
});

self.addEventListener('activate', (e) => e.waitUntil(self.clients.claim()));

self.addEventListener('fetch', (e) => {
  const request = e.request;
  const url = new URL(request.url);
  if (request.method !== 'GET' || url.origin !== self.location.origin) return;
  e.respondWith((async () => {
    const cache = await caches.open(cacheName);
    if (/\.sf2$/i.test(url.pathname)) {
      const kept = await cache.match(request);
      if (kept) return kept;
    }
    try {
      const response = await fetch(request);
      if (response.ok && !url.search) await cache.put(request, response.clone());
      return response;
    } catch (error) {
      const kept = await cache.match(request, { ignoreSearch: true });
      if (kept) return kept;
      throw error;
    }
  })());
});
