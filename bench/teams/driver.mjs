// The team files benchmark's driver: starts the stand-in server
// (build/bin/tolvane-server, a database file of its own) with one event
// stream open, then previews and imports the largest team files the client
// sends (a 10,000-bot team, and 1,000,000-character files of padding) while a
// second connection asks for /api/health every 5 ms; then, in headless
// Chromium on the built client (build/bin/web), times the review screen of
// the 10,000-bot team from "Review" to its first rows drawn. Prints the
// medians of BENCH_RUNS rounds with their ratio to the targets.
//
//   node bench/teams/driver.mjs [--runs N] [--server PATH] [--web DIR]
//
// --server starts another build of the server (a launcher like
// build/bin/tolvane-server) and --web serves another build of the client, to
// compare one version with another.
import http from "node:http";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { parseArgs } from "node:util";
import { launchChromium, median } from "../lib/driver.mjs";
import { startServer } from "../lib/server.mjs";
import { load, machineLine } from "../lib/machine.mjs";

const { values: opt } = parseArgs({
  options: { runs: { type: "string", default: "5" }, server: { type: "string" }, web: { type: "string" } },
});
const runs = Number(opt.runs);
const here = path.dirname(fileURLToPath(import.meta.url));
const root = path.resolve(here, "../..");

/** A team file of `n` bots in the layout the server writes, with a channel of all of them and a routine each tenth bot. */
export function teamOf(n) {
  const bots = Array.from({ length: n }, (_, i) => ({
    key: `bot${i + 1}`,
    name: `Agent ${i + 1}`,
    approvalMode: "ask",
    ...(i === 0 ? { chiefOfStaff: true } : {}),
  }));
  const channels = [{ key: "channel1", name: "all-hands", description: "", instructions: "", members: bots.map((b) => b.key) }];
  const routines = bots
    .filter((_, i) => i % 10 === 0)
    .map((b) => ({ name: `Check-in ${b.key}`, prompt: "Report.", target: b.key, schedule: { kind: "weekly", days: [1], time: "09:00" }, timezone: "UTC" }));
  const data = { version: 1, name: "Big team", section: "Big team", bots, channels, routines, skills: [] };
  return "# Big team\n\n```tolvane-team\n" + JSON.stringify(data) + "\n```\n";
}

const smallTeam = teamOf(1);
const files = [
  ["10,000 bots", teamOf(10_000)],
  ["1,000,000 characters of quotes", '"'.repeat(1_000_000 - smallTeam.length) + smallTeam],
  ["1,000,000 control characters", "\u0001".repeat(1_000_000 - smallTeam.length) + smallTeam],
];

/**
 * Hostile texts of the shapes that make a backtracking pattern try every
 * split: the opening line of a block followed by line feeds and no closing
 * line. Each is refused or read; what counts is how long it takes and how
 * long other requests wait meanwhile.
 */
const hostile = [
  ["team file: open fence, 999,980 line feeds", "/api/teams/preview", { text: "```tolvane-team\n" + "\n".repeat(999_980) }],
  ["team import: open fence, 999,980 line feeds", "/api/teams/import", { text: "```tolvane-team\n" + "\n".repeat(999_980) }],
  ["skill: open front matter, 199,990 line feeds", "/api/skills/preview", { text: "---\n" + "\n".repeat(199_990) }],
  ["skill: heading mark, 199,990 carriage returns", "/api/skills/preview", { text: "#" + "\r".repeat(199_990) }],
];

const server = await startServer({
  name: "teams",
  ...(opt.server ? { executable: opt.server } : {}),
  env: { TVN_WEB_DIR: path.resolve(opt.web ?? path.join(root, "build/bin/web")) },
});
const { port } = server;
const call = server.request;

/** Runs `work` while a second connection asks for health every 5 ms; answers its time and the longest health wait. */
async function whileHealthAsked(work) {
  const other = new http.Agent({ keepAlive: true, maxSockets: 1 });
  let stop = false;
  let longest = 0;
  const ask = () =>
    new Promise((resolve, reject) => {
      const t0 = performance.now();
      http
        .get({ host: "127.0.0.1", port, path: "/api/health", agent: other }, (res) => {
          res.resume();
          res.on("end", () => resolve(performance.now() - t0));
        })
        .on("error", reject);
    });
  const asking = (async () => {
    while (!stop) {
      longest = Math.max(longest, await ask());
      await new Promise((r) => setTimeout(r, 5));
    }
  })();
  await new Promise((r) => setTimeout(r, 20));
  const t0 = performance.now();
  await work();
  const ms = performance.now() - t0;
  stop = true;
  await asking;
  other.destroy();
  return { ms, longest };
}

// An open event stream, as the client keeps one: its frames are part of an import's cost.
function openStream() {
  let frames = 0;
  const req = http.get({ host: "127.0.0.1", port, path: "/api/events", headers: { cookie: server.cookie } }, (res) => {
    res.on("data", (c) => (frames += String(c).split("\ndata: ").length - 1));
  });
  return { req, frames: () => frames };
}

