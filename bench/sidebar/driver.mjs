// The sidebar benchmark's driver: builds the bench page (page/) with Vite,
// serves it from 127.0.0.1, opens it in headless Chromium, repeats the whole
// page BENCH_ROUNDS times and prints the medians with their ratio to the
// targets.
//
//   node bench/sidebar/driver.mjs [--runs N] [--rounds N]
import path from "node:path";
import { fileURLToPath } from "node:url";
import { parseArgs } from "node:util";
import { benchRounds, median } from "../lib/driver.mjs";

const { values: opt } = parseArgs({
  options: { runs: { type: "string", default: "40" }, rounds: { type: "string", default: "5" } },
});
const here = path.dirname(fileURLToPath(import.meta.url));
const rounds = await benchRounds({
  name: "sidebar",
  here,
  // The profiling build of the renderer, so that the page's Profiler measures.
  resolve: { alias: { "react-dom/client": "react-dom/profiling" } },
  query: `runs=${opt.runs}`,
  rounds: Number(opt.rounds),
  timeout: 120_000,
});

const rows = [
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
console.log(`sidebar: medians of ${opt.rounds} page loads, each the median of ${opt.runs} runs`);
console.log(`${"".padEnd(42)}${"median".padStart(10)}${"target".padStart(10)}${"ratio".padStart(8)}`);
for (const [label, key, target, unit] of rows) {
  const m = median(rounds.map((r) => r[key]));
  const shown = unit ? `${m.toFixed(2)} ${unit}` : String(m);
  const ratio = target ? (m / target).toFixed(2) : m === 0 ? "ok" : "OVER";
  console.log(`${label.padEnd(42)}${shown.padStart(10)}${`${target}${unit ? ` ${unit}` : ""}`.padStart(10)}${ratio.padStart(8)}`);
}
