// The service worker and the stylesheet in a real Chromium: a build of the
// client is served from 127.0.0.1 by a small static server (index fallback,
// an /api counter, and a switch that makes every request fail as if the
// network were down).
import { createServer, type Server } from "node:http";
import { mkdtempSync, readFileSync, rmSync, statSync } from "node:fs";
import { tmpdir } from "node:os";
import { extname, join, normalize } from "node:path";
import { fileURLToPath } from "node:url";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { build } from "vite";
import { chromium, type Browser, type BrowserContext, type Page } from "playwright-core";

const webDir = fileURLToPath(new URL("..", import.meta.url));
const TYPES: Record<string, string> = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript",
  ".css": "text/css",
  ".png": "image/png",
  ".webmanifest": "application/manifest+json",
  ".json": "application/json",
  ".map": "application/json",
  ".txt": "text/plain",
};

let dist: string;
let server: Server;
let base: string;
let browser: Browser;
let context: BrowserContext;
let page: Page;

// What the server does, changed by the tests.
const net = {
  down: false,
  apiCount: 0,
  hits: new Map<string, number>(),
  // Paths answered with this text instead of a file.
  texts: new Map<string, string>(),
};

function serve(): Promise<Server> {
  const s = createServer((req, res) => {
    if (net.down) {
      req.socket.destroy();
      return;
    }
    const path = decodeURIComponent(new URL(req.url ?? "/", "http://x").pathname);
    net.hits.set(path, (net.hits.get(path) ?? 0) + 1);
    const headers = { "cache-control": "no-store" };
    if (path.startsWith("/api/")) {
      net.apiCount += 1;
      res.writeHead(200, { ...headers, "content-type": "application/json" });
      res.end(JSON.stringify({ count: net.apiCount, method: req.method }));
      return;
    }
    const text = net.texts.get(path);
    if (text !== undefined) {
      res.writeHead(200, { ...headers, "content-type": TYPES[extname(path)] ?? "text/plain" });
      res.end(text);
      return;
    }
    let file = join(dist, normalize(path));
    if (!file.startsWith(dist) || !statSync(file, { throwIfNoEntry: false })?.isFile()) {
      file = join(dist, "index.html");
    }
    res.writeHead(200, { ...headers, "content-type": TYPES[extname(file)] ?? "application/octet-stream" });
    res.end(readFileSync(file));
  });
  return new Promise((resolve) => s.listen(0, "127.0.0.1", () => resolve(s)));
}

/** The paths stored in the worker's cache, per cache name. */
function cacheContents(): Promise<Record<string, string[]>> {
  return page.evaluate(async () => {
    const out: Record<string, string[]> = {};
    for (const name of await caches.keys()) {
      const keys = await (await caches.open(name)).keys();
      out[name] = keys.map((r) => new URL(r.url).pathname).sort();
    }
    return out;
  });
}

beforeAll(async () => {
  dist = mkdtempSync(join(tmpdir(), "tvn-sw-"));
  await build({
    configFile: join(webDir, "vite.config.ts"),
    logLevel: "error",
    build: { outDir: dist, emptyOutDir: true, sourcemap: false },
  });
  server = await serve();
  const address = server.address();
  if (!address || typeof address === "string") throw new Error("no server address");
  base = `http://127.0.0.1:${address.port}`;
  browser = await chromium.launch({
    executablePath: "/usr/bin/chromium",
    args: ["--no-sandbox", "--disable-gpu", "--disable-background-networking", "--disable-component-update", "--no-first-run"],
  });
  context = await browser.newContext();
  page = await context.newPage();
});

afterAll(async () => {
  await browser?.close();
  await new Promise((resolve) => server?.close(resolve));
  if (dist) rmSync(dist, { recursive: true, force: true });
});

