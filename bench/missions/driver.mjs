// The missions benchmark's driver: builds the bench page (page/) with Vite,
// serves it from 127.0.0.1 and opens it in headless Chromium BENCH_ROUNDS
// times. Prints the medians with their ratio to the targets.
//
//   node bench/missions/driver.mjs [--runs N] [--rounds N]
import path from "node:path";
import { fileURLToPath } from "node:url";
import { parseArgs } from "node:util";
import { benchRounds, median } from "../lib/driver.mjs";

const { values: opt } = parseArgs({
  options: { runs: { type: "string", default: "20" }, rounds: { type: "string", default: "5" } },
});
const here = path.dirname(fileURLToPath(import.meta.url));
const rounds = await benchRounds({
  name: "missions",
  here,
  // The profiling build of the renderer, so that the page's Profiler measures.
  // The board's cards counted (page/CountedTaskCard.tsx).
  resolve: {
    alias: [
      { find: "react-dom/client", replacement: "react-dom/profiling" },
      { find: /^\.\/TaskCard$/, replacement: path.join(here, "page/CountedTaskCard.tsx") },
    ],
  },
  query: `runs=${opt.runs}`,
  rounds: Number(opt.rounds),
  timeout: 300_000,
  onPage: (page) => {
    if (process.env.BENCH_DEBUG) page.on("console", (m) => console.log("page:", m.text())).on("crash", () => console.log("page crashed")).on("pageerror", (e) => console.log("stack:", e.stack));
  },
});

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
