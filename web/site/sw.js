// SPDX-FileCopyrightText: 2026 The Tumblevale developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

// Keeps the whole game in the browser after the first visit, so it plays
// offline. The build puts a digest of the site's files into the cache's name:
// a new build gets a new cache, and the old one is dropped once the new one
// is in charge.
'use strict';

const CacheName = 'tumblevale-@SITE_VERSION@';
const Files = [
  './', 'index.html', 'style.css', 'app.js', 'tumblevale.js', 'tumblevale.wasm',
  'manifest.webmanifest', 'tumblevale.svg', 'tumblevale-256.png',
  'en.lang', 'de.lang', 'bg.lang', 'dice.wav', 'pvp_0.jpg', 'pvc_0.jpg', 'rules.txt',
];

// The online room's files: kept only where the game server serves the page,
// which then names the server in its head. A static host's visitors never
// fetch them.
const OnlineFiles = ['online.js', 'online.css'];

async function fillCache() {
  const cache = await caches.open(CacheName);
  await cache.addAll(Files);
  const page = await cache.match('index.html');
  if (page && (await page.text()).includes('name="tumblevale-server"')) {
    await cache.addAll(OnlineFiles);
  }
}

self.addEventListener('install', (event) => {
  event.waitUntil(fillCache().then(() => self.skipWaiting()));
});

self.addEventListener('activate', (event) => {
  event.waitUntil(caches.keys()
    .then((names) => Promise.all(names.filter((name) => name.startsWith('tumblevale-') && name !== CacheName)
      .map((name) => caches.delete(name))))
    .then(() => self.clients.claim()));
});

// The cache first; what it lacks comes from the network.
self.addEventListener('fetch', (event) => {
  if (event.request.method !== 'GET') {
    return;
  }
  event.respondWith(caches.match(event.request, { ignoreSearch: true })
    .then((cached) => cached || fetch(event.request)));
});
