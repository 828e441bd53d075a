// The sidebar benchmark's page: the real Sidebar and CommandPalette under a
// router of their own, over a store of 1,000 bots and 20,000 threads. It
// measures in the page and leaves the samples on `window.bench`.
import { Profiler, type ProfilerOnRenderCallback } from "react";
import { createRoot } from "react-dom/client";
import { flushSync } from "react-dom";
import { createMemoryHistory, createRootRoute, createRoute, createRouter, Outlet, RouterProvider } from "@tanstack/react-router";
import type { Bot, Channel, Mission, Thread } from "@tolvane/wire";
import { api } from "../../../web/src/lib/api";
import { activityByOwner, buildRoster, rosterOf, updateRoster } from "../../../web/src/state/roster";
import { initialAppData, useApp } from "../../../web/src/state/useApp";
import { Sidebar } from "../../../web/src/components/sidebar/Sidebar";
import { CommandPalette } from "../../../web/src/components/dialogs/CommandPalette";
import "./styles.css";
import { median } from "../../lib/page";
import { sidebarBot } from "./bots";

const BOTS = 1000;
const THREADS = 20_000;
const RUNS = Number(new URLSearchParams(location.search).get("runs") ?? "40");

const bot = (i: number): Bot =>
  sidebarBot(i, {
    activity: i % 50 === 0 ? "working" : "idle",
    section: i % 5 < 3 ? `Kesta ${i % 20}` : null,
    chiefOfStaff: i % 100 === 0,
    hidden: i % 41 === 0,
  });

function seed() {
  const bots: Record<string, Bot> = {};
  for (let i = 0; i < BOTS; i++) bots[`b${i}`] = bot(i);
  const threads: Record<string, Thread> = {};
  for (let i = 0; i < THREADS; i++) {
    const at = 1_000_000 + ((i * 7919) % THREADS) * 1000;
    threads[`t${i}`] = {
      id: `t${i}`,
      ownerKind: i % 40 === 39 ? "channel" : "bot",
      ownerId: i % 40 === 39 ? `c${i % 20}` : `b${i % BOTS}`,
      title: "",
      archived: i % 17 === 0,
      createdAt: at,
      updatedAt: at,
      lastReadAt: i % 9 === 0 ? 0 : at,
    };
  }
  const channels: Record<string, Channel> = {};
  for (let i = 0; i < 20; i++) {
    channels[`c${i}`] = {
      id: `c${i}`, name: `channel-${i}`, description: "", instructions: "", section: null, cwd: null,
      members: [`b${i}`], responder: { kind: "mentions" }, missionId: null,
    };
  }
  const missions: Record<string, Mission> = {};
  for (let i = 0; i < 10; i++) {
    missions[`m${i}`] = {
      id: `m${i}`, name: `Mission ${i}`, description: "", goal: "g", folder: "/tmp", status: "active", progress: i * 10,
      channelId: "c0", commanderId: "b0", threadId: "t0", autonomous: false, evalSchedule: null, autoContinue: false,
      maxRunsPerDay: 5, nextEvalAt: null, createdAt: i,
    };
  }
  useApp.setState({ ...initialAppData(), hydrated: true, connection: "live", bots, threads, channels, missions });
}

let commits = 0;
let rendered = 0;
let paletteRendered = 0;
const onRender: ProfilerOnRenderCallback = (_id, _phase, actualDuration) => {
  commits++;
  rendered += actualDuration;
};

const root = createRootRoute({
  component: () => (
    <div style={{ display: "flex", height: "100vh" }}>
      <div style={{ display: "flex", flexDirection: "column" }}>
        <Profiler id="sidebar" onRender={onRender}>
          <Sidebar />
        </Profiler>
      </div>
      <Outlet />
      <Profiler id="palette" onRender={(_i, _p, d) => void (paletteRendered += d)}>
        <CommandPalette />
      </Profiler>
    </div>
  ),
});
const chat = createRoute({ getParentRoute: () => root, path: "/chat/$threadId", component: () => null });
const router = createRouter({ routeTree: root.addChildren([chat]), history: createMemoryHistory({ initialEntries: ["/"] }) });

const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));
const frame = () => new Promise((r) => requestAnimationFrame(() => r(null)));

function time(fn: () => void): number {
  const t0 = performance.now();
  fn();
  return performance.now() - t0;
}

/** Sets a text field's value the way typing does, so React sees the change. */
function typeInto(input: HTMLInputElement, value: string) {
  const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!;
  flushSync(() => {
    setter.call(input, value);
    input.dispatchEvent(new Event("input", { bubbles: true }));
  });
}

