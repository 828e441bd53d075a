// The start-up benchmark's driver: launches the shell and the bare WebKitGTK
// window in turn, each against a small HTTP listener of its own, and prints
// medians over the runs and the shell / bare ratios of
//   - the time from launch to the client's first API request (the client asks
//     for /api/pair/status first thing at boot, so this is a close upper bound
//     on the time its first script runs), and
//   - the PSS (from /proc/<pid>/smaps_rollup) of the UI process, the WebKit
//     web process and the WebKit network process, once the client shows its
//     sign-in screen and has been left alone for a moment;
//   - with --watch (pixelwatch.c), the time from launch to the window's first
//     pixels and to the page's background: a pixel near the window's corner
//     polled on the X server until it shows the colour it settles on.
//
//   node driver.mjs --shell BIN --bare BIN --web DIR [--runs N] [--settle MS] [--watch BIN]
//
// Every launch gets fresh HOME and XDG folders, so no website data carries
// over. Needs a display and a session bus (run.sh is started under
// dbus-run-session and xvfb-run).
import http from "node:http";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { spawn } from "node:child_process";
import { performance } from "node:perf_hooks";
import { parseArgs } from "node:util";
import { median } from "../lib/median.mjs";
import { machineLine } from "../lib/machine.mjs";

const { values: opt } = parseArgs({
  options: {
    shell: { type: "string" },
    bare: { type: "string" },
    web: { type: "string" },
    runs: { type: "string", default: "7" },
    settle: { type: "string", default: "3000" },
    watch: { type: "string" },
  },
});
for (const name of ["shell", "bare", "web"]) {
  if (!opt[name]) {
    console.error(`driver.mjs: --${name} is required`);
    process.exit(2);
  }
}
const RUNS = Number.parseInt(opt.runs, 10);
const SETTLE_MS = Number.parseInt(opt.settle, 10);
const FIRST_REQUEST_TIMEOUT_MS = 30_000;
const WEB_DIR = path.resolve(opt.web);

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

const TYPES = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript; charset=utf-8",
  ".css": "text/css; charset=utf-8",
  ".json": "application/json",
  ".webmanifest": "application/manifest+json",
  ".png": "image/png",
  ".svg": "image/svg+xml",
  ".woff2": "font/woff2",
  ".map": "application/json",
};

// Answers of a server that has never seen this browser: no pairing needed,
// not signed in, so the client settles on its sign-in screen.
const API = {
  "/api/pair/status": { remote: false, paired: true, device: null },
  "/api/auth/status": { signedIn: false, user: null },
};

// One listener per launch: the client's API (for both windows) and the
// client's files (for the bare window, which loads the page from here).
function startListener() {
  const seen = { firstApiAt: null, authAnsweredAt: null, requests: [] };
  const server = http.createServer((req, res) => {
    const now = performance.now();
    const url = new URL(req.url, "http://x");
    seen.requests.push(`${req.method} ${url.pathname}`);
    const origin = req.headers.origin;
    if (origin) {
      res.setHeader("Access-Control-Allow-Origin", origin);
      res.setHeader("Access-Control-Allow-Credentials", "true");
      res.setHeader("Access-Control-Allow-Headers", "content-type");
      res.setHeader("Vary", "Origin");
    }
    if (url.pathname.startsWith("/api/")) {
      if (req.method === "OPTIONS") return res.writeHead(204).end();
      if (seen.firstApiAt === null) seen.firstApiAt = now;
      const body = API[url.pathname];
      res.writeHead(body ? 200 : 404, { "Content-Type": "application/json" });
      res.end(JSON.stringify(body ?? { error: "not_found" }));
      if (url.pathname === "/api/auth/status" && seen.authAnsweredAt === null) seen.authAnsweredAt = performance.now();
      return;
    }
    // A static file of the client; anything else is the page itself.
    let file = path.join(WEB_DIR, path.normalize(decodeURIComponent(url.pathname)));
    if (!file.startsWith(WEB_DIR) || !fs.existsSync(file) || fs.statSync(file).isDirectory())
      file = path.join(WEB_DIR, "index.html");
    res.writeHead(200, { "Content-Type": TYPES[path.extname(file)] ?? "application/octet-stream" });
    fs.createReadStream(file).pipe(res);
  });
  return new Promise((resolve) =>
    server.listen(0, "127.0.0.1", () => resolve({ server, seen, origin: `http://127.0.0.1:${server.address().port}` })),
  );
}

// ---- processes

function readProc(pid, file) {
  try {
    return fs.readFileSync(`/proc/${pid}/${file}`, "utf8");
  } catch {
    return null;
  }
}

