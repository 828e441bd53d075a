// The service worker and the stylesheet in a real Chromium: a build of the
// client is served from 127.0.0.1 by a small static server (index fallback,
// a count of requests by path, and a switch that makes every request fail as if the
// network were down).
import { createServer, type Server, type ServerResponse } from "node:http";
import { mkdtempSync, readdirSync, readFileSync, rmSync, statSync } from "node:fs";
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
  // Takes every request and never answers it, as a stopped server does.
  hung: false,
  held: [] as ServerResponse[],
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
    if (net.hung) {
      net.held.push(res);
      return;
    }
    const path = decodeURIComponent(new URL(req.url ?? "/", "http://x").pathname);
    net.hits.set(path, (net.hits.get(path) ?? 0) + 1);
    const headers = { "cache-control": "no-store" };
    if (path.startsWith("/api/")) {
      // Counted by path: the client's own start-up requests (pair and auth
      // status) reach this server too and must not move a probe's count.
      res.writeHead(200, { ...headers, "content-type": "application/json" });
      res.end(JSON.stringify({ count: net.hits.get(path), method: req.method }));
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
    build: { outDir: dist, emptyOutDir: true },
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

  it("opens the cached shell when the server takes the page's request and never answers", async () => {
    await page.goto(`${base}/`);
    await page.waitForFunction(() => getComputedStyle(document.body).backgroundColor === "rgb(28, 35, 48)");
    net.hung = true;
    try {
      await page.goto(`${base}/chat/t1`);
      expect(await page.title()).toBe("Tolvane");
      expect(await page.locator("#root").count()).toBe(1);
    } finally {
      net.hung = false;
      for (const res of net.held.splice(0)) res.destroy();
    }
  });

  it("keeps the page as \"/\" when a file of the scope is opened in a tab", async () => {
    await page.goto(`${base}/icon-512.png`);
    await page.goto(`${base}/manifest.webmanifest`);
    const stored = await page.evaluate(async () => {
      const r = await caches.match("/");
      return r ? [r.headers.get("content-type"), (await r.text()).includes('<div id="root">')] : null;
    });
    expect(stored).toEqual(["text/html; charset=utf-8", true]);
    await page.goto(`${base}/`);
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
    const first = JSON.parse(await fetchJson("/api/probe")).count;
    expect(JSON.parse(await fetchJson("/api/probe")).count).toBe(first + 1);
    expect(JSON.parse(await fetchJson("/api/events", "POST")).method).toBe("POST");

    net.down = true;
    try {
      expect(await fetchJson("/api/probe")).toBe("network error");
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

describe("a new deployment's worker", () => {
  it("keeps only the shell and the files of its own build", async () => {
    const swText = readFileSync(join(dist, "sw.js"), "utf8");
    const built = JSON.parse(/const CHUNKS = (\[.*\]);/.exec(swText)![1]!) as string[];
    expect(built.length).toBeGreaterThan(0);
    expect(built.every((p) => p.startsWith("/assets/") && !p.endsWith(".map"))).toBe(true);

    await page.goto(`${base}/`);
    await page.evaluate(async () => {
      const cache = await caches.open("tolvane-shell-v2");
      await cache.put("/assets/index-OLDBUILD.js", new Response("old"));
      await cache.put("/logo.png", new Response("stray"));
    });
    // The next deployment: a worker with other bytes.
    net.texts.set("/sw.js", `${swText}\n// next deployment\n`);
    try {
      // Resolves once the new worker has finished activating.
      await page.evaluate(async () => {
        const registration = (await navigator.serviceWorker.getRegistration())!;
        const old = registration.active;
        await registration.update();
        await new Promise<void>((resolve) => {
          const check = () => {
            if (registration.active !== old && registration.active?.state === "activated") resolve();
            else setTimeout(check, 20);
          };
          check();
        });
      });
    } finally {
      net.texts.delete("/sw.js");
    }
    const kept = (await cacheContents())["tolvane-shell-v2"]!;
    const shell = ["/", "/icon-192.png", "/icon-512.png", "/manifest.webmanifest"];
    expect(kept.filter((p) => !shell.includes(p) && !built.includes(p))).toEqual([]);
    expect(kept).toEqual(expect.arrayContaining([...shell, ...built.filter((p) => p.includes("/index-"))]));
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

describe("Markdown typography", () => {
  it("gives no outer margin to a reply that starts with a code block or ends with a table", async () => {
    await page.goto(`${base}/`);
    const margins = await page.evaluate(() => {
      const md = document.createElement("div");
      md.className = "md";
      md.innerHTML = '<pre class="md-pre"><code>x</code></pre><p>between</p><h2>heading</h2><div class="md-table"><table></table></div>';
      document.body.append(md);
      const m = (el: Element) => [getComputedStyle(el).marginTop, getComputedStyle(el).marginBottom];
      const out = [...md.children].map(m);
      md.remove();
      return out;
    });
    const em = (n: number, size: number) => `${n * size}px`;
    expect(margins[0]![0]).toBe("0px");
    expect(margins[3]![1]).toBe("0px");
    // Inside, the blocks keep their own margins.
    expect(margins[1]).toEqual([em(0.5, 16), em(0.5, 16)]);
    expect(margins[0]![1]).not.toBe("0px");
    expect(margins[3]![0]).not.toBe("0px");
  });
});

describe("index page, web app manifest and icons", () => {
  // The chunks the page may have, and the order of its module preloads; the
  // bundler's own helper chunk "rolldown-runtime" is preloaded first.
  const CHUNKS = [
    "index", "store", "jsx-runtime", "icons", "qrcode", "tools", "openExternal", "PluginConnect", "SettingsModal",
    "Markdown", "RoutinesPage", "TemplatesPage", "MissionView", "CallOverlay", "ComputerPanel", "rolldown-runtime",
  ];
  const PRELOADS = ["jsx-runtime", "store", "openExternal", "PluginConnect", "tools", "icons", "SettingsModal"];
  const chunkOf = (href: string) => /^\/assets\/(.+)-[A-Za-z0-9_-]{8}\.(js|css)$/.exec(href)?.[1];

  it("orders the head as the page declares it and holds only the root in the body", async () => {
    await page.goto(`${base}/`);
    const { lang, head, body } = await page.evaluate(() => ({
      lang: document.documentElement.lang,
      head: [...document.head.children].map((el) => ({
        tag: el.localName,
        attrs: Object.fromEntries([...el.attributes].map((a) => [a.name, a.value])),
        text: el.localName === "title" ? el.textContent : undefined,
      })),
      body: [...document.body.children].map((el) => `${el.localName}#${el.id}`),
    }));
    expect(lang).toBe("en");
    expect(head.slice(0, 10)).toEqual([
      { tag: "meta", attrs: { charset: "UTF-8" } },
      { tag: "meta", attrs: { name: "viewport", content: "width=device-width, initial-scale=1, viewport-fit=cover" } },
      { tag: "meta", attrs: { name: "theme-color", content: "#161c26" } },
      { tag: "link", attrs: { rel: "icon", type: "image/png", href: "/favicon.png" } },
      { tag: "link", attrs: { rel: "manifest", href: "/manifest.webmanifest" } },
      { tag: "link", attrs: { rel: "apple-touch-icon", href: "/apple-touch-icon.png" } },
      { tag: "meta", attrs: { name: "apple-mobile-web-app-capable", content: "yes" } },
      { tag: "meta", attrs: { name: "apple-mobile-web-app-status-bar-style", content: "black-translucent" } },
      { tag: "meta", attrs: { name: "apple-mobile-web-app-title", content: "Tolvane" } },
      { tag: "title", attrs: {}, text: "Tolvane" },
    ].map((e) => ({ text: undefined, ...e })));

    const rest = head.slice(10);
    const entry = rest[0]!;
    expect(entry.tag).toBe("script");
    expect(entry.attrs).toMatchObject({ type: "module", crossorigin: "" });
    expect(chunkOf(entry.attrs.src!)).toBe("index");
    const last = rest[rest.length - 1]!;
    expect(last.tag).toBe("link");
    expect(last.attrs).toMatchObject({ rel: "stylesheet", crossorigin: "" });
    expect(chunkOf(last.attrs.href!)).toBe("index");
    const preloads = rest.slice(1, -1);
    for (const p of preloads) expect(p.attrs).toMatchObject({ rel: "modulepreload", crossorigin: "" });
    const names = preloads.map((p) => chunkOf(p.attrs.href!)).filter((n) => n !== "rolldown-runtime");
    expect(names).toEqual(PRELOADS.filter((n) => names.includes(n)));
    expect(names).toEqual(expect.arrayContaining(["jsx-runtime", "store"]));

    expect(body).toEqual(["div#root"]);
    // As served, the root is empty, and the page has no inline script or style.
    const html = readFileSync(join(dist, "index.html"), "utf8");
    expect(html).toMatch(/<body>\s*<div id="root"><\/div>\s*<\/body>/);
    expect(html).not.toMatch(/<script(?![^>]*\ssrc=)[^>]*>/);
    expect(html).not.toMatch(/<style|\sstyle=/);
  });

  it("names every script chunk after one of the client's chunks", () => {
    const files = readdirSync(join(dist, "assets")).filter((f) => f.endsWith(".js"));
    for (const f of files) expect(CHUNKS).toContain(chunkOf(`/assets/${f}`));
    const css = readdirSync(join(dist, "assets")).filter((f) => f.endsWith(".css"));
    expect(css.map((f) => chunkOf(`/assets/${f}`))).toEqual(["index"]);
  });

  it("has a source map beside every script chunk, the bundler's runtime included", () => {
    const files = readdirSync(join(dist, "assets"));
    const scripts = files.filter((f) => f.endsWith(".js"));
    expect(scripts.map((f) => chunkOf(`/assets/${f}`))).toContain("rolldown-runtime");
    for (const f of scripts) {
      expect(files).toContain(`${f}.map`);
      expect(readFileSync(join(dist, "assets", f), "utf8").trimEnd().endsWith(`//# sourceMappingURL=${f}.map`)).toBe(true);
      const map = JSON.parse(readFileSync(join(dist, "assets", `${f}.map`), "utf8"));
      expect([map.version, map.sources.length > 0, typeof map.mappings]).toEqual([3, true, "string"]);
    }
  });

  it("lists the web app manifest's members in order", () => {
    const text = readFileSync(join(dist, "manifest.webmanifest"), "utf8");
    const manifest = JSON.parse(text);
    expect(Object.keys(manifest)).toEqual([
      "name", "short_name", "description", "id", "start_url", "scope", "display", "background_color", "theme_color", "icons",
    ]);
    expect(manifest).toMatchObject({
      name: "Tolvane",
      short_name: "Tolvane",
      id: "/",
      start_url: "/",
      scope: "/",
      display: "standalone",
      background_color: "#161c26",
      theme_color: "#161c26",
    });
    expect(manifest.description).toMatch(/^[A-Z].*\bkesta\b.*\bAI agents\b.*\.$/);
    expect(manifest.icons).toEqual([
      { src: "/icon-192.png", sizes: "192x192", type: "image/png" },
      { src: "/icon-512.png", sizes: "512x512", type: "image/png" },
      { src: "/icon-maskable-512.png", sizes: "512x512", type: "image/png", purpose: "maskable" },
    ]);
  });

  it("ships the icons and logos at their sizes and pixel formats", () => {
    // PNG header: width and height at bytes 16 and 20, colour type at 25
    // (6: RGBA, 2: RGB), bit depth at 24.
    const icons: [string, number, number, "RGBA" | "RGB"][] = [
      ["favicon.png", 64, 64, "RGBA"],
      ["apple-touch-icon.png", 180, 180, "RGB"],
      ["icon-192.png", 192, 192, "RGBA"],
      ["icon-512.png", 512, 512, "RGBA"],
      ["icon-maskable-512.png", 512, 512, "RGBA"],
      ["logo.png", 596, 652, "RGBA"],
      ["logo-dark.png", 548, 595, "RGBA"],
    ];
    for (const [name, width, height, format] of icons) {
      const png = readFileSync(join(dist, name));
      const colour = png[25] === 6 ? "RGBA" : png[25] === 2 ? "RGB" : `type ${png[25]}`;
      expect([name, png.readUInt32BE(16), png.readUInt32BE(20), png[24], colour]).toEqual([name, width, height, 8, format]);
    }
  });
});
