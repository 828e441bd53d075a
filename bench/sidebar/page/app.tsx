// The sidebar benchmark's second scene: the app's sidebar and palette at the
// size of a busy desktop (300 bots, 40 channels, 5,000 threads), fed by the
// real live channel over an event source of the page's own. It measures what
// a person feels: the longest task while threads arrive in a burst, the
// frames of a scroll through the sidebar, and the time from opening a dialog
// or typing in the palette to the frame that shows it. Runs in Chromium and
// in a bare WebKitGTK window alike.
import { createRoot } from "react-dom/client";
import { createMemoryHistory, createRootRoute, createRoute, createRouter, Outlet, RouterProvider } from "@tanstack/react-router";
import type { Bootstrap, Bot, Channel, Mission, Thread } from "@tolvane/wire";
import { api } from "../../../web/src/lib/api";
import { startLiveEvents } from "../../../web/src/state/live";
import { useApp } from "../../../web/src/state/useApp";
import { drawnByGpu } from "../../../web/src/lib/rendering";
import { Sidebar } from "../../../web/src/components/sidebar/Sidebar";
import { CommandPalette } from "../../../web/src/components/dialogs/CommandPalette";
import { OverlayHost } from "../../../web/src/components/frame/OverlayHost";
import "./styles.css";
import { median, sleep } from "../../lib/page";
import { sidebarBot } from "./bots";

const params = new URLSearchParams(location.search);
const BOTS = 300;
const CHANNELS = 40;
const THREADS = 5000;
const RUNS = Number(params.get("runs") ?? "15");
const BURST_RATE = Number(params.get("burstRate") ?? "50");
const BURST_SECONDS = Number(params.get("burstSeconds") ?? "20");
const cases = new Set((params.get("cases") ?? "burst,scroll,dialogs").split(","));

const bot = (i: number): Bot =>
  sidebarBot(i, {
    activity: i % 50 === 0 ? "working" : i % 77 === 0 ? "waiting-on-you" : "idle",
    section: i % 5 < 3 ? `Kesta ${i % 12}` : null,
    chiefOfStaff: i === 0,
  });

const threadOf = (i: number, at: number): Thread => ({
  id: `t${i}`,
  ownerKind: i % 10 === 9 ? "channel" : "bot",
  ownerId: i % 10 === 9 ? `c${i % CHANNELS}` : `b${i % BOTS}`,
  title: "",
  archived: i % 17 === 0,
  createdAt: at,
  updatedAt: at,
  lastReadAt: i % 9 === 0 ? 0 : at,
});

function snapshot(): Bootstrap {
  const bots = Array.from({ length: BOTS }, (_, i) => bot(i));
  const threads = Array.from({ length: THREADS }, (_, i) => threadOf(i, 1_000_000 + ((i * 7919) % THREADS) * 1000));
  const channels: Channel[] = Array.from({ length: CHANNELS }, (_, i) => ({
    id: `c${i}`, name: `channel-${i}`, description: "", instructions: "", section: null, cwd: null,
    members: [`b${i}`], responder: { kind: "mentions" }, missionId: null,
  }));
  const missions: Mission[] = Array.from({ length: 5 }, (_, i) => ({
    id: `m${i}`, name: `Mission ${i}`, description: "", goal: "g", folder: "/tmp", status: "active", progress: i * 10,
    channelId: "c0", commanderId: "b0", threadId: "t0", autonomous: false, evalSchedule: null, autoContinue: false,
    maxRunsPerDay: 5, nextEvalAt: null, createdAt: i,
  }));
  return { serverId: "bench", version: "1", bots, threads, channels, missions, routines: [], tasks: [], lastEventId: "e-0" } as unknown as Bootstrap;
}

// ---------------------------------------------------------------- the server's side of the live channel