const figures = new Map(files.map(([label]) => [label, { preview: [], previewWait: [], importMs: [], importWait: [], frames: [] }]));
const screen = { opened: [], rows: [] };
const hostileFigures = new Map(hostile.map(([label]) => [label, { ms: [], wait: [] }]));
try {
  for (let round = 0; round < runs; round++) {
    for (const [label, text] of files) {
      await call("POST", "/__test/reset");
      await call("POST", "/__test/sign-in");
      const stream = openStream();
      await new Promise((r) => setTimeout(r, 50));
      const f = figures.get(label);
      let preview;
      const p = await whileHealthAsked(async () => {
        preview = await call("POST", "/api/teams/preview", { text });
      });
      if (preview.status !== 200) throw new Error(`${label}: preview answered ${preview.status} ${JSON.stringify(preview.json).slice(0, 300)}`);
      const before = stream.frames();
      let imported;
      const i = await whileHealthAsked(async () => {
        imported = await call("POST", "/api/teams/import", { text: preview.json.text });
      });
      if (imported.status !== 200) throw new Error(`${label}: import answered ${imported.status}`);
      await new Promise((r) => setTimeout(r, 100));
      f.preview.push(p.ms);
      f.previewWait.push(p.longest);
      f.importMs.push(i.ms);
      f.importWait.push(i.longest);
      f.frames.push(stream.frames() - before);
      stream.req.destroy();
    }
  }
  for (let round = 0; round < runs; round++) {
    for (const [label, route, body] of hostile) {
      await call("POST", "/__test/reset");
      await call("POST", "/__test/sign-in");
      let answer;
      const h = await whileHealthAsked(async () => {
        answer = await call("POST", route, body);
      });
      if (answer.status !== 400 && answer.status !== 200) throw new Error(`${label}: answered ${answer.status}`);
      hostileFigures.get(label).ms.push(h.ms);
      hostileFigures.get(label).wait.push(h.longest);
    }
  }
  await reviewScreen();
} finally {
  await server.stop();
}

/** The review screen of the 10,000-bot team in Chromium, from the click on "Review" to its rows drawn; also how many rows it mounts. */
async function reviewScreen() {
  const url = "https://example.com/big.team.md";
  await call("POST", "/__test/reset");
  await call("POST", "/__test/sign-in");
  await call("POST", "/__test/team-address", { url, text: files[0][1] });
  const browser = await launchChromium();
  try {
    for (let round = 0; round < runs; round++) {
      const page = await browser.newPage({ viewport: { width: 1200, height: 800 } });
      await page.goto(`http://127.0.0.1:${port}/`);
      await page.evaluate(async () => (await fetch("/__test/sign-in", { method: "POST" })).status);
      await page.goto(`http://127.0.0.1:${port}/`);
      await page.getByRole("button", { name: "Import or share a team" }).click();
      await page.getByRole("tab", { name: "Import a team" }).click();
      await page.getByRole("textbox", { name: "Team package URL" }).fill(url);
      const review = page.getByRole("button", { name: "Review", exact: true });
      // Timed in the page: from the click to the frame after the heading shows.
      await review.evaluate((button) => {
        window.reviewOpened = new Promise((resolve) => {
          const t0 = performance.now();
          const look = () => {
            if ([...document.querySelectorAll("h4")].some((h) => h.textContent === "10000 bots"))
              requestAnimationFrame(() => resolve(performance.now() - t0));
            else requestAnimationFrame(look);
          };
          button.click();
          look();
        });
      });
      screen.opened.push(await page.evaluate(() => window.reviewOpened));
      screen.rows.push(await page.locator("dialog [data-index], dialog li").count());
      await page.close();
    }
  } finally {
    await browser.close();
  }
}

console.log(machineLine("teams"));
console.log(`teams: medians of ${runs} rounds; "longest health wait" is the longest a /api/health request asked every 5 ms meanwhile waited`);
console.log(`${"".padEnd(46)}${"median".padStart(12)}${"target".padStart(10)}${"ratio".padStart(8)}`);
const row = (label, value, target, unit) => {
  const shown = unit ? `${value.toFixed(1)} ${unit}` : String(value);
  console.log(`${label.padEnd(46)}${shown.padStart(12)}${`${target}${unit ? ` ${unit}` : ""}`.padStart(10)}${(value / target).toFixed(2).padStart(8)}`);
};
for (const [label, text] of files) {
  const f = figures.get(label);
  console.log(`${label} (${Buffer.byteLength(text)} bytes)`);
  row("  preview", median(f.preview), 500, "ms");
  row("    longest health wait", median(f.previewWait), 100, "ms");
  row("  import", median(f.importMs), 1000, "ms");
  row("    longest health wait", median(f.importWait), 100, "ms");
  row("    frames on the event stream", median(f.frames), 10, "");
}
console.log("hostile texts (refused or read)");
for (const [label] of hostile) {
  const f = hostileFigures.get(label);
  row(`  ${label}`, median(f.ms), 500, "ms");
  row("    longest health wait", median(f.wait), 100, "ms");
}
console.log("review screen in Chromium");
row("  10,000 bots, from Review to its rows drawn", median(screen.opened), 1000, "ms");
row("    rows it mounts", median(screen.rows), 100, "");
console.log(`load average at the end ${load()}`);
