// The page's SpeechRecognition (page_scripts/speech.js) in headless
// Chromium, over a fake speech channel: what it sends the shell, the events
// it makes of the shell's answers, and where it is defined at all.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { after, before, beforeEach, test } from "node:test";
import { fileURLToPath } from "node:url";
import { createRequire } from "node:module";

const here = path.dirname(fileURLToPath(import.meta.url));
const root = path.resolve(here, "../../../..");
const require = createRequire(path.join(root, "package.json"));
const { chromium } = require("playwright-core");

// The script as the shell fills it in for one web view.
const speech = fs
  .readFileSync(path.join(root, "apps/desktop/src/manifest/page_scripts/speech.js"), "utf8")
  .replace("@TVN_APP_ORIGIN@", "https://app.test")
  .replace("@TVN_SPEECH_HANDLER@", "tvnSpeech")
  .replace("@TVN_IPC_TOKEN@", "t0k3n");

// The engine's own recogniser taken away (as in WebKitGTK), and a fake
// channel: it records every message, answers start, stop and abort at once
// (or refuses start when told), and holds each poll for events until the
// test hands it some with __fake.emit(events).
const fakeChannel = `
  delete window.SpeechRecognition;
  delete window.webkitSpeechRecognition;
  window.__fake = {
    sent: [],
    polls: [],
    refuseStart: false,
    emit(events) { this.polls.shift()(events); },
  };
  window.webkit = { messageHandlers: { tvnSpeech: { postMessage(body) {
    const copy = JSON.parse(JSON.stringify(body));
    __fake.sent.push(copy);
    if (body.op === "events") return new Promise((resolve) => __fake.polls.push(resolve));
    if (body.op === "start" && __fake.refuseStart) return Promise.reject(new Error("Sender not allowed"));
    return Promise.resolve(null);
  } } } };`;

let browser;
let context;
let page;
const errors = [];

before(async () => {
  browser = await chromium.launch({
    executablePath: process.env.TVN_CHROMIUM || "/usr/bin/chromium",
    args: ["--no-sandbox", "--disable-gpu", "--disable-background-networking", "--disable-component-update", "--no-first-run"],
  });
  context = await browser.newContext({ locale: "en-GB" });
  await context.route("**/*", (route) => route.fulfill({ contentType: "text/html", body: "<!doctype html><p>page</p>" }));
  await context.addInitScript({ content: fakeChannel });
  await context.addInitScript({ content: speech });
});

beforeEach(async () => {
  page = await context.newPage();
  page.on("pageerror", (e) => errors.push(String(e)));
  await page.goto("https://app.test/");
});

after(async () => {
  await browser?.close();
  assert.deepEqual(errors, []);
});

// Makes a recogniser in the page whose events are logged in window.__log.
const makeRecogniser = (setup = "") =>
  page.evaluate((setup) => {
    window.__log = [];
    const rec = new window.SpeechRecognition();
    for (const type of ["start", "result", "error", "end"]) {
      rec["on" + type] = (e) => {
        const entry = { type, via: "on" };
        if (type === "result") {
          entry.resultIndex = e.resultIndex;
          entry.results = Array.from({ length: e.results.length }, (_, i) => ({
            isFinal: e.results[i].isFinal,
            length: e.results[i].length,
            transcript: e.results[i][0].transcript,
            confidence: e.results[i].item(0).confidence,
          }));
        }
        if (type === "error") entry.error = e.error;
        window.__log.push(entry);
      };
    }
    rec.addEventListener("end", () => window.__log.push({ type: "end", via: "listener" }));
    new Function("rec", setup)(rec);
    window.__rec = rec;
  }, setup);
const sent = () => page.evaluate(() => __fake.sent);
const log = () => page.evaluate(() => __log);
const emit = async (events) => {
  await page.waitForFunction(() => __fake.polls.length > 0);
  await page.evaluate((events) => __fake.emit(events), events);
};

