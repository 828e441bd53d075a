// The sidebar benchmark's driver: builds the bench page (page/) with Vite,
// serves it from 127.0.0.1 and loads it round after round: the store and
// render scene (1,000 bots, 20,000 threads) in headless Chromium, and the
// app scene (300 bots, 5,000 threads: a burst of live frames, a scroll
// through the sidebar, dialogs opening and typing in the palette) in
// headless Chromium and, given a bare WebKitGTK window (bench/startup/bare.c)
// and a display, in WebKitGTK. Prints the medians with their ratio to the
// targets.
//
//   node bench/sidebar/driver.mjs [--runs N] [--rounds N] [--engines chromium,webkit] [--scenes store,roster,app]
//                                 [--burst-seconds S] [--bare BIN]
import http from "node:http";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { parseArgs } from "node:util";
import { buildPage, median, postedResults, postedRoundsInChromium, postedRoundsInWebKit, sendFile } from "../lib/driver.mjs";

const { values: opt } = parseArgs({
  options: {
    runs: { type: "string", default: "40" },
    rounds: { type: "string", default: "5" },
    engines: { type: "string", default: "chromium,webkit" },
    scenes: { type: "string", default: "store,roster,app" },
    "burst-seconds": { type: "string", default: "20" },
    cases: { type: "string", default: "burst,flood,scroll,dialogs" },
    bare: { type: "string" },
  },
});
const here = path.dirname(fileURLToPath(import.meta.url));
const rounds = Number(opt.rounds);
const scenes = opt.scenes.split(",");
const engines = opt.engines.split(",");

// The profiling build of the renderer, so that the store scene's Profiler measures.
const out = await buildPage({ name: "sidebar", here, resolve: { alias: { "react-dom/client": "react-dom/profiling" } } });

const server = http.createServer((req, res) => {
  const url = new URL(req.url, "http://x");
  if (req.method === "POST" && url.pathname === "/progress") {
    let body = "";
    req.on("data", (c) => (body += c));
    req.on("end", () => {
      process.stderr.write(`  ${body}…\n`);
      res.writeHead(204).end();
    });
    return;
  }
  if (req.method === "POST" && url.pathname === "/result") {
    let body = "";
    req.on("data", (c) => (body += c));
    req.on("end", () => {
      res.writeHead(204).end();
      results.post(JSON.parse(body));
    });
    return;
  }
  sendFile(out, url.pathname, res);
});
await new Promise((r) => server.listen(0, "127.0.0.1", r));
const origin = `http://127.0.0.1:${server.address().port}`;
const results = postedResults(300_000);

const appQuery = `scene=app&runs=${Math.min(Number(opt.runs), 15)}&burstSeconds=${opt["burst-seconds"]}&cases=${opt.cases}&post=/result`;

const inChromium = (query) => postedRoundsInChromium({ url: `${origin}/index.html?${query}`, rounds, results });
const inWebKit = (query) => postedRoundsInWebKit({ name: "sidebar", bare: opt.bare, url: `${origin}/index.html?${query}`, rounds, results });

function table(title, figures, rows) {
  console.log(`\n${title}: medians of ${figures.length} page loads`);
  console.log(`${"".padEnd(46)}${"median".padStart(10)}${"target".padStart(10)}${"ratio".padStart(8)}`);
  for (const [label, key, target, unit] of rows) {
    if (!figures.some((f) => key in f)) continue;
    const m = median(figures.map((r) => r[key]));
    const shown = Number.isNaN(m) ? "-" : unit ? `${m.toFixed(unit === "ms" ? 2 : 1)} ${unit}` : String(m);
    const ratio = target === null ? "" : target ? (m / target).toFixed(2) : m === 0 ? "ok" : "OVER";
    const goal = target === null ? "" : `${target}${unit ? ` ${unit}` : ""}`;
    console.log(`${label.padEnd(46)}${shown.padStart(10)}${goal.padStart(10)}${ratio.padStart(8)}`);
  }
}

