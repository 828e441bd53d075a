// The page scripts the shell adds to every page, run in headless Chromium
// with a recording stand-in for the bridge.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { after, before, test } from "node:test";
import { fileURLToPath } from "node:url";
import { createRequire } from "node:module";

const here = path.dirname(fileURLToPath(import.meta.url));
const root = path.resolve(here, "../../../..");
const require = createRequire(path.join(root, "package.json"));
const { chromium } = require("playwright-core");

const scripts = path.join(root, "apps/desktop/src/manifest/page_scripts");
const linkClick = fs.readFileSync(path.join(scripts, "link_click.js"), "utf8");
const notification = fs.readFileSync(path.join(scripts, "notification.js"), "utf8");
// The bridge's shim as the shell fills it in for one web view.
const bridgeShim = fs
  .readFileSync(path.join(scripts, "bridge.js"), "utf8")
  .replace("@TVN_IPC_HANDLER@", "tvnIpc")
  .replace("@TVN_IPC_TOKEN@", "t0k3n");

const bridge = `
  window.__calls = [];
  window.__SHELL_IPC__ = {
    invoke(cmd, args) {
      window.__calls.push({ cmd, args });
      return Promise.reject("Not allowed to open url");
    },
  };`;

const PAGE = `<!doctype html><html><body>
  <a id="plain" href="https://example.com/y">plain</a>
  <a id="blank" href="https://example.com/x" target="_blank">blank</a>
  <a id="mail" href="mailto:a@b.example">mail</a>
  <a id="tel" href="tel:+15550100" target="_blank">tel</a>
  <a id="ftp" href="ftp://example.com/">ftp</a>
  <a id="data" href="data:text/plain,x" target="_blank">data</a>
  <a id="nested" href="https://example.com/n?q=a b"><span id="inner">inner</span></a>
  <a id="anchor">no address <span id="in-anchor">x</span></a>
  <a id="handled" href="https://example.com/h">handled</a>
  <script>
    document.getElementById("handled").addEventListener("click", (e) => e.preventDefault());
    // Registered after the shell's script: sees its verdict, then keeps the page here.
    window.addEventListener("click", (e) => {
      window.__last = e.defaultPrevented;
      e.preventDefault();
    });
  </script>
</body></html>`;

let browser;
let page;
const errors = [];

before(async () => {
  browser = await chromium.launch({
    executablePath: process.env.TVN_CHROMIUM || "/usr/bin/chromium",
    args: ["--no-sandbox", "--disable-gpu", "--disable-background-networking", "--disable-component-update", "--no-first-run"],
  });
  page = await browser.newPage();
  page.on("pageerror", (e) => errors.push(String(e)));
  await page.route("**/*", (route) => route.fulfill({ contentType: "text/html", body: PAGE }));
  await page.addInitScript({ content: bridge });
  await page.addInitScript({ content: linkClick });
  await page.addInitScript({ content: notification });
  await page.goto("https://app.test/");
});

after(async () => {
  await browser?.close();
});

test("link clicks: only modified clicks on web, mail and phone links reach the opener", async () => {
  const cases = [
    { id: "plain", modifiers: [], prevented: false, opened: null },
    { id: "plain", modifiers: ["Control"], prevented: true, opened: "https://example.com/y" },
    { id: "plain", modifiers: ["Shift"], prevented: true, opened: "https://example.com/y" },
    { id: "plain", modifiers: ["Control", "Alt"], prevented: false, opened: null },
    { id: "plain", modifiers: ["Control", "Meta"], prevented: false, opened: null },
    { id: "mail", modifiers: ["Control"], prevented: true, opened: "mailto:a@b.example" },
    { id: "blank", modifiers: [], prevented: true, opened: null },
    { id: "blank", modifiers: ["Control"], prevented: true, opened: null },
    { id: "tel", modifiers: [], prevented: true, opened: null },
    { id: "ftp", modifiers: ["Control"], prevented: false, opened: null },
    { id: "data", modifiers: [], prevented: false, opened: null },
    { id: "inner", modifiers: ["Control"], prevented: true, opened: "https://example.com/n?q=a%20b" },
    { id: "in-anchor", modifiers: ["Control"], prevented: false, opened: null },
    { id: "handled", modifiers: ["Control"], prevented: true, opened: null },
  ];
  for (const c of cases) {
    await page.evaluate(() => {
      window.__calls.length = 0;
      window.__last = undefined;
    });
    await page.click(`#${c.id}`, { modifiers: c.modifiers });
    await page.evaluate(() => new Promise((r) => setTimeout(r, 0)));
    const { last, calls } = await page.evaluate(() => ({ last: window.__last, calls: window.__calls }));
    const label = `${c.modifiers.join("+") || "click"} on #${c.id}`;
    assert.equal(last, c.prevented, `${label}: default action cancelled`);
    assert.deepEqual(
      calls,
      c.opened ? [{ cmd: "plugin:opener|open_url", args: { url: c.opened } }] : [],
      `${label}: opener calls`,
    );
  }
  assert.deepEqual(errors, [], "a refused open leaves no page error");
});