test("the surface: both names, the Web Speech defaults, and what start sends", async () => {
  const surface = await page.evaluate(() => {
    const rec = new window.webkitSpeechRecognition();
    return {
      same: window.SpeechRecognition === window.webkitSpeechRecognition,
      lang: rec.lang,
      continuous: rec.continuous,
      interimResults: rec.interimResults,
      handlers: [rec.onstart, rec.onresult, rec.onerror, rec.onend],
      isTarget: rec instanceof EventTarget,
    };
  });
  assert.deepEqual(surface, { same: true, lang: "", continuous: false, interimResults: false, handlers: [null, null, null, null], isTarget: true });

  await makeRecogniser("rec.continuous = true; rec.interimResults = true; rec.start();");
  await page.waitForFunction(() => __fake.sent.length === 2);
  const [start, poll] = await sent();
  assert.match(start.id, /^[a-z0-9]+:1$/);
  // Without a lang, the browser's language.
  assert.deepEqual(start, { op: "start", id: start.id, lang: "en-GB", continuous: true, interimResults: true, token: "t0k3n" });
  assert.deepEqual(poll, { op: "events", id: start.id, token: "t0k3n" });

  await page.evaluate(() => {
    __rec.stop();
    __rec.abort();
  });
  const [, , stop, abort] = await sent();
  assert.deepEqual([stop.op, stop.id, abort.op, abort.id], ["stop", start.id, "abort", start.id]);
});

test("events: start, interim and final results by index, an error code, and the end", async () => {
  await makeRecogniser("rec.lang = 'en-US'; rec.start();");
  await emit([{ type: "start" }, { type: "result", index: 0, transcript: "the", confidence: 0, final: false }]);
  await emit([
    { type: "result", index: 0, transcript: "yes", confidence: 0.28, final: true },
    { type: "result", index: 1, transcript: "no", confidence: 0, final: false },
  ]);
  await emit([{ type: "error", error: "no-speech" }, { type: "end" }]);
  await page.waitForFunction(() => __log.some((e) => e.type === "end" && e.via === "listener"));
  assert.deepEqual(await log(), [
    { type: "start", via: "on" },
    { type: "result", via: "on", resultIndex: 0, results: [{ isFinal: false, length: 1, transcript: "the", confidence: 0 }] },
    { type: "result", via: "on", resultIndex: 0, results: [{ isFinal: true, length: 1, transcript: "yes", confidence: 0.28 }] },
    {
      type: "result",
      via: "on",
      resultIndex: 1,
      results: [
        { isFinal: true, length: 1, transcript: "yes", confidence: 0.28 },
        { isFinal: false, length: 1, transcript: "no", confidence: 0 },
      ],
    },
    { type: "error", via: "on", error: "no-speech" },
    { type: "end", via: "on" },
    { type: "end", via: "listener" },
  ]);
  // After the end there is no further poll.
  assert.equal((await sent()).filter((m) => m.op === "events").length, 3);
});

test("start while running throws InvalidStateError; after the end it starts anew", async () => {
  await makeRecogniser("rec.start();");
  const second = await page.evaluate(() => {
    try {
      __rec.start();
      return "no error";
    } catch (e) {
      return `${e instanceof DOMException} ${e.name}`;
    }
  });
  assert.equal(second, "true InvalidStateError");
  await emit([{ type: "end" }]);
  await page.waitForFunction(() => __log.length === 2);
  await page.evaluate(() => __rec.start());
  const starts = (await sent()).filter((m) => m.op === "start");
  assert.equal(starts.length, 2);
  assert.notEqual(starts[0].id, starts[1].id);
});

test("a refused start ends with not-allowed", async () => {
  await page.evaluate(() => (__fake.refuseStart = true));
  await makeRecogniser("rec.start();");
  await page.waitForFunction(() => __log.length === 3);
  assert.deepEqual(await log(), [
    { type: "error", via: "on", error: "not-allowed" },
    { type: "end", via: "on" },
    { type: "end", via: "listener" },
  ]);
});

test("defined only on the app origin, and never over the engine's own", async () => {
  await page.goto("https://other.test/");
  assert.equal(await page.evaluate(() => typeof window.SpeechRecognition), "undefined");

  const native = await browser.newPage();
  await native.route("**/*", (route) => route.fulfill({ contentType: "text/html", body: "<p>page</p>" }));
  await native.addInitScript({ content: "window.webkitSpeechRecognition = function Native() {};" });
  await native.addInitScript({ content: speech });
  await native.goto("https://app.test/");
  assert.equal(await native.evaluate(() => window.webkitSpeechRecognition.name), "Native");
  await native.close();
});
