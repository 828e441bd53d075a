// The routines benchmark's driver: builds the bench page (page/) with Vite,
// serves it from 127.0.0.1, opens it in headless Chromium BENCH_ROUNDS times;
// then times the calendar request of the stand-in server
// (build/bin/tolvane-server) for 50 hourly routines over a week. Prints the
// medians with their ratio to the targets.
//
//   node bench/routines/driver.mjs [--runs N] [--rounds N]
import path from "node:path";
import { fileURLToPath } from "node:url";
import { parseArgs } from "node:util";
import { benchRounds, median } from "../lib/driver.mjs";
import { startServer } from "../lib/server.mjs";

const { values: opt } = parseArgs({
  options: { runs: { type: "string", default: "20" }, rounds: { type: "string", default: "5" } },
});
const here = path.dirname(fileURLToPath(import.meta.url));
const rounds = await benchRounds({
  name: "routines",
  here,
  // The profiling build of the renderer, so that the page's Profiler measures.
  resolve: { alias: { "react-dom/client": "react-dom/profiling" } },
  query: `runs=${opt.runs}`,
  rounds: Number(opt.rounds),
  timeout: 300_000,
});

// The stand-in server: 50 hourly routines, then the week's calendar, timed.
const server = await startServer({ name: "routines", env: { TZ: "Europe/Berlin" } });
const { call } = server;
const calendar = [];
try {
  await call("POST", "/__test/sign-in");
  const { bot } = await call("POST", "/api/bots", { name: "Bench" });
  for (let i = 0; i < 50; i++) {
    await call("POST", "/api/routines", {
      name: `Hourly ${i}`, prompt: "Go", target: { kind: "bot", id: bot.id },
      schedule: { kind: "cron", expr: `${i} * * * *` }, timezone: "Europe/Berlin", runLimitMinutes: null,
    });
  }
  const from = Date.now();
  for (let i = 0; i < Number(opt.runs); i++) {
    const t0 = performance.now();
    const answer = await call("GET", `/api/routines/calendar?from=${from}&until=${from + 7 * 86_400_000}`);
    calendar.push(performance.now() - t0);
    if (answer.occurrences.length !== 50 * 168) throw new Error(`calendar answered ${answer.occurrences.length} occurrences`);
  }
} finally {
  await server.stop();
}

const m = (key) => median(rounds.map((r) => r[key]));
const rows = [
  ["routines page of 500 routines", m("pageMs"), 100, "ms"],
  ["one routine frame, its re-render", m("frameMs"), 5, "ms"],
  ["  rows whose DOM changed", m("rowsTouched"), 1, ""],
  ["  rows it mounts (of 500)", m("rowsMounted"), 500, ""],
  ["week view, 1 routine every 5 min: to its frame", m("weekOneMs"), 100, "ms"],
  ["  its render", m("weekOneRenderMs"), 50, "ms"],
  ["  occurrences, lines drawn", `${m("weekOneOccurrences")}, ${m("weekOneLines")}`, null, ""],
  ["week view, 40 mixed routines: to its frame", m("weekMixedMs"), 100, "ms"],
  ["  its render", m("weekMixedRenderMs"), 50, "ms"],
  ["  occurrences, lines drawn", `${m("weekMixedOccurrences")}, ${m("weekMixedLines")}`, null, ""],
  ["week view, 300 routines: to its frame", m("weekManyMs"), 100, "ms"],
  ["  its render", m("weekManyRenderMs"), 50, "ms"],
  ["  occurrences, lines drawn", `${m("weekManyOccurrences")}, ${m("weekManyLines")}`, null, ""],
  ["calendar request, 50 hourly routines", median(calendar), 100, "ms"],
];
console.log(`routines: page figures are medians of ${opt.rounds} page loads, each the median of ${opt.runs} runs;`);
console.log(`the calendar figure is the median of ${opt.runs} requests`);
console.log(`${"".padEnd(44)}${"median".padStart(14)}${"target".padStart(10)}${"ratio".padStart(8)}`);
for (const [label, value, target, unit] of rows) {
  const shown = unit ? `${value.toFixed(2)} ${unit}` : String(value);
  const goal = target === null ? "" : `${target}${unit ? ` ${unit}` : ""}`;
  const ratio = target === null ? "" : (value / target).toFixed(2);
  console.log(`${label.padEnd(44)}${shown.padStart(14)}${goal.padStart(10)}${ratio.padStart(8)}`);
}
