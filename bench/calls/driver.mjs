// The calls benchmark's driver: builds the bench page (page/) with Vite,
// serves it from 127.0.0.1, opens it in headless Chromium --rounds times and
// prints the medians over the rounds with their ratio to the targets.
//
//   node bench/calls/driver.mjs [--seconds N] [--rounds N]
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
  options: { seconds: { type: "string", default: "60" }, rounds: { type: "string", default: "3" } },
});
const here = path.dirname(fileURLToPath(import.meta.url));
const out = fs.mkdtempSync(path.join(os.tmpdir(), "tvn-bench-calls-"));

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
  resolve: { alias: { "react-dom/client": "react-dom/profiling" } },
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
    await page.goto(`${origin}/index.html?seconds=${opt.seconds}`);
    await page.waitForFunction(() => window.bench || window.benchError, null, { timeout: (Number(opt.seconds) + 120) * 1000 });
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
const rows = [
  [`screen frame (${m("frameKb")} KB JPEG), decode to layout`, m("frameMs"), 8, "ms"],
  ["  95th percentile", m("frameP95Ms"), 8, "ms"],
  ["  its React render", m("frameRenderMs"), 8, "ms"],
  ["  DOM nodes changed by a frame (most)", m("nodesChanged"), 1, ""],
  ["reply committed to speech request", m("replyMs"), 50, "ms"],
  ["  95th percentile", m("replyP95Ms"), 50, "ms"],
];
console.log(
  `calls: medians of ${opt.rounds} page loads; each load ${m("frames")} screen frames at 10 a second ` +
    `and 50 replies, the first of each left out as warm-up`,
);
console.log(`${"".padEnd(44)}${"median".padStart(10)}${"target".padStart(10)}${"ratio".padStart(8)}`);
for (const [label, value, target, unit] of rows) {
  const shown = unit ? `${value.toFixed(2)} ${unit}` : String(value);
  console.log(`${label.padEnd(44)}${shown.padStart(10)}${`${target}${unit ? ` ${unit}` : ""}`.padStart(10)}${(value / target).toFixed(2).padStart(8)}`);
}