function parentOf(pid) {
  const stat = readProc(pid, "stat");
  if (!stat) return null;
  // "pid (comm) state ppid ...": comm may hold spaces and parentheses.
  const rest = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
  return Number(rest[1]);
}

function exeName(pid) {
  try {
    return path.basename(fs.readlinkSync(`/proc/${pid}/exe`));
  } catch {
    return (readProc(pid, "comm") ?? "").trim();
  }
}

function descendants(root) {
  const children = new Map();
  for (const entry of fs.readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    const ppid = parentOf(entry);
    if (ppid === null) continue;
    if (!children.has(ppid)) children.set(ppid, []);
    children.get(ppid).push(Number(entry));
  }
  const out = [];
  const queue = [...(children.get(root) ?? [])];
  while (queue.length) {
    const pid = queue.shift();
    out.push(pid);
    queue.push(...(children.get(pid) ?? []));
  }
  return out;
}

function pssKiB(pid) {
  const text = readProc(pid, "smaps_rollup");
  const m = text && /^Pss:\s+(\d+) kB/m.exec(text);
  return m ? Number(m[1]) : null;
}

// PSS of the UI process and of the (first) web and network process below it.
function sampleMemory(pid) {
  const below = descendants(pid);
  const find = (name) => below.find((p) => exeName(p) === name);
  const web = find("WebKitWebProcess");
  const network = find("WebKitNetworkProcess");
  return {
    pids: below,
    ui: pssKiB(pid),
    web: web ? pssKiB(web) : null,
    network: network ? pssKiB(network) : null,
  };
}

function alive(pid) {
  try {
    process.kill(pid, 0);
    return true;
  } catch {
    return false;
  }
}

async function stop(child, others) {
  if (child.exitCode === null && child.signalCode === null) {
    const exited = new Promise((r) => child.once("exit", r));
    child.kill("SIGTERM");
    const done = await Promise.race([exited.then(() => true), sleep(5000).then(() => false)]);
    if (!done) {
      child.kill("SIGKILL");
      await exited;
    }
  }
  // The web processes end with their parent; make sure of it, one by one.
  for (let i = 0; i < 20 && others.some(alive); i++) await sleep(100);
  for (const pid of others.filter(alive)) {
    try {
      process.kill(pid, "SIGKILL");
    } catch {
      // already gone
    }
  }
}

// ---- the window's pixels

/**
 * Runs the pixel watch (pixelwatch.c) on the windows of `pid`. `figures`
 * answers, in ms from `startedMono` (the launch on the same clock), when the
 * window first showed pixels and when the watched pixel first took the
 * colour it has now, the page's background.
 */
function watchPixels(pid) {
  const watcher = spawn(opt.watch, [String(pid)], { stdio: ["ignore", "pipe", "inherit"] });
  const changes = [];
  let buffered = "";
  watcher.stdout.on("data", (chunk) => {
    buffered += chunk;
    const lines = buffered.split("\n");
    buffered = lines.pop();
    for (const line of lines) {
      const [at, what, value] = line.split(" ");
      if (what === "pixel") changes.push({ at: Number(at), colour: value });
    }
  });
  return {
    figures(startedMono) {
      if (changes.length === 0) return { windowPixelsMs: null, pageBackgroundMs: null };
      const settled = changes[changes.length - 1].colour;
      const first = changes.find((c) => c.colour === settled);
      return { windowPixelsMs: changes[0].at - startedMono, pageBackgroundMs: first.at - startedMono, background: settled };
    },
    stop() {
      watcher.kill("SIGTERM");
    },
  };
}

// ---- one launch

