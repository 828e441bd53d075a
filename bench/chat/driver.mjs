// The chat benchmark's driver: builds the bench page (page/) with Vite,
// serves it from 127.0.0.1, opens it in headless Chromium and, when given a
// bare WebKitGTK window (bench/startup/bare.c) and a display, in WebKitGTK,
// --rounds times each, and prints the medians over the rounds with their
// ratio to the targets.
//
//   node bench/chat/driver.mjs [--runs N] [--rounds N] [--memory-seconds S] [--engines chromium,webkit] [--bare BIN]
import http from "node:http";
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { parseArgs } from "node:util";
import { buildPage, median, postedResults, postedRoundsInChromium, postedRoundsInWebKit, sendFile } from "../lib/driver.mjs";
import { load, machineLine } from "../lib/machine.mjs";

const { values: opt } = parseArgs({
  options: {
    runs: { type: "string", default: "15" },
    rounds: { type: "string", default: "3" },
    "memory-seconds": { type: "string", default: "60" },
    engines: { type: "string", default: "chromium,webkit" },
    cases: { type: "string", default: "open,stream,texts,markdown,anchor,memory" },
    "stream-seconds": { type: "string", default: "10" },
    bare: { type: "string" },
  },
});
const here = path.dirname(fileURLToPath(import.meta.url));
const memorySeconds = Number(opt["memory-seconds"]);
const query = `runs=${opt.runs}&memorySeconds=${memorySeconds}&cases=${opt.cases}&streamSeconds=${opt["stream-seconds"]}`;

const out = await buildPage({ name: "chat", here });

// ---- the listener: the page's files, its results, and the web process's PSS for WebKitGTK

let webkitPid = null;

function readProc(pid, file) {
  try {
    return fs.readFileSync(`/proc/${pid}/${file}`, "utf8");
  } catch {
    return null;
  }
}
function descendants(root) {
  const children = new Map();
  for (const entry of fs.readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    const stat = readProc(entry, "stat");
    if (!stat) continue;
    const ppid = Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]);
    if (!children.has(ppid)) children.set(ppid, []);
    children.get(ppid).push(Number(entry));
  }
  const found = [];
  const queue = [...(children.get(root) ?? [])];
  while (queue.length) {
    const pid = queue.shift();
    found.push(pid);
    queue.push(...(children.get(pid) ?? []));
  }
  return found;
}
function webProcessPss() {
  if (webkitPid === null) return 0;
  const web = descendants(webkitPid).find((p) => (readProc(p, "comm") ?? "").trim().startsWith("WebKitWebProces"));
  const m = web && /^Pss:\s+(\d+) kB/m.exec(readProc(web, "smaps_rollup") ?? "");
  return m ? Number(m[1]) * 1024 : 0;
}

/** CPU time (ms) of a process's main thread, from /proc (clock ticks of 10 ms). */
function mainThreadCpuMs(pid) {
  const stat = readProc(pid, `task/${pid}/stat`);
  if (!stat) return 0;
  const f = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
  return (Number(f[11]) + Number(f[12])) * 10;
}
/** The main-thread CPU time of the page's engine: the renderers of the Chromium this driver started, or the web process. */
function engineCpuMs() {
  if (webkitPid !== null) {
    const web = descendants(webkitPid).find((p) => (readProc(p, "comm") ?? "").trim().startsWith("WebKitWebProces"));
    return web ? mainThreadCpuMs(web) : 0;
  }
  let ms = 0;
  for (const p of descendants(process.pid)) if ((readProc(p, "cmdline") ?? "").includes("--type=renderer")) ms += mainThreadCpuMs(p);
  return ms;
}

const server = http.createServer((req, res) => {
  const url = new URL(req.url, "http://x");
  if (req.method === "POST") {
    let body = "";
    req.on("data", (c) => (body += c));
    req.on("end", () => {
      if (url.pathname === "/pss") return res.writeHead(200).end(String(webProcessPss()));
      if (url.pathname === "/cpu") return res.writeHead(200).end(String(engineCpuMs()));
      if (url.pathname === "/progress") {
        process.stderr.write(`  ${body}…\n`);
        return res.writeHead(204).end();
      }
      if (url.pathname === "/result") {
        res.writeHead(204).end();
        results.post(JSON.parse(body));
        return;
      }
      res.writeHead(404).end();
    });
    return;
  }
  sendFile(out, url.pathname, res);
});
await new Promise((r) => server.listen(0, "127.0.0.1", r));
const origin = `http://127.0.0.1:${server.address().port}`;
const results = postedResults((memorySeconds + 600) * 1000);
const url = `${origin}/index.html?${query}`;
const rounds = Number(opt.rounds);
const inChromium = () =>
  postedRoundsInChromium({ url, rounds, results, args: ["--js-flags=--expose-gc", "--enable-precise-memory-info"] });
