// The sidebar benchmark's driver: builds the bench page (page/) with Vite,
// serves it from 127.0.0.1, opens it in headless Chromium, repeats the whole
// page BENCH_ROUNDS times and prints the medians with their ratio to the
// targets.
//
//   node bench/sidebar/driver.mjs [--runs N] [--rounds N]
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
  options: { runs: { type: "string", default: "40" }, rounds: { type: "string", default: "5" } },
});
const here = path.dirname(fileURLToPath(import.meta.url));
const out = fs.mkdtempSync(path.join(os.tmpdir(), "tvn-bench-sidebar-"));

await build({
  configFile: false,
  root: path.join(here, "page"),
  base: "/",
  logLevel: "warn",
  plugins: [react(), tailwindcss()],
  // The profiling build of the renderer, so that the page's Profiler measures.
  resolve: { alias: { "react-dom/client": "react-dom/profiling" } },
  build: { outDir: out, emptyOutDir: true, sourcemap: false },
});

const types = { ".html": "text/html", ".js": "text/javascript", ".css": "text/css" };
const server = http.createServer((req, res) => {
  const file = path.join(out, path.normalize(new URL(req.url, "http://x").pathname).replace(/^\/+/, "") || "index.html");
  if (!file.startsWith(out) || !fs.existsSync(file) || fs.statSync(file).isDirectory()) {
    res.writeHead(404).end();
    return;
  }
  res.writeHead(200, { "content-type": types[path.extname(file)] ?? "application/octet-stream" });
  fs.createReadStream(file).pipe(res);
});
await new Promise((r) => server.listen(0, "127.0.0.1", r));
const origin = `http://127.0.0.1:${server.address().port}`;

const browser = await chromium.launch({
  executablePath: process.env.TVN_CHROMIUM ?? "/usr/bin/chromium",
  headless: true,
  args: ["--no-sandbox", "--disable-gpu", "--disable-background-networking", "--disable-component-update", "--no-first-run"],
});

const rounds = [];
try {
  for (let i = 0; i < Number(opt.rounds); i++) {
    const page = await browser.newPage({ viewport: { width: 1200, height: 800 } });
    await page.goto(`${origin}/index.html?runs=${opt.runs}`);
    await page.waitForFunction(() => window.bench || window.benchError, null, { timeout: 120_000 });
    const error = await page.evaluate(() => window.benchError);
    if (error) throw new Error(error);
    rounds.push(await page.evaluate(() => window.bench));
    await page.close();
  }
} finally {
  await browser.close();
  server.close();
  fs.rmSync(out, { recursive: true, force: true });
}

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};
const rows = [
  ["useRoster (1,000 bots, 20,000 threads)", "rosterMs", 5, "ms"],
  ["sidebar render after a thread update", "threadUpdateMs", 16, "ms"],
  ["  the same, with the store's update", "threadUpdateTotalMs", 16, "ms"],
  ["  the store's copy of the threads alone", "storeCopyMs", 16, "ms"],
  ["sidebar render after a search keystroke", "keystrokeMs", 16, "ms"],
  ["palette open to rendered list", "paletteOpenMs", 50, "ms"],
  ["  of which the palette's render", "paletteRenderMs", 50, "ms"],
  ["  an empty modal dialog over the page", "bareModalMs", 50, "ms"],
  ["sidebar commits for 60 streamed deltas", "deltaSidebarCommits", 0, ""],
  ["search requests for 6 fast keys", "paletteSearches", 1, ""],
];
console.log(`sidebar: medians of ${opt.rounds} page loads, each the median of ${opt.runs} runs`);
console.log(`${"".padEnd(42)}${"median".padStart(10)}${"target".padStart(10)}${"ratio".padStart(8)}`);
for (const [label, key, target, unit] of rows) {
  const m = median(rounds.map((r) => r[key]));
  const shown = unit ? `${m.toFixed(2)} ${unit}` : String(m);
  const ratio = target ? (m / target).toFixed(2) : m === 0 ? "ok" : "OVER";
  console.log(`${label.padEnd(42)}${shown.padStart(10)}${`${target}${unit ? ` ${unit}` : ""}`.padStart(10)}${ratio.padStart(8)}`);
}