/** An event source whose frames the page sends, each as a task of its own like a real stream's. */
class BenchSource {
  static current: BenchSource | null = null;
  readonly readyState = 1;
  onmessage: ((ev: MessageEvent) => void) | null = null;
  onerror: ((ev: Event) => void) | null = null;
  private n = 0;
  constructor(readonly url: string) {
    BenchSource.current = this;
    setTimeout(() => this.send({ kind: "hello", resumed: false }), 0);
  }
  send(frame: unknown) {
    this.onmessage?.(new MessageEvent("message", { data: JSON.stringify(frame), lastEventId: `e-${++this.n}` }));
  }
  /** The live channel listens for the server's heartbeat; this stream sends none. */
  addEventListener() {}
  close() {}
}

// ---------------------------------------------------------------- measuring

/** A main-thread block: the longest gap seen by a 5 ms ticker, less its period. */
function blockWatch() {
  let last = performance.now();
  let longest = 0;
  let on = true;
  const tick = () => {
    const now = performance.now();
    longest = Math.max(longest, now - last - 5);
    last = now;
    if (on) setTimeout(tick, 5);
  };
  setTimeout(tick, 5);
  let longTask = 0;
  let over50 = 0;
  let blocked = 0;
  let observer: PerformanceObserver | null = null;
  if (PerformanceObserver.supportedEntryTypes?.includes("longtask")) {
    observer = new PerformanceObserver((list) => {
      for (const e of list.getEntries()) {
        longTask = Math.max(longTask, e.duration);
        over50++;
        blocked += e.duration - 50;
      }
    });
    observer.observe({ type: "longtask", buffered: false });
  } // else an engine without long-task entries: the ticker alone
  return () => {
    on = false;
    observer?.disconnect();
    return { longest: Math.max(0, longest), longTask: observer ? longTask : NaN, over50: observer ? over50 : NaN, blocked: observer ? blocked : NaN };
  };
}

const nextFrame = () => new Promise<number>((r) => requestAnimationFrame(r));
const afterFrame = () =>
  new Promise<number>((r) => {
    const ch = new MessageChannel();
    ch.port1.onmessage = () => r(performance.now());
    ch.port2.postMessage(0);
  });

/**
 * From `act` to the frame that shows its result. `work` is the main
 * thread's share: the act with the renders it started, and the frame's
 * style, layout and paint (from its animation frame to the first task after
 * it); `shown` runs to the next animation frame after that one, which waits
 * for the frame to be drawn.
 */
async function toFrame(act: () => void) {
  const t0 = performance.now();
  act();
  await null; // the renders the act scheduled as microtasks
  const t1 = performance.now();
  const raf = await nextFrame();
  const rafStart = performance.now();
  const painted = await afterFrame();
  await nextFrame();
  const shown = performance.now();
  void raf;
  return { work: t1 - t0 + (painted - rafStart), shown: shown - t0 };
}

function key(k: string, ctrlKey = false) {
  window.dispatchEvent(new KeyboardEvent("keydown", { key: k, ctrlKey, bubbles: true }));
}

/** Sets a text field's value the way typing does, so React sees the change. */
function typeInto(input: HTMLInputElement, value: string) {
  const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!;
  setter.call(input, value);
  input.dispatchEvent(new Event("input", { bubbles: true }));
}

async function until<T>(find: () => T | null | undefined): Promise<T> {
  for (let i = 0; i < 500; i++) {
    const v = find();
    if (v) return v;
    await sleep(10);
  }
  throw new Error("timed out waiting for the page");
}

// ---------------------------------------------------------------- the page

const root = createRootRoute({
  component: () => (
    <div style={{ display: "flex", height: "100vh" }}>
      <div style={{ display: "flex", flexDirection: "column" }}>
        <Sidebar />
      </div>
      <main style={{ flex: 1 }}>
        <Outlet />
      </main>
      {/* as the app's frame: the dialogs opened by name (the new-bot dialog) */}
      <OverlayHost />
      <CommandPalette />
    </div>
  ),
});
const chat = createRoute({ getParentRoute: () => root, path: "/chat/$threadId", component: () => null });
const router = createRouter({ routeTree: root.addChildren([chat]), history: createMemoryHistory({ initialEntries: ["/"] }) });

