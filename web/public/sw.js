// Service worker of the installed client: it keeps the application shell
// (the page, its manifest, two icons and the current build's hashed chunks)
// so that the app opens at once and shows its interface offline. Data under
// /api always comes from the server and is never stored here.
const CACHE = "tolvane-shell-v2";
const SHELL = ["/", "/manifest.webmanifest", "/icon-192.png", "/icon-512.png"];
// This build's hashed files under /assets/, written in by the build.
const CHUNKS = [];

self.addEventListener("install", (event) => {
  event.waitUntil(
    caches
      .open(CACHE)
      .then((cache) => cache.addAll(SHELL))
      .then(() => self.skipWaiting()),
  );
});

// The cache keeps the shell and this build's files; the chunks of earlier
// builds go when the worker that replaces them activates.
async function prune() {
  const keep = new Set([...SHELL, ...CHUNKS]);
  const cache = await caches.open(CACHE);
  const stale = (await cache.keys()).filter((request) => !keep.has(new URL(request.url).pathname));
  await Promise.all(stale.map((request) => cache.delete(request)));
}

self.addEventListener("activate", (event) => {
  event.waitUntil(
    caches
      .keys()
      .then((names) => Promise.all(names.filter((name) => name !== CACHE).map((name) => caches.delete(name))))
      .then(prune)
      .then(() => self.clients.claim()),
  );
});

function isApi(path) {
  return path === "/api" || path.startsWith("/api/");
}

function store(cache, key, response) {
  // A store that fails (a partial response, a full disk) only loses the copy.
  return cache.put(key, response).catch(() => undefined);
}

function isPage(response) {
  return (response.headers.get("content-type") ?? "").toLowerCase().startsWith("text/html");
}

// Page loads: network first. Whatever path was loaded, the page is the same
// client, so a good answer is kept as "/" and offline loads get that copy. A
// file opened in a tab (an icon, a chunk) is a page load too, but not the page.
// A server that takes the connection and never answers would leave the page
// blank: past PAGE_WAIT_MS the kept copy is shown instead, and it tells the
// person that Tolvane can't be reached; a late answer is still kept.
const PAGE_WAIT_MS = 3000;

async function navigate(event) {
  const network = fetch(event.request);
  // Copied before the page reads the answer's body.
  event.waitUntil(
    network
      .then((response) => {
        if (!response.ok || !isPage(response)) return undefined;
        const copy = response.clone();
        return caches.open(CACHE).then((cache) => store(cache, "/", copy));
      })
      .catch(() => undefined),
  );
  const cached = await (await caches.open(CACHE)).match("/");
  if (!cached) return network;
  let timer;
  const late = new Promise((resolve) => {
    timer = setTimeout(() => resolve(null), PAGE_WAIT_MS);
  });
  try {
    return (await Promise.race([network, late])) ?? cached;
  } catch {
    return cached;
  } finally {
    clearTimeout(timer);
  }
}

// Hashed chunks never change under their name: cache first.
async function asset(event) {
  const cache = await caches.open(CACHE);
  const cached = await cache.match(event.request);
  if (cached) return cached;
  const response = await fetch(event.request);
  if (response.ok) event.waitUntil(store(cache, event.request, response.clone()));
  return response;
}

// The other shell entries: answer from the cache at once and refresh it.
async function shellEntry(event, path) {
  const cache = await caches.open(CACHE);
  const cached = await cache.match(path);
  const refresh = fetch(event.request).then((response) => {
    if (response.ok) return store(cache, path, response.clone()).then(() => response);
    return response;
  });
  if (cached) {
    event.waitUntil(refresh.catch(() => undefined));
    return cached;
  }
  return refresh;
}

self.addEventListener("fetch", (event) => {
  const request = event.request;
  if (request.method !== "GET") return;
  const url = new URL(request.url);
  if (url.origin !== self.location.origin || isApi(url.pathname)) return;
  if (request.mode === "navigate") {
    event.respondWith(navigate(event));
  } else if (url.pathname.startsWith("/assets/")) {
    event.respondWith(asset(event));
  } else if (SHELL.includes(url.pathname)) {
    event.respondWith(shellEntry(event, url.pathname));
  }
});