const storeRows = [
  ["thread frame: the store's work", "storeMs", 2, "ms"],
  ["useRoster after a thread frame", "rosterMs", 1, "ms"],
  ["  a roster built afresh", "rosterFreshMs", 1, "ms"],
  ["sidebar render after a thread update", "threadUpdateMs", 8, "ms"],
  ["  the same, with the store's update", "threadUpdateTotalMs", 16, "ms"],
  ["sidebar render after a search keystroke", "keystrokeMs", 16, "ms"],
  ["palette open to rendered list", "paletteOpenMs", 50, "ms"],
  ["  of which the palette's render", "paletteRenderMs", 50, "ms"],
  ["  an empty modal dialog over the page", "bareModalMs", 50, "ms"],
  ["sidebar commits for 60 streamed deltas", "deltaSidebarCommits", 0, ""],
  ["search requests for 6 fast keys", "paletteSearches", 1, ""],
];
const rosterRows = [
  ["300 bots: snapshot to its frame", "roster300Ms", null, "ms"],
  ["  the longest task entry", "roster300LongTaskMs", null, "ms"],
  ["  elements in the sidebar's list", "roster300Elements", null, ""],
  ["10,000 bots: snapshot to its frame", "roster10kMs", null, "ms"],
  ["  the longest task entry", "roster10kLongTaskMs", 100, "ms"],
  ["  elements in the sidebar's list", "roster10kElements", null, ""],
  ["10,000 bots against 300 (goal: alike)", "rosterRatio", 1.5, "x"],
];
const burstRows = (seconds) => [
  [`burst of 50 thread frames/s for ${seconds} s: longest task`, "burstLongestMs", 100, "ms"],
  ["  the longest task entry (Chromium)", "burstLongTaskMs", 100, "ms"],
  ["  tasks over 50 ms (Chromium)", "burstLongTasks", null, ""],
  ["  the page at rest for 5 s: longest task", "restLongestMs", null, "ms"],
  ["  the same, the longest task entry (Chromium)", "restLongTaskMs", null, "ms"],
  ["  time blocked past 50 ms, summed (Chromium)", "burstBlockedMs", null, "ms"],
  ["  threads applied", "burstApplied", null, ""],
  ["a backlog of 2,000 thread frames: applied in", "floodMs", null, "ms"],
  ["  the longest task entry (Chromium)", "floodLongTaskMs", 100, "ms"],
  ["  a change of the store to the next task", "floodApplyMs", 100, "ms"],
  ["  a 5 ms timer's longest wait (queued behind them)", "floodLongestMs", null, "ms"],
  ["  changes of the snapshot store", "floodChanges", null, ""],
  ["scrolling 300 bots: frames over 50 ms (of 120)", "scrollFramesOver50", 0, ""],
  ["  the longest frame", "scrollMaxFrameMs", 50, "ms"],
  ["  elements in the sidebar's list", "scrollElements", null, ""],
  ["empty modal dialog: main thread to its frame", "bareModalWorkMs", 50, "ms"],
  ["  to the frame after it", "bareModalShownMs", 50, "ms"],
  ["new bot dialog: main thread to its frame", "newBotWorkMs", 50, "ms"],
  ["  to the frame after it", "newBotShownMs", 50, "ms"],
  ["palette open: main thread to its frame", "paletteWorkMs", 50, "ms"],
  ["  to the frame after it", "paletteShownMs", 50, "ms"],
  ["palette keystroke: main thread to its frame", "keyWorkMs", 16, "ms"],
  ["  to the frame after it", "keyShownMs", 33, "ms"],
  ["the page's frame interval at rest", "frameMs", null, "ms"],
  ["drawn by a graphics processor (1) or in software (0)", "gpu", null, ""],
  ["a bot row's height, one line and two", "rowHeight", null, "px"],
  ["", "titledRowHeight", null, "px"],
];

try {
  console.log(`sidebar benchmark: runs ${opt.runs}, rounds ${rounds}; load average ${os.loadavg().map((l) => l.toFixed(1)).join(" ")}`);
  if (scenes.includes("store") && engines.includes("chromium")) {
    table("Chromium, 1,000 bots and 20,000 threads", await inChromium(`runs=${opt.runs}&post=/result`), storeRows);
  }
  if (scenes.includes("roster") && engines.includes("chromium")) {
    table("Chromium, the sidebar after a snapshot of 10,000 bots and of 300", await inChromium(`scene=roster&runs=${opt.runs}&post=/result`), rosterRows);
  }
  if (scenes.includes("app")) {
    const rows = burstRows(opt["burst-seconds"]);
    if (engines.includes("chromium")) table("Chromium, 300 bots, 40 channels, 5,000 threads", await inChromium(appQuery), rows);
    if (engines.includes("webkit")) {
      if (!opt.bare || !process.env.DISPLAY) console.log("\nWebKitGTK: skipped (needs --bare and a display; run.sh under xvfb-run gives both)");
      else table("WebKitGTK, 300 bots, 40 channels, 5,000 threads", await inWebKit(appQuery), rows);
    }
  }
  console.log(`\nload average at the end ${os.loadavg().map((l) => l.toFixed(1)).join(" ")}`);
} finally {
  server.close();
  fs.rmSync(out, { recursive: true, force: true });
}
