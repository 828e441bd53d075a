// The settings benchmark's driver: builds the bench page (page/) with Vite,
// serves it from 127.0.0.1, opens it in headless Chromium, repeats the whole
// page BENCH_ROUNDS times and prints the medians with their ratio to the
// targets.
//
//   node bench/settings/driver.mjs [--runs N] [--rounds N]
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
  options: { runs: { type: "string", default: "60" }, rounds: { type: "string", default: "5" } },
});
const here = path.dirname(fileURLToPath(import.meta.url));
const out = fs.mkdtempSync(path.join(os.tmpdir(), "tvn-bench-settings-"));

await build({
  configFile: false,
  root: path.join(here, "page"),
  base: "/",
  logLevel: "warn",
  plugins: [react(), tailwindcss()],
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
  ["keystroke in a 200,000-character note", "keystrokeMs", 16, "ms"],
  ["  the same, with the text area laid out", "keystrokeLayoutMs", 16, "ms"],
  ["  of which the input event's handlers", "handlersMs", 16, "ms"],
  ["  a bare text area outside React", "bareMs", 16, "ms"],
];
console.log(`settings: medians of ${opt.rounds} page loads, each the median of ${opt.runs} keystrokes`);
console.log(`${"".padEnd(42)}${"median".padStart(10)}${"target".padStart(10)}${"ratio".padStart(8)}`);
for (const [label, key, target, unit] of rows) {
  const m = median(rounds.map((r) => r[key]));
  console.log(`${label.padEnd(42)}${`${m.toFixed(2)} ${unit}`.padStart(10)}${`${target} ${unit}`.padStart(10)}${(m / target).toFixed(2).padStart(8)}`);
}