describe("service worker", () => {
  it("installs, stores the shell, removes other caches and takes control of the page", async () => {
    await page.goto(`${base}/`);
    await page.evaluate(async () => {
      await (await caches.open("tolvane-shell-v1")).put("/old", new Response("old"));
      await navigator.serviceWorker.register("/sw.js");
    });
    await page.waitForFunction(() => navigator.serviceWorker.controller !== null);
    expect(await cacheContents()).toEqual({
      "tolvane-shell-v2": ["/", "/icon-192.png", "/icon-512.png", "/manifest.webmanifest"],
    });
  });

  it("opens any path of the scope offline from the cached shell, with its chunks", async () => {
    // A load under the worker's control stores the page (always as "/") and its chunks.
    await page.goto(`${base}/chat/online`);
    await page.waitForFunction(() => getComputedStyle(document.body).backgroundColor === "rgb(28, 35, 48)");
    const cached = await cacheContents();
    expect(cached["tolvane-shell-v2"]!.filter((p) => !p.startsWith("/assets/"))).toEqual([
      "/",
      "/icon-192.png",
      "/icon-512.png",
      "/manifest.webmanifest",
    ]);
    expect(cached["tolvane-shell-v2"]!.some((p) => p.startsWith("/assets/") && p.endsWith(".js"))).toBe(true);
    expect(cached["tolvane-shell-v2"]!.some((p) => p.endsWith(".css"))).toBe(true);

    net.down = true;
    try {
      for (const path of ["/routines/", "/chat/t1?x=1#end", "/no/such/page"]) {
        await page.goto(`${base}${path}`);
        expect(await page.title()).toBe("Tolvane");
        // The stylesheet came from the cache too.
        await page.waitForFunction(() => getComputedStyle(document.body).backgroundColor === "rgb(28, 35, 48)");
        expect(await page.locator("#root").count()).toBe(1);
      }
    } finally {
      net.down = false;
    }
  });

  it("never answers /api requests or other methods from the cache", async () => {
    await page.goto(`${base}/`);
    const fetchJson = (path: string, method = "GET") =>
      page.evaluate(
        async ([p, m]) => {
          try {
            const r = await fetch(p!, { method: m });
            return await r.text();
          } catch {
            return "network error";
          }
        },
        [path, method] as const,
      );
    const first = JSON.parse(await fetchJson("/api/bootstrap")).count;
    expect(JSON.parse(await fetchJson("/api/bootstrap")).count).toBe(first + 1);
    expect(JSON.parse(await fetchJson("/api/events", "POST")).method).toBe("POST");

    net.down = true;
    try {
      expect(await fetchJson("/api/bootstrap")).toBe("network error");
      // "/" is in the cache, but a POST to it still goes to the network.
      expect(await fetchJson("/", "POST")).toBe("network error");
    } finally {
      net.down = false;
    }
    const stored = Object.values(await cacheContents()).flat();
    expect(stored.filter((p) => p.startsWith("/api"))).toEqual([]);
  });

  it("answers a chunk from the cache once it has been fetched, even after it changed", async () => {
    net.texts.set("/assets/probe-1.js", "first");
    const get = () => page.evaluate(async () => (await fetch("/assets/probe-1.js")).text());
    expect(await get()).toBe("first");
    net.texts.set("/assets/probe-1.js", "second");
    expect(await get()).toBe("first");
    expect(net.hits.get("/assets/probe-1.js")).toBe(1);
  });

  it("answers a shell entry from the cache at once and refreshes it from the network", async () => {
    const original = readFileSync(join(dist, "manifest.webmanifest"), "utf8");
    net.texts.set("/manifest.webmanifest", '{"name":"changed"}');
    const get = () => page.evaluate(async () => (await fetch("/manifest.webmanifest")).text());
    expect(await get()).toBe(original);
    // The refresh replaces the stored copy in the background.
    await page.waitForFunction(async () => {
      const r = await caches.match("/manifest.webmanifest");
      return r ? (await r.text()).includes("changed") : false;
    });
    expect(await get()).toBe('{"name":"changed"}');

    // Offline, the stored copy is still answered.
    net.down = true;
    try {
      expect(await get()).toBe('{"name":"changed"}');
    } finally {
      net.down = false;
      net.texts.delete("/manifest.webmanifest");
    }
  });
});

describe("stylesheet", () => {
  it("shows the dark palette by default and for dark, the light one only for light", async () => {
    const look = () =>
      page.evaluate(() => {
        const root = getComputedStyle(document.documentElement);
        const shown = [...document.querySelectorAll<HTMLImageElement>("#brand-probe img")].filter((i) => getComputedStyle(i).display !== "none");
        return {
          bg: root.getPropertyValue("--bg").trim(),
          danger: root.getPropertyValue("--danger").trim(),
          ok: root.getPropertyValue("--ok").trim(),
          scheme: root.colorScheme,
          body: getComputedStyle(document.body).backgroundColor,
          logos: shown.map((i) => new URL(i.src).pathname),
        };
      });
    const setTheme = (theme: string | null) =>
      page.evaluate((t) => {
        if (t) document.documentElement.setAttribute("data-theme", t);
        else document.documentElement.removeAttribute("data-theme");
      }, theme);

    await page.goto(`${base}/`);
    // The two images of the app's mark, as the Logo widget draws them.
    await page.evaluate(() => {
      const probe = document.createElement("div");
      probe.id = "brand-probe";
      probe.innerHTML = '<img class="brand-dark" src="/logo-dark.png"><img class="brand-light" src="/logo.png">';
      document.body.append(probe);
    });
    const dark = {
      bg: "#1c2330",
      danger: "#f26b6b",
      ok: "#45d49a",
      scheme: "dark",
      body: "rgb(28, 35, 48)",
      logos: ["/logo-dark.png"],
    };
    expect(await look()).toEqual(dark);
    await setTheme("light");
    expect(await look()).toEqual({
      bg: "#f4f6f9",
      danger: "#f26b6b",
      ok: "#45d49a",
      scheme: "light",
      body: "rgb(244, 246, 249)",
      logos: ["/logo.png"],
    });
    await setTheme("dark");
    expect(await look()).toEqual(dark);
  });
});