/** A line on the driver's console, so that a run in a window without one can be followed. */
function progress(line: string) {
  void fetch("/progress", { method: "POST", body: line });
}

export async function runApp(): Promise<Record<string, number>> {
  const seeded = snapshot();
  api.bootstrap = async () => seeded;
  api.search = async () => ({ messages: [] });
  (window as unknown as { EventSource: unknown }).EventSource = BenchSource;
  startLiveEvents();
  createRoot(document.getElementById("root")!).render(<RouterProvider router={router as never} />);
  await until(() => useApp.getState().hydrated && document.querySelector("[data-bot-row]"));
  await sleep(500);
  const out: Record<string, number> = {};
  progress("the app scene is up");
  // As the app does once idle: the backdrop blurs only where a graphics processor draws.
  out.gpu = Number(drawnByGpu());
  if (out.gpu) document.documentElement.setAttribute("data-gpu", "");
  const row = (titled: boolean) =>
    [...document.querySelectorAll("[data-bot-row]")].find((r) => (r.getAttribute("title") !== null) === titled) ?? null;
  // Measured in view: a row off screen has the height it reserves.
  const height = async (el: Element | null) => {
    el?.scrollIntoView({ block: "center" });
    await nextFrame();
    return el?.getBoundingClientRect().height ?? NaN;
  };
  out.rowHeight = await height(row(false));
  out.titledRowHeight = await height(row(true));
  document.querySelector('nav[aria-label="Bots"]')!.scrollTop = 0;

  if (cases.has("burst")) {
    // The same watch over the page at rest first: what the machine alone adds.
    const rest = blockWatch();
    await sleep(5000);
    const quiet = rest();
    out.restLongestMs = quiet.longest;
    out.restLongTaskMs = quiet.longTask;

    progress("the burst");
    // New threads at BURST_RATE a second, each as its own event.
    const source = BenchSource.current!;
    const count = BURST_RATE * BURST_SECONDS;
    const stop = blockWatch();
    const t0 = performance.now();
    let next = THREADS;
    for (let i = 0; i < count; i++) {
      const due = t0 + (i * 1000) / BURST_RATE;
      const wait = due - performance.now();
      if (wait > 0) await sleep(wait);
      const at = Date.now();
      source.send({ kind: "thread", thread: { ...threadOf(next++, at), lastReadAt: 0 } });
    }
    await sleep(300);
    const { longest, longTask, over50, blocked } = stop();
    out.burstLongestMs = longest;
    out.burstLongTaskMs = longTask;
    out.burstLongTasks = over50;
    out.burstBlockedMs = blocked;
    out.burstSeconds = (performance.now() - t0) / 1000;
    out.burstApplied = Object.keys(useApp.getState().threads).length - THREADS;
  }

  if (cases.has("flood")) {
    // A backlog: 2,000 thread frames as fast as the stream hands them over,
    // each still a task of its own (what a resumed stream replays).
    progress("the flood");
    const source = BenchSource.current!;
    let changes = 0;
    // Each change of the store to the next task: its render and what the
    // engine runs before that task (the longest task where the engine has no
    // long-task entries; the timer chain below waits behind every queued frame).
    let applyMs = 0;
    const off = useApp.subscribe(() => {
      changes++;
      const t = performance.now();
      const ch = new MessageChannel();
      ch.port1.onmessage = () => (applyMs = Math.max(applyMs, performance.now() - t));
      ch.port2.postMessage(0);
    });
    const stop = blockWatch();
    const t0 = performance.now();
    const before = Object.keys(useApp.getState().threads).length;
    for (let i = 0; i < 2000; i++) {
      setTimeout(() => source.send({ kind: "thread", thread: { ...threadOf(100_000 + i, Date.now()), lastReadAt: 0 } }), 0);
    }
    await until(() => Object.keys(useApp.getState().threads).length >= before + 2000);
    await nextFrame();
    out.floodMs = performance.now() - t0;
    await afterFrame();
    const { longest, longTask } = stop();
    off();
    out.floodLongestMs = longest;
    out.floodLongTaskMs = longTask;
    out.floodApplyMs = applyMs;
    out.floodChanges = changes;
  }

  if (cases.has("scroll")) {
    progress("scrolling");
    // Down the whole sidebar and back, one step an animation frame.
    const nav = document.querySelector<HTMLElement>('nav[aria-label="Bots"]')!;
    out.scrollElements = nav.querySelectorAll("*").length;
    const rounds: { over: number; max: number }[] = [];
    for (let r = 0; r < 3; r++) {
      nav.scrollTop = 0;
      await nextFrame();
      await nextFrame();
      const steps = 60;
      const span = nav.scrollHeight - nav.clientHeight;
      const gaps: number[] = [];
      let last = await nextFrame();
      for (let i = 1; i <= steps * 2; i++) {
        const at = i <= steps ? i : steps * 2 - i;
        nav.scrollTop = (span * at) / steps;
        const now = await nextFrame();
        gaps.push(now - last);
        last = now;
      }
      rounds.push({ over: gaps.filter((g) => g > 50).length, max: Math.max(...gaps) });
    }
    out.scrollFramesOver50 = median(rounds.map((x) => x.over));
    out.scrollMaxFrameMs = median(rounds.map((x) => x.max));
  }

  if (cases.has("dialogs")) {
    progress("dialogs");
    const bare = { work: [] as number[], shown: [] as number[] };
    const newBot = { work: [] as number[], shown: [] as number[] };
    const palette = { work: [] as number[], shown: [] as number[] };
    const keys = { work: [] as number[], shown: [] as number[] };
    const note = (into: { work: number[]; shown: number[] }, t: { work: number; shown: number }) => {
      into.work.push(t.work);
      into.shown.push(t.shown);
    };
    for (let i = 0; i < RUNS; i++) {
      // An empty modal dialog: what any dialog costs the page.
      const d = document.body.appendChild(document.createElement("dialog"));
      note(bare, await toFrame(() => d.showModal()));
      d.close();
      d.remove();
      await nextFrame();

      // The new-bot dialog, from the sidebar's button.
      const add = document.querySelector<HTMLButtonElement>('aside header button[aria-label="New bot"]')!;
      note(newBot, await toFrame(() => add.click()));
      const dialog = await until(() => document.querySelector<HTMLDialogElement>("dialog[open]"));
      dialog.querySelector<HTMLButtonElement>('button[aria-label="Close"]')!.click();
      await until(() => !document.querySelector("dialog[open]"));
      await nextFrame();

      // The palette, and keystrokes in it.
      note(palette, await toFrame(() => key("k", true)));
      const field = await until(() => document.querySelector<HTMLInputElement>('dialog[aria-label="Command palette"] input'));
      const word = "bot 1";
      for (let n = 1; n <= word.length; n++) note(keys, await toFrame(() => typeInto(field, word.slice(0, n))));
      key("k", true);
      await until(() => !document.querySelector("dialog[open]"));
      await nextFrame();
    }
    out.bareModalWorkMs = median(bare.work);
    out.bareModalShownMs = median(bare.shown);
    out.newBotWorkMs = median(newBot.work);
    out.newBotShownMs = median(newBot.shown);
    out.paletteWorkMs = median(palette.work);
    out.paletteShownMs = median(palette.shown);
    out.keyWorkMs = median(keys.work);
    out.keyShownMs = median(keys.shown);
    out.frameMs = await (async () => {
      const a = await nextFrame();
      const gaps: number[] = [];
      let last = a;
      for (let i = 0; i < 30; i++) {
        const now = await nextFrame();
        gaps.push(now - last);
        last = now;
      }
      return median(gaps);
    })();
  }
  return out;
}