test("Notification goes to the shell's notification command", async () => {
  const result = await page.evaluate(async () => {
    window.__calls.length = 0;
    const n = new Notification("Mission done", { body: "3 tasks finished", tag: "th_1" });
    await new Promise((r) => setTimeout(r, 0));
    return {
      calls: window.__calls,
      title: n.title,
      body: n.body,
      permission: Notification.permission,
      requested: await Notification.requestPermission(),
      isTarget: n instanceof EventTarget,
    };
  });
  assert.deepEqual(result.calls, [
    { cmd: "plugin:notification|notify", args: { options: { title: "Mission done", body: "3 tasks finished" } } },
  ]);
  assert.equal(result.title, "Mission done");
  assert.equal(result.body, "3 tasks finished");
  assert.equal(result.permission, "granted");
  assert.equal(result.requested, "granted");
  assert.equal(result.isTarget, true);
  await assert.rejects(page.evaluate(() => new Notification()), /1 argument required/);
});

test("bridge: invoke posts the call with the view's token and turns a refusal into its bare text", async () => {
  const shimPage = await browser.newPage();
  try {
    await shimPage.route("**/*", (route) => route.fulfill({ contentType: "text/html", body: "<!doctype html><p>x</p>" }));
    // WebKit's message handler in small: it answers by the command's name.
    await shimPage.addInitScript({
      content: `
        window.__posted = [];
        window.webkit = { messageHandlers: { tvnIpc: { postMessage(message) {
          window.__posted.push(message);
          if (message.cmd === "refused") return Promise.reject(new Error("Command refused not allowed by ACL"));
          if (message.cmd === "odd") return Promise.reject(42);
          return Promise.resolve({ echoed: message.args });
        } } } };`,
    });
    await shimPage.addInitScript({ content: bridgeShim });
    await shimPage.goto("https://app.test/");
    const result = await shimPage.evaluate(async () => {
      const ipc = window.__SHELL_IPC__;
      const settle = (p) => p.then((ok) => ({ ok }), (err) => ({ err }));
      const out = {
        echo: await settle(ipc.invoke("echo", { a: 1 })),
        noArgs: await settle(ipc.invoke(7)),
        refused: await settle(ipc.invoke("refused", {})),
        odd: await settle(ipc.invoke("odd")),
        posted: window.__posted,
        enumerable: Object.keys(window).includes("__SHELL_IPC__"),
        frozen: Object.isFrozen(ipc),
      };
      window.__SHELL_IPC__ = { invoke: () => "replaced" };
      out.kept = window.__SHELL_IPC__ === ipc;
      return out;
    });
    assert.deepEqual(result.echo, { ok: { echoed: { a: 1 } } });
    assert.deepEqual(result.noArgs, { ok: { echoed: {} } });
    assert.deepEqual(result.refused, { err: "Command refused not allowed by ACL" });
    assert.deepEqual(result.odd, { err: 42 });
    assert.deepEqual(result.posted, [
      { token: "t0k3n", cmd: "echo", args: { a: 1 } },
      { token: "t0k3n", cmd: "7", args: {} },
      { token: "t0k3n", cmd: "refused", args: {} },
      { token: "t0k3n", cmd: "odd", args: {} },
    ]);
    assert.equal(result.enumerable, false);
    assert.equal(result.frozen, true);
    assert.equal(result.kept, true);
  } finally {
    await shimPage.close();
  }
});

test("bridge: a page without the shell's message handler gets no bridge", async () => {
  const bare = await browser.newPage();
  try {
    await bare.route("**/*", (route) => route.fulfill({ contentType: "text/html", body: "<!doctype html><p>x</p>" }));
    await bare.addInitScript({ content: bridgeShim });
    await bare.goto("https://app.test/");
    assert.equal(await bare.evaluate(() => "__SHELL_IPC__" in window), false);
  } finally {
    await bare.close();
  }
});
