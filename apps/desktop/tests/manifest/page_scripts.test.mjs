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
    executablePath: process.env.TOLVANE_CHROMIUM || "/usr/bin/chromium",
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
