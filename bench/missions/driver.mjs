// The missions benchmark's driver: builds the bench page (page/) with Vite,
// serves it from 127.0.0.1 and opens it in headless Chromium BENCH_ROUNDS
// times. Prints the medians with their ratio to the targets.
//
//   node bench/missions/driver.mjs [--runs N] [--rounds N]
import http from "node:http";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { parseArgs } from "node:util";
import { build } from "vite";
import react from "@vitejs/plugin-react";
import tailwindcss from "@tailwindcss/vite";
import { chromium } from "playwright-core";

const { values: opt } = parseArgs({
  options: { runs: { type: "string", default: "20" }, rounds: { type: "string", default: "5" } },
});
const here = path.dirname(fileURLToPath(import.meta.url));
const out = fs.mkdtempSync(path.join(os.tmpdir(), "tvn-bench-missions-"));

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};

await build({
  configFile: false,
  root: path.join(here, "page"),
  base: "/",
  logLevel: "warn",
  plugins: [react(), tailwindcss()],
  // The profiling build of the renderer, so that the page's Profiler measures.
  // The board's cards counted (page/CountedTaskCard.tsx).
  resolve: {
    alias: [
      { find: "react-dom/client", replacement: "react-dom/profiling" },
      { find: /^\.\/TaskCard$/, replacement: path.join(here, "page/CountedTaskCard.tsx") },
    ],
  },
  build: { outDir: out, emptyOutDir: true, sourcemap: false },
});

const types = { ".html": "text/html", ".js": "text/javascript", ".css": "text/css" };
const files = http.createServer((req, res) => {
  const file = path.join(out, path.normalize(new URL(req.url, "http://x").pathname).replace(/^\/+/, "") || "index.html");
  if (!file.startsWith(out) || !fs.existsSync(file) || fs.statSync(file).isDirectory()) {
    res.writeHead(404).end();
    return;
  }
  res.writeHead(200, { "content-type": types[path.extname(file)] ?? "application/octet-stream" });
  fs.createReadStream(file).pipe(res);
});
await new Promise((r) => files.listen(0, "127.0.0.1", r));
const origin = `http://127.0.0.1:${files.address().port}`;

const browser = await chromium.launch({
  executablePath: process.env.TVN_CHROMIUM ?? "/usr/bin/chromium",
  headless: true,
  args: ["--no-sandbox", "--disable-gpu", "--disable-background-networking", "--disable-component-update", "--no-first-run"],
});
const rounds = [];
try {
  for (let i = 0; i < Number(opt.rounds); i++) {
    const page = await browser.newPage({ viewport: { width: 1200, height: 800 } });
    if (process.env.BENCH_DEBUG) page.on("console", (m) => console.log("page:", m.text())).on("crash", () => console.log("page crashed")).on("pageerror", (e) => console.log("stack:", e.stack));
    await page.goto(`${origin}/index.html?runs=${opt.runs}`);
    await page.waitForFunction(() => window.bench || window.benchError, null, { timeout: 300_000 });
    const error = await page.evaluate(() => window.benchError);
    if (error) throw new Error(error);
    rounds.push(await page.evaluate(() => window.bench));
    await page.close();
  }
} finally {
  await browser.close();
  files.close();
  fs.rmSync(out, { recursive: true, force: true });
}

const m = (key) => median(rounds.map((r) => r[key]));
if (rounds.some((r) => r.streamed !== 1)) throw new Error("the streamed text did not reach the store");
const rows = [
  ["board of 500 tasks", m("boardMs"), 150, "ms"],
  ["one task frame, its re-render", m("frameMs"), null, "ms"],
  ["  cards rendered again", m("frameCards"), 2, ""],
  ["streamed text, cards rendered (20 flushes)", m("streamCards"), 0, ""],
  ["listing of 2,000 folders", m("listMs"), 150, "ms"],
  ["  folder rows it mounts (of 2,000)", m("foldersMounted"), null, ""],
];
console.log(`missions: medians of ${opt.rounds} page loads, each the median of ${opt.runs} runs`);
console.log(`${"".padEnd(44)}${"median".padStart(10)}${"target".padStart(10)}${"ratio".padStart(8)}`);
for (const [label, value, target, unit] of rows) {
  const shown = unit ? `${value.toFixed(2)} ${unit}` : String(value);
  const ratio = target === null ? "" : target === 0 ? (value === 0 ? "0.00" : "over") : (value / target).toFixed(2);
  const goal = target === null ? "" : `${target}${unit ? ` ${unit}` : ""}`;
  console.log(`${label.padEnd(44)}${shown.padStart(10)}${goal.padStart(10)}${ratio.padStart(8)}`);
}