async function run() {
  seed();
  let searches = 0;
  api.search = async () => {
    searches++;
    return { messages: [] };
  };
  createRoot(document.getElementById("root")!).render(<RouterProvider router={router as never} />);
  while (!document.querySelector("[data-bot-row]")) await sleep(20);
  await sleep(300);

  const out: Record<string, number> = {};

  // useRoster's work after a thread frame: the bots whose activity the
  // frame changed move in the last roster, their activity read from the
  // per-owner index the frame kept current; beside it a roster built afresh.
  const roster: number[] = [];
  const fresh: number[] = [];
  let last = rosterOf(useApp.getState().bots, activityByOwner(useApp.getState().threads, "bot"), false);
  for (let i = 0; i < RUNS; i++) {
    const t = useApp.getState().threads[`t${(i * 211 + 3) % THREADS}`];
    useApp.getState().applyFrame({ kind: "thread", thread: { ...t, updatedAt: 7_000_000_000 + i } });
    const { bots, threads } = useApp.getState();
    roster.push(time(() => void (last = updateRoster(last, activityByOwner(threads, "bot")))));
    fresh.push(time(() => buildRoster(bots, activityByOwner(threads, "bot"), false)));
    flushSync(() => {});
    await frame();
  }
  out.rosterMs = median(roster);
  out.rosterFreshMs = median(fresh);

  // A thread frame: the store update, the roster and the sidebar's render, committed.
  // The sidebar's part is its render (the roster's recomputation included).
  const update: number[] = [];
  const total: number[] = [];
  const store: number[] = [];
  for (let i = 0; i < RUNS; i++) {
    // The store's own work for a thread frame (its subscribers' selectors
    // included), the render that follows left out of the timing.
    const s = useApp.getState().threads[`t${(i * 173 + 7) % THREADS}`];
    store.push(time(() => useApp.getState().applyFrame({ kind: "thread", thread: { ...s, updatedAt: 8_000_000_000 + i } })));
    flushSync(() => {});
    await frame();

    const t = useApp.getState().threads[`t${(i * 131) % THREADS}`];
    const at = 9_000_000_000 + i;
    rendered = 0;
    total.push(time(() => flushSync(() => useApp.getState().applyFrame({ kind: "thread", thread: { ...t, updatedAt: at } }))));
    update.push(rendered);
    await frame();
  }
  out.threadUpdateMs = median(update);
  out.threadUpdateTotalMs = median(total);
  out.storeMs = median(store);

  // Search keystrokes in the sidebar's box, from one letter to a whole query and back.
  const search = document.querySelector<HTMLInputElement>('input[aria-label="Search bots"]')!;
  const keys: number[] = [];
  const word = "bot 12";
  for (let i = 0; i < RUNS; i++) {
    const n = (i % (word.length * 2)) + 1;
    const text = n <= word.length ? word.slice(0, n) : word.slice(0, word.length * 2 - n);
    rendered = 0;
    typeInto(search, text);
    keys.push(rendered);
    await frame();
  }
  typeInto(search, "");
  out.keystrokeMs = median(keys);

  // Streamed text: deltas for a bot's live turn over several animation frames.
  await sleep(100);
  commits = 0;
  for (let i = 0; i < 60; i++) {
    useApp.getState().applyFrame({
      kind: "runtime",
      event: { type: "content.delta", threadId: "t1", botId: "b1", streamKind: "assistant_text", delta: "word " },
    } as never);
    if (i % 6 === 5) await frame();
  }
  await sleep(200);
  out.deltaSidebarCommits = commits;

  // The palette: from the shortcut to its rendered list.
  const open: number[] = [];
  const openRender: number[] = [];
  for (let i = 0; i < Math.min(RUNS, 20); i++) {
    paletteRendered = 0;
    open.push(
      time(() => flushSync(() => void window.dispatchEvent(new KeyboardEvent("keydown", { key: "k", ctrlKey: true })))),
    );
    openRender.push(paletteRendered);
    if (!document.querySelector('dialog[aria-label="Command palette"] [role="option"]')) throw new Error("palette did not open");
    await frame();
    flushSync(() => void window.dispatchEvent(new KeyboardEvent("keydown", { key: "k", ctrlKey: true })));
    await frame();
  }
  out.paletteOpenMs = median(open);
  // The platform's own cost: an empty modal dialog over the same page.
  const bare: number[] = [];
  for (let i = 0; i < Math.min(RUNS, 20); i++) {
    const d = document.body.appendChild(document.createElement("dialog"));
    bare.push(time(() => { d.showModal(); void d.offsetHeight; }));
    d.close();
    d.remove();
    await frame();
  }
  out.bareModalMs = median(bare);
  out.paletteRenderMs = median(openRender);

  // Fast typing in the palette (a key every 40 ms) sends one search.
  window.dispatchEvent(new KeyboardEvent("keydown", { key: "k", ctrlKey: true }));
  await frame();
  const field = document.querySelector<HTMLInputElement>('dialog[aria-label="Command palette"] input')!;
  searches = 0;
  for (let n = 1; n <= word.length; n++) {
    typeInto(field, word.slice(0, n));
    await sleep(40);
  }
  await sleep(400);
  out.paletteSearches = searches;

  window.bench = out;
}

// The figures go to `window.bench` for Playwright, and to the driver's
// listener when it asks for them (a WebKitGTK window has no other way out).
function deliver(figures: Record<string, number> | null, error?: string) {
  if (figures) window.bench = figures;
  else window.benchError = error;
  const to = new URLSearchParams(location.search).get("post");
  if (to) void fetch(to, { method: "POST", body: JSON.stringify(figures ?? { error }) });
}

const scene = new URLSearchParams(location.search).get("scene");
(scene === "app"
  ? import("./app").then((m) => m.runApp())
  : scene === "roster"
    ? import("./roster").then((m) => m.runRoster())
    : run().then(() => window.bench!)
).then(
  (figures) => deliver(figures),
  (e) => deliver(null, String(e?.stack ?? e)),
);