async function launch(kind) {
  const work = fs.mkdtempSync(path.join(os.tmpdir(), `tvn-bench-startup-${kind}-`));
  const env = {
    ...process.env,
    HOME: path.join(work, "home"),
    XDG_RUNTIME_DIR: path.join(work, "run"),
    XDG_CONFIG_HOME: path.join(work, "config"),
    XDG_STATE_HOME: path.join(work, "state"),
    XDG_DATA_HOME: path.join(work, "data"),
    XDG_CACHE_HOME: path.join(work, "cache"),
  };
  for (const dir of ["HOME", "XDG_RUNTIME_DIR"]) fs.mkdirSync(env[dir], { recursive: true, mode: 0o700 });
  const { server, seen, origin } = await startListener();

  let bin, args;
  if (kind === "shell") {
    env.TVN_DESKTOP_SERVER = origin;
    bin = opt.shell;
    args = [];
  } else {
    bin = opt.bare;
    args = [`${origin}/`, origin];
  }
  const log = fs.openSync(path.join(work, "output.log"), "w");
  const started = performance.now();
  const child = spawn(bin, args, { env, stdio: ["ignore", log, log] });
  fs.closeSync(log);
  const startedMono = Number(process.hrtime.bigint()) / 1e6 - (performance.now() - started);
  const watch = opt.watch ? watchPixels(child.pid) : null;

  let result = null;
  let failure = null;
  try {
    const deadline = started + FIRST_REQUEST_TIMEOUT_MS;
    while (seen.authAnsweredAt === null) {
      if (child.exitCode !== null || child.signalCode !== null) throw new Error(`${kind} ended early (${child.exitCode ?? child.signalCode})`);
      if (performance.now() > deadline) throw new Error(`${kind}: the client made no request within ${FIRST_REQUEST_TIMEOUT_MS} ms`);
      await sleep(5);
    }
    await sleep(SETTLE_MS);
    const mem = sampleMemory(child.pid);
    result = { firstRequestMs: seen.firstApiAt - started, ...mem, ...(watch ? watch.figures(startedMono) : {}) };
    if (mem.web === null || mem.network === null) failure = new Error(`${kind}: no web or network process found below ${child.pid}`);
  } catch (e) {
    failure = e;
  }
  watch?.stop();
  await stop(child, result?.pids ?? descendants(child.pid));
  server.close();
  if (failure) {
    const out = fs.readFileSync(path.join(work, "output.log"), "utf8").split("\n").slice(-15).join("\n");
    console.error(`${failure.message}\n--- requests: ${seen.requests.join(", ") || "none"}\n--- output:\n${out}`);
  }
  fs.rmSync(work, { recursive: true, force: true });
  if (failure) throw failure;
  return result;
}

// ---- figures

async function main() {
  // One launch of each first, not counted: it warms the file cache.
  await launch("shell");
  await launch("bare");
  const runs = { shell: [], bare: [] };
  for (let i = 0; i < RUNS; i++) {
    for (const kind of ["shell", "bare"]) runs[kind].push(await launch(kind));
  }

  const rows = [
    ["launch -> first client request", "ms", (r) => r.firstRequestMs],
    ...(opt.watch
      ? [
          ["launch -> the window's first pixels", "ms", (r) => r.windowPixelsMs],
          ["launch -> the page's background", "ms", (r) => r.pageBackgroundMs],
        ]
      : []),
    ["PSS, UI process", "MiB", (r) => r.ui / 1024],
    ["PSS, web process", "MiB", (r) => r.web / 1024],
    ["PSS, network process", "MiB", (r) => r.network / 1024],
    ["PSS, the three together", "MiB", (r) => (r.ui + r.web + r.network) / 1024],
  ];
  console.log(machineLine("startup"));
  console.log(`startup: medians of ${RUNS} launches each, interleaved, after one warm-up launch of each`);
  if (opt.watch) {
    const colours = (kind) => [...new Set(runs[kind].map((r) => r.background))].join(", ");
    console.log(`  pixels: a pixel 4 px in from the window's bottom-left corner, polled about every millisecond;`);
    console.log(`  the page's background is the colour it settles on (shell ${colours("shell")}, bare ${colours("bare")})`);
  }
  console.log(`  shell: ${opt.shell}`);
  console.log(`  bare:  bench/startup/bare.c (one GTK window, one WebKit web view, the same client page over HTTP)`);
  console.log(`  memory sampled ${SETTLE_MS} ms after the client's sign-in screen had its answers`);
  const pad = (s, n) => String(s).padStart(n);
  console.log(`${"".padEnd(32)}${pad("shell", 10)}${pad("bare", 10)}${pad("shell/bare", 12)}`);
  for (const [label, unit, pick] of rows) {
    const s = median(runs.shell.map(pick));
    const b = median(runs.bare.map(pick));
    const fmt = (v) => `${v.toFixed(unit === "ms" ? 0 : 1)} ${unit}`;
    console.log(`${label.padEnd(32)}${pad(fmt(s), 10)}${pad(fmt(b), 10)}${pad((s / b).toFixed(2), 12)}`);
  }
  const spread = (kind) => {
    const t = runs[kind].map((r) => r.firstRequestMs);
    return `${Math.min(...t).toFixed(0)}..${Math.max(...t).toFixed(0)} ms`;
  };
  console.log(`  first-request range: shell ${spread("shell")}, bare ${spread("bare")}`);
}

main().catch((e) => {
  console.error(`startup benchmark failed: ${e.message}`);
  process.exit(1);
});