const inWebKit = () =>
  postedRoundsInWebKit({ name: "chat", bare: opt.bare, url, rounds, results, onWindow: (pid) => (webkitPid = pid) });

function report(name, rounds) {
  const m = (key) => median(rounds.map((r) => r[key]));
  const mib = (b) => `${(b / 1048576).toFixed(1)} MiB`;
  const rows = [];
  const row = (label, value, target, unit = "ms") => {
    const unitShown = unit === "ms" || unit === "px" || unit === "%" || unit === "x";
    const shown = unitShown ? `${value.toFixed(2)} ${unit}` : unit === "n" ? value.toFixed(1) : unit;
    const goal = target === "" ? "" : unitShown ? `${target} ${unit}` : String(target);
    const ratio = typeof target === "number" && target > 0 ? (value / target).toFixed(2) : "";
    rows.push(`${label.padEnd(50)}${shown.padStart(12)}${goal.padStart(10)}${ratio.padStart(8)}`);
  };
  const has = (key) => rounds.some((r) => key in r);
  console.log(`\n${name}: medians of ${rounds.length} page loads (${rounds[0]?.engine ?? ""})`);
  console.log(`${"".padEnd(50)}${"median".padStart(12)}${"target".padStart(10)}${"ratio".padStart(8)}`);
  if (has("openMs")) {
    row("open a 10,000-message thread", m("openMs"), 50);
    row("  of which render, commit and layout", m("openSyncMs"), 50);
    if (has("openFirstMs")) row("open a 10,000-message thread, first visit", m("openFirstMs"), 50);
    row("append a message and follow it", m("appendMs"), 5);
    if (has("appendSyncMs")) {
      row("  of which the store, render, commit and layout", m("appendSyncMs"), "");
      row("  of which the frame after it", m("appendFrameMs"), "");
    }
    rows.push(`${"  the bottom followed after every append".padEnd(50)}${(m("appendFollowed") === 1 ? "yes" : "NO").padStart(12)}`);
    if (has("appendByHandMs")) {
      row("  the same by hand, no script (the engine's share)", m("appendByHandMs"), 5);
      if (has("handSyncMs")) {
        row("    of which the insertion and layout", m("handSyncMs"), "");
        row("    of which the frame after it", m("handFrameMs"), "");
      }
      // the target: at most 1.7 times what the engine alone takes
      row("  the append against the engine's own", m("appendMs") / m("appendByHandMs"), 1.7, "x");
    }
  }
  if (has("streamShare")) {
    const target = name === "WebKitGTK" ? 12 : 8;
    // Each round's stream less the same page at rest just before it (the
    // caret's blink, the engine's own timers); the token feed, the stand-in
    // for the live stream's events, stays in.
    const net = median(rounds.map((r) => r.streamShare - r.streamQuietShare));
    row(`10,000-char reply, 50 tokens/s for ${opt["stream-seconds"]} s: main thread`, net * 100, target, "%");
    row("  all of it, the page at rest included", m("streamShare") * 100, "", "%");
    row("  the page at rest, the reply shown (taken off)", m("streamQuietShare") * 100, "", "%");
    row("  store changes per second", m("streamChangesPerSecond"), "", "n");
    row("  token to screen: median", m("streamLagMs"), 100);
    row("  token to screen: worst", m("streamLagMaxMs"), 100);
    row("  token to the shown text (the store): worst", m("streamStoreLagMaxMs"), 100);
    rows.push(`${"  the text ends as streamed".padEnd(50)}${(m("streamTextExact") === 1 ? "yes" : "NO").padStart(12)}`);
  }
  if (has("textOneLineStreamMs")) {
    rows.push(`${"content-visibility supported".padEnd(50)}${String(rounds[0].contentVisibility).padStart(12)}`);
    const texts = [
      ["OneLine", "1 MB on one line"],
      ["LinkWord", "1 MB of one link-like word"],
      ["Hostile", "99 KB of hostile Markdown"],
      ["AtNoDot", "\"a@b \" x 24,997"],
      ["Lines", "49,990 short lines"],
      ["Headings", "24,990 headings"],
      ["WebAddresses", "\"http://x \" x 11,000"],
      ["Emails", "5,800 e-mail addresses"],
    ].filter(([key]) => has(`text${key}OpenMs`));
    for (const [key, label] of texts) {
      row(`${label}: longest task, streaming`, m(`text${key}StreamMs`), 200);
      row(`${label}: longest task, opening`, m(`text${key}OpenMs`), 200);
    }
    const worst = Math.max(...texts.flatMap(([key]) => [m(`text${key}StreamMs`), m(`text${key}OpenMs`)]));
    row("worst texts: the longest task of any", worst, 200);
  }
  if (has("mdShortOpenTaskMs")) {
    const scenes = [
      ["Short", "a short reply (what the thread itself costs)"],
      ["Paragraph", "94 KB paragraph"],
      ["MixedMarks", "entities, tags and backticks at the bounds"],
      ["MarksList", "the same marks as a list of 500 items"],
      ["WideTable", "table of 99 columns and 10 rows"],
    ].filter(([key]) => has(`md${key}OpenTaskMs`));
    // Chromium's long-task entries; WebKitGTK has none, and the gap between probes stands in
    const entries = rounds.every((r) => r.mdShortOpenTaskMs >= 0);
    for (const [key, label] of scenes) {
      rows.push(label);
      for (const [how, name] of [["Open", "opened in a thread of 50"], ["Arrive", "arriving in an open thread"]]) {
        if (entries) row(`  ${name}: longest task`, m(`md${key}${how}TaskMs`), 100);
        row(`  ${name}: longest gap between probes`, m(`md${key}${how}GapMs`), 100);
        row(`  ${name}: all of it drawn after`, m(`md${key}${how}WholeMs`), "");
      }
      rows.push(`${"  drawn whole, every block in order".padEnd(50)}${(m(`md${key}Whole`) === 1 ? "yes" : "NO").padStart(12)}`);
    }
  }
  if (has("anchorWorstPx")) {
    row(`older pages (${m("anchorLoads")} loads): worst move of the reader`, m("anchorWorstPx"), 1, "px");
    row("  moves summed over the loads", m("anchorTotalPx"), 1, "px");
  }
  if (has("memoryStartBytes")) {
    const start = m("memoryStartBytes");
    const end = m("memoryEndBytes");
    const max = m("memoryMaxBytes");
    const kind = rounds[0].memoryEngine;
    rows.push(`memory over ${memorySeconds} s of streaming (${kind}, ${m("memoryReplies")} replies stored)`);
    rows.push(`${"  at the start".padEnd(50)}${mib(start).padStart(12)}`);
    rows.push(`${"  at the end".padEnd(50)}${mib(end).padStart(12)}${"1.10".padStart(10)}${(end / start).toFixed(2).padStart(8)}`);
    rows.push(`${"  highest".padEnd(50)}${mib(max).padStart(12)}${"1.10".padStart(10)}${(max / start).toFixed(2).padStart(8)}`);
    rows.push(`${"  text of the stored replies".padEnd(50)}${`${(m("memoryStoredChars") / 1024).toFixed(0)} K chars`.padStart(12)}`);
    rows.push(`${"  elements in the page, start and end".padEnd(50)}${`${m("memoryNodesStart")} / ${m("memoryNodesEnd")}`.padStart(12)}`);
    for (const r of rounds) rows.push(`  samples (MiB): ${r.memorySamples}`);
  }
  console.log(rows.join("\n"));
}

const engines = opt.engines.split(",");
try {
  console.log(machineLine("chat benchmark"));
  console.log(`runs ${opt.runs}, rounds ${opt.rounds}, memory ${memorySeconds} s, cases ${opt.cases}; every figure a median`);
  if (engines.includes("chromium")) report("Chromium", await inChromium());
  if (engines.includes("webkit")) {
    if (!opt.bare || !process.env.DISPLAY) console.log("\nWebKitGTK: skipped (needs --bare and a display; run.sh under xvfb-run gives both)");
    else report("WebKitGTK", await inWebKit());
  }
  console.log(`\nload average at the end ${load()}`);
} finally {
  server.close();
  fs.rmSync(out, { recursive: true, force: true });
}
