// The chat benchmark's page: the real ChatView under a router of its own, over
// a seeded snapshot store and the real streaming store, with the server calls
// answered in the page. It measures in the page, so that the same page runs in
// Chromium and in WebKitGTK, and leaves its figures on `window.bench` and
// posts them to the driver (POST /result).
//
// Main-thread work of a change is counted as the synchronous part (React's
// render, commit and effects, then a forced style and layout) plus the
// browser's next rendering update (resize observers, the renders they cause,
// style, layout and paint), measured from inside the frame's animation
// callback to a task queued there.
import { useState } from "react";
import { createRoot } from "react-dom/client";
import { flushSync } from "react-dom";
import { createMemoryHistory, createRootRoute, createRoute, createRouter, Outlet, RouterProvider } from "@tanstack/react-router";
import type { Bot, LiveTurn, Message, Thread } from "@tolvane/wire";
import { newBotFields } from "@tolvane/wire";
import { api } from "../../../web/src/lib/api";
import { withEntry } from "../../../web/src/lib/guards";
import { initialAppData, useApp } from "../../../web/src/state/useApp";
import { pushDelta, streamKey, useStream } from "../../../web/src/state/useStream";
import { ChatView } from "../../../web/src/components/chat/ChatView";
import { RichText } from "../../../web/src/components/ui";
import { median } from "../../lib/page";
import "./styles.css";

// Whether the page is inside an animation frame's callbacks: a change made
// there is painted in that frame; one made elsewhere waits for the next.
let inFrame = false;
const rawFrame = window.requestAnimationFrame.bind(window);
window.requestAnimationFrame = (cb) =>
  rawFrame((t) => {
    inFrame = true;
    try {
      cb(t);
    } finally {
      inFrame = false;
    }
  });

const params = new URLSearchParams(location.search);
const RUNS = Number(params.get("runs") ?? "15");
const MEMORY_SECONDS = Number(params.get("memorySeconds") ?? "60");
const CASES = (params.get("cases") ?? "open,stream,texts,markdown,anchor,memory").split(",");
const STREAM_SECONDS = Number(params.get("streamSeconds") ?? "10");

const BOT = "b1";
const BIG = "t-big";
const SMALL = "t-small";
const HUGE = "t-huge";
const OLDER = "t-older";
const PAGE = 50;

const bot: Bot = { ...newBotFields(), id: BOT, name: "Bot one", color: "blue", createdAt: 1 };
const thread = (id: string): Thread => ({
  id, ownerKind: "bot", ownerId: BOT, title: "", archived: false, createdAt: 1, updatedAt: 2, lastReadAt: 2,
});

// Message texts of several shapes and heights: short lines, paragraphs, lists, code.
const SHAPES = [
  "Sure, here it is.",
  "The build passed on the second try; the first run timed out while fetching the toolchain.",
  "Three things to check:\n\n- the **config** file\n- the `PATH` entry\n- the [release notes](https://example.com/notes)",
  "```ts\nconst total = rows.reduce((a, r) => a + r.size, 0);\n```\n\nThat sums the sizes.",
  "A longer answer with two paragraphs. The first explains what happened and why the cache was cold.\n\nThe second says what to do next, and that the next run should be faster.",
];
function message(threadId: string, i: number, at = 1_000_000 + i * 1000): Message {
  const mine = i % 2 === 0;
  return {
    id: `${threadId}-m${i}`, threadId, role: mine ? "user" : "bot", kind: "text",
    text: mine ? `Question ${i}: how does step ${i % 13} work?` : SHAPES[i % SHAPES.length]!,
    botId: mine ? undefined : BOT, at, attachments: [], card: null,
  };
}
const messages = (threadId: string, n: number) => Array.from({ length: n }, (_, i) => message(threadId, i));

// A realistic Markdown reply of about 20 KB, and 100 KB of plain prose.
const SECTION =
  "## Step {n}\n\nFirst we read the **settings** and check the `timeout` value; see [the guide](https://example.com/guide) for details.\n\n" +
  "- open the file\n- change *one* line\n  - save it\n\n| key | value |\n|---|---|\n| timeout | 30 |\n| retries | 3 |\n\n" +
  "```ts\nexport function retry(n: number) {\n  return n > 0 ? retry(n - 1) : 0;\n}\n```\n\nThat is all for this step.\n\n";
function markdownReply(size: number): string {
  let text = "";
  for (let n = 1; text.length < size; n++) text += SECTION.replace("{n}", String(n));
  return text.slice(0, size);
}
function plainReply(size: number): string {
  const line = "The quick brown fox jumps over the lazy dog while the reply keeps streaming in. ";
  let text = "";
  for (let n = 1; text.length < size; n++) text += line + (n % 6 === 0 ? "\n\n" : "");
  return text.slice(0, size);
}
const pieces = (text: string, size: number) => Array.from({ length: Math.ceil(text.length / size) }, (_, i) => text.slice(i * size, (i + 1) * size));

// ---------------------------------------------------------------- the page

let setShown: (id: string | null) => void = () => {};
function Host() {
  const [threadId, set] = useState<string | null>(null);
  setShown = set;
  return threadId ? <ChatView key={threadId} threadId={threadId} /> : null;
}
const root = createRootRoute({
  component: () => (
    <div style={{ display: "flex", height: "100vh", width: 900 }}>
      <Host />
      <Outlet />
    </div>
  ),
});
const router = createRouter({ routeTree: root.addChildren([createRoute({ getParentRoute: () => root, path: "/chat/$threadId", component: () => null })]), history: createMemoryHistory({ initialEntries: ["/"] }) });

// ---------------------------------------------------------------- measuring

const p95 = (xs: number[]) => [...xs].sort((a, b) => a - b)[Math.min(xs.length - 1, Math.floor(xs.length * 0.95))]!;
const sum = (xs: number[]) => xs.reduce((a, b) => a + b, 0);
const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));
const channel = new MessageChannel();
const queued: (() => void)[] = [];
channel.port1.onmessage = () => queued.shift()?.();
/** A task of its own, without timer clamping. */
const task = () => new Promise<void>((r) => (queued.push(r), channel.port2.postMessage(0)));
const frame = () => new Promise<void>((r) => requestAnimationFrame(() => r()));

/** The browser's next rendering update, timed from the frame's animation callback to a task queued in it. */
function frameWork(): Promise<number> {
  return new Promise((resolve) =>
    requestAnimationFrame(() => {
      const t = performance.now();
      queued.push(() => resolve(performance.now() - t));
      channel.port2.postMessage(0);
    }),
  );
}

const list = () => document.querySelector<HTMLElement>("[data-message-list]")!;

/** A change applied synchronously, with style and layout forced after it. */
function timed(change: () => void): number {
  const t = performance.now();
  flushSync(change);
  void list()?.scrollHeight;
  void document.body.offsetHeight;
  return performance.now() - t;
}

function seed() {
  useApp.setState({
    ...initialAppData(), hydrated: true, connection: "live",
    bots: Object.assign(Object.create(null), { [BOT]: bot }),
    threads: Object.assign(Object.create(null), { [BIG]: thread(BIG), [SMALL]: thread(SMALL), [OLDER]: thread(OLDER), [HUGE]: thread(HUGE) }),
  });
}

function setPage(threadId: string, list: Message[], nextBefore: number | null) {
  useApp.getState().setPage(threadId, { messages: list, nextBefore }, false);
}

async function settle(frames = 6) {
  for (let i = 0; i < frames; i++) await frame();
  await sleep(30);
}

/** The renderer's chunk, loaded before anything is timed. */
async function loadRenderer() {
  const el = document.body.appendChild(document.createElement("div"));
  const r = createRoot(el);
  r.render(<RichText text={"**warm**"} />);
  for (let i = 0; i < 200 && !el.querySelector("strong"); i++) await sleep(10);
  r.unmount();
  el.remove();
}

const out: Record<string, number | string> = {};

// A 10,000-message thread: opening it (its page cached, as after the first visit) and a message appended.
async function openCase() {
  const big = messages(BIG, 10_000);
  const open: number[] = [];
  const openSync: number[] = [];
  const append: number[] = [];
  const appendSync: number[] = [];
  const appendFrame: number[] = [];
  let followed = true;
  for (let run = 0; run < RUNS + 1; run++) {
    setPage(BIG, big, null);
    const sync = timed(() => setShown(BIG));
    const later = (await frameWork()) + (await frameWork());
    await settle();
    if (run > 0) {
      openSync.push(sync);
      open.push(sync + later);
    }
    for (let k = 0; k < 3; k++) {
      const next = message(BIG, 10_000 + run * 3 + k, 9_000_000_000 + run * 3 + k);
      const s = timed(() => useApp.getState().applyFrame({ kind: "message", message: next }));
      const f = await frameWork();
      await settle(3);
      const el = list();
      if (el.scrollHeight - el.scrollTop - el.clientHeight > 1) followed = false;
      if (run > 0) append.push(s + f), appendSync.push(s), appendFrame.push(f);
    }
    timed(() => setShown(null));
    await settle(2);
  }
  out.openMs = median(open);
  out.openSyncMs = median(openSync);
  out.appendMs = median(append);
  out.appendSyncMs = median(appendSync);
  out.appendFrameMs = median(appendFrame);
  out.appendFollowed = followed ? 1 : 0;
  // The first visit to a thread of the same size: none of its rows parsed or measured yet.
  const first: number[] = [];
  for (let run = 0; run < RUNS + 1; run++) {
    const id = `${BIG}-first${run}`;
    useApp.setState((s) => ({ threads: Object.assign(Object.create(null), s.threads, { [id]: thread(id) }) }));
    setPage(id, messages(id, 10_000), null);
    const sync = timed(() => setShown(id));
    const later = (await frameWork()) + (await frameWork());
    await settle();
    if (run > 0) first.push(sync + later);
    timed(() => setShown(null));
    await settle(2);
  }
  out.openFirstMs = median(first);
  out.appendByHandMs = await appendByHand(big);
}

/**
 * The engine's own share of an append: the drawn list of the long thread
 * copied as it stands (the same rows and stylesheet) with React gone, a row
 * copied onto its end and the list scrolled to the bottom by hand, timed as
 * an append is. No script of the client's runs, so this is what the layout,
 * the style and the frame of such an append cost by themselves.
 */
async function appendByHand(big: Message[]): Promise<number> {
  setPage(BIG, big, null);
  timed(() => setShown(BIG));
  await settle();
  // the page's own frame (the router's root), with the chat view in it
  const frameOf = document.getElementById("root")!.firstElementChild!;
  const copy = document.createElement("div");
  copy.setAttribute("style", frameOf.getAttribute("style") ?? "");
  copy.innerHTML = frameOf.innerHTML;
  timed(() => setShown(null));
  document.body.prepend(copy);
  const scroller = copy.querySelector<HTMLElement>("[data-message-list]")!;
  scroller.scrollTop = scroller.scrollHeight;
  await settle();
  const rows = () => scroller.querySelectorAll<HTMLElement>(".virtual-row");
  const costs: number[] = [];
  const handSync: number[] = [];
  const handFrame: number[] = [];
  for (let k = 0; k < RUNS * 3; k++) {
    const all = rows();
    // a row of the same kind as the one that comes next (they alternate)
    const like = all[all.length - 2]!;
    const t = performance.now();
    like.parentElement!.appendChild(like.cloneNode(true));
    scroller.scrollTop = scroller.scrollHeight;
    void scroller.scrollHeight;
    const sync = performance.now() - t;
    const fw = await frameWork();
    costs.push(sync + fw);
    handSync.push(sync);
    handFrame.push(fw);
    // The first row leaves, as the virtual list unmounts a row above the
    // viewport, and the space above the rows takes its height, so that
    // this list grows by a row with every append as the client's does.
    const first = all[0]!;
    const gone = first.getBoundingClientRect().height;
    const inner = first.parentElement!;
    inner.style.paddingTop = `${(parseFloat(inner.style.paddingTop) || 0) + gone}px`;
    first.remove();
    await settle(3);
  }
  copy.remove();
  out.handSyncMs = median(handSync);
  out.handFrameMs = median(handFrame);
  return median(costs);
}

/**
 * Runs `body` while a chain of tasks probes the main thread, one task after
 * another: what runs between two probes is everything else the page does
 * (scripts, style, layout, paint). Answers how many probes ran, over how
 * long, and the longest time between two: the longest stretch the page was
 * held by other work.
 */
async function probed(body: () => Promise<void>): Promise<{ probes: number; ms: number; longest: number }> {
  const ch = new MessageChannel();
  let probes = 0;
  let running = true;
  let last = performance.now();
  let longest = 0;
  const start = last;
  ch.port1.onmessage = () => {
    const t = performance.now();
    longest = Math.max(longest, t - last);
    last = t;
    probes++;
    if (running) ch.port2.postMessage(0);
  };
  ch.port2.postMessage(0);
  await body();
  running = false;
  // the stretch since the last probe counts too: a task that held the page to the end let none run
  longest = Math.max(longest, performance.now() - last);
  const ms = performance.now() - start;
  ch.port1.onmessage = null;
  return { probes, ms, longest };
}

/** The CPU time of the engine's main thread so far, in ms, as the driver reads it (10 ms steps). */
const cpuMs = async () => Number(await (await fetch("/cpu", { method: "POST" })).text());

/** The share of the main thread's time `body` took: its CPU time over the wall time. */
async function cpuShare(body: () => Promise<void>): Promise<number> {
  const c0 = await cpuMs();
  const t0 = performance.now();
  await body();
  const c1 = await cpuMs();
  return (c1 - c0) / (performance.now() - t0);
}

/**
 * A reply already `before.length` characters long that grows by 4-character
 * tokens at 50 a second for `seconds`, through the streaming store's own
 * buffer and flush. Answers the share of the main thread the stream took,
 * the store changes per second, and the lag of each token: from its arrival
 * to the first frame after the store showed it.
 */
async function realisticStream(before: string, tokens: string[]) {
  setPage(SMALL, messages(SMALL, PAGE), null);
  timed(() => setShown(SMALL));
  await settle();
  const key = streamKey(SMALL, BOT);
  useStream.getState().setLive(key, { threadId: SMALL, botId: BOT, startedAt: Date.now(), text: before, reasoning: "" });
  // until the reply is drawn whole
  await settle(40);
  // the same page, the reply shown, with nothing streaming
  const quiet = await cpuShare(() => sleep(3000));
  const arrived: number[] = [];
  const lags: number[] = [];
  const storeLags: number[] = [];
  let shownTokens = 0;
  let changes = 0;
  const stop = useStream.subscribe((st) => {
    const length = st.live[key]?.text.length ?? 0;
    const upTo = Math.floor((length - before.length) / 4);
    if (upTo <= shownTokens) return;
    changes++;
    const from = shownTokens;
    shownTokens = upTo;
    const now = performance.now();
    for (let i = from; i < upTo; i++) storeLags.push(now - arrived[i]!);
    const painted = (t: number) => {
      for (let i = from; i < upTo; i++) lags.push(t - arrived[i]!);
    };
    if (inFrame) painted(now);
    else requestAnimationFrame(() => painted(performance.now()));
  });
  const share = await cpuShare(async () => {
    const t0 = performance.now();
    for (let i = 0; i < tokens.length; i++) {
      const due = t0 + i * 20;
      while (performance.now() < due) await sleep(Math.max(0, due - performance.now()));
      arrived.push(performance.now());
      pushDelta(key, "assistant_text", tokens[i]!);
    }
    await sleep(300);
  });
  stop();
  const ok = useStream.getState().live[key]?.text === before + tokens.join("");
  useStream.getState().setLive(key, null);
  timed(() => setShown(null));
  await settle(2);
  useApp.setState({ messages: Object.create(null) });
  return {
    share,
    quiet,
    changesPerSecond: changes / (tokens.length / 50 + 0.3),
    lagMedian: median(lags),
    lagMax: Math.max(...lags),
    storeLagMax: Math.max(...storeLags),
    ok,
  };
}

async function streamCase() {
  const reply = markdownReply(30_000);
  const before = reply.slice(0, 10_000);
  const tokens = pieces(reply.slice(10_000, 10_000 + 4 * 50 * STREAM_SECONDS), 4);
  const shares: number[] = [];
  const quiet: number[] = [];
  const perSecond: number[] = [];
  const lagMedian: number[] = [];
  const lagMax: number[] = [];
  const storeLagMax: number[] = [];
  let ok = true;
  const rounds = Math.max(1, Math.round(RUNS / 5));
  for (let r = 0; r < rounds; r++) {
    const a = await realisticStream(before, tokens);
    shares.push(a.share);
    quiet.push(a.quiet);
    perSecond.push(a.changesPerSecond);
    lagMedian.push(a.lagMedian);
    lagMax.push(a.lagMax);
    storeLagMax.push(a.storeLagMax);
    ok &&= a.ok;
  }
  out.streamShare = median(shares);
  out.streamQuietShare = median(quiet);
  out.streamChangesPerSecond = median(perSecond);
  out.streamLagMs = median(lagMedian);
  out.streamLagMaxMs = median(lagMax);
  out.streamStoreLagMaxMs = median(storeLagMax);
  out.streamTextExact = ok ? 1 : 0;
}

// Huge and hostile replies: streamed in pieces of 10,000 characters every
// 20 ms, and opened as a stored message; the longest stretch the main thread
// was held, over the stream and the second after it, and over the open and
// the second after it.
const ONE_LINE = () => "The quick brown fox jumps over the lazy dog, and the reply goes on and on. ".repeat(14_000).slice(0, 1_000_000);
const LINK_WORD = () => "https://example.com/" + "a1b2c3".repeat(170_000).slice(0, 1_000_000 - 20);
const HOSTILE_MARKDOWN = () => {
  // Every paragraph just inside the renderer's bounds: emphasis runs, brackets, links, nested quotes and lists.
  const shapes = [
    "*a _b_ ".repeat(95) + "\n\n",
    "[a](b) [c]".repeat(100) + "\n\n",
    "> ".repeat(30) + "quote " + "**x** ".repeat(60) + "\n\n",
    Array.from({ length: 30 }, (_, i) => "  ".repeat(i) + "- item `c` *e*").join("\n") + "\n\n",
    "|a|b|c|\n|-|-|-|\n" + "|**x**|[y](z)|`w`|\n".repeat(40) + "\n",
  ];
  let text = "";
  for (let i = 0; text.length < 99_000; i++) text += shapes[i % shapes.length];
  return text.slice(0, 99_000);
};

// The worst texts the server may send for their size: many links or
// addresses, many lines or blocks (each inside 100,000 characters).
const WORST_TEXTS: [string, () => string][] = [
  ["AtNoDot", () => "a@b ".repeat(24_997)],
  ["Lines", () => "a\n".repeat(49_990)],
  ["Headings", () => "# a\n".repeat(24_990)],
  ["WebAddresses", () => "http://x ".repeat(11_000)],
  ["Emails", () => "name@example.com ".repeat(5_800)],
];

async function hugeStream(text: string) {
  setPage(SMALL, messages(SMALL, PAGE), null);
  timed(() => setShown(SMALL));
  await settle();
  const key = streamKey(SMALL, BOT);
  useStream.getState().setLive(key, { threadId: SMALL, botId: BOT, startedAt: Date.now(), text: "", reasoning: "" });
  await settle(2);
  const run = await probed(async () => {
    for (const p of pieces(text, 10_000)) {
      pushDelta(key, "assistant_text", p);
      await sleep(20);
    }
    await sleep(1000);
  });
  useStream.getState().setLive(key, null);
  timed(() => setShown(null));
  await settle(2);
  useApp.setState({ messages: Object.create(null) });
  return run.longest;
}

async function hugeOpen(text: string) {
  const list = messages(HUGE, PAGE - 1);
  list.push({ ...message(HUGE, PAGE - 1), role: "bot", botId: BOT, text });
  setPage(HUGE, list, null);
  const run = await probed(async () => {
    setShown(HUGE);
    // until every part of it is drawn
    await sleep(3000);
  });
  timed(() => setShown(null));
  await settle(2);
  return run.longest;
}

async function textsCase() {
  const texts: [string, () => string][] = [["OneLine", ONE_LINE], ["LinkWord", LINK_WORD], ["Hostile", HOSTILE_MARKDOWN], ...WORST_TEXTS];
  const rounds = Math.max(1, Math.round(RUNS / 5));
  for (const [name, make] of texts) {
    const text = make();
    const streamed: number[] = [];
    const opened: number[] = [];
    for (let r = 0; r < rounds; r++) {
      streamed.push(await hugeStream(text));
      opened.push(await hugeOpen(text));
    }
    out[`text${name}StreamMs`] = median(streamed);
    out[`text${name}OpenMs`] = median(opened);
  }
}

// Texts at the renderer's bounds, each opened as the last stored message
// of a thread of 50: a paragraph of 94 KB, entities, tags and backticks
// repeated up to the bounds, and a table as wide and as long as the bounds
// let through. The longest long-task entry (Chromium's PerformanceObserver;
// none in WebKitGTK, whose figure is the probe's) over the open and the 3 s
// after it, and whether the text was then drawn whole: every block of it in
// the page, in order, its text all there.
const SENTENCE = "The reply goes on about the *build*, the `cache` and the tests that ran twice, and then it goes on again. ";
const MARKDOWN_SCENES: [string, () => string][] = [
  // the thread's own cost: the same thread with a short reply last
  ["Short", () => SHAPES[4]!],
  // one paragraph: 470 lines of about 200 characters, no blank line
  ["Paragraph", () => {
    const line = SENTENCE + SENTENCE.replace(/[*`]/g, "");
    let text = "";
    for (let i = 0; text.length < 94_000; i++) text += (i % 5 === 0 ? line : line.replace(/[*`]/g, "")).trimEnd() + "\n";
    return text.slice(0, 94_000).trimEnd();
  }],
  // one block of 500 lines: entities and tags (text, which raw HTML is here) on
  // every line, and as many code spans, emphases and brackets as one block may hold
  ["MixedMarks", () => {
    const marks = "&amp; &lt;b&gt; <b>bold</b> &#169; &copy; <span class=\"x\">tag</span> &quot;q&quot; <br/> ";
    const lines: string[] = [];
    for (let i = 0; i < 500; i++) {
      const line = (i < 200 ? "`code` " : "") + (i < 100 ? "*em* " : "") + (i < 300 ? "[a] " : "") + marks.repeat(2);
      lines.push(line.trimEnd());
    }
    return lines.join("\n");
  }],
  // the same marks as a list of 500 items
  ["MarksList", () => {
    const marks = "&amp; &lt;b&gt; <b>bold</b> &#169; &copy; <span class=\"x\">tag</span> &quot;q&quot; <br/> ";
    return Array.from({ length: 500 }, (_, i) => `- ${i < 200 ? "`code` " : ""}${i < 100 ? "*em* " : ""}${marks.repeat(2).trimEnd()}`).join("\n");
  }],
  // 99 columns (100 pipes a line) and 10 rows of body (1,200 pipes in all)
  ["WideTable", () => {
    const row = (cell: (c: number) => string) => `|${Array.from({ length: 99 }, (_, c) => cell(c)).join("|")}|\n`;
    let text = row((c) => `column ${c + 1}`) + row(() => "---");
    for (let r = 0; r < 10; r++) text += row((c) => (c % 7 === 0 ? `**r${r}** \`c${c}\`` : `cell ${r}.${c} of the table`));
    return text.trimEnd();
  }],
];

/** The longest long-task entry while `body` runs (0 when none, -1 where the engine has none). */
async function longestTask(body: () => Promise<void>): Promise<number> {
  if (!PerformanceObserver.supportedEntryTypes?.includes("longtask")) {
    await body();
    return -1;
  }
  let longest = 0;
  const observer = new PerformanceObserver((list) => {
    for (const e of list.getEntries()) longest = Math.max(longest, e.duration);
  });
  observer.observe({ type: "longtask" });
  await body();
  for (const e of observer.takeRecords()) longest = Math.max(longest, e.duration);
  observer.disconnect();
  return longest;
}

const squeeze = (s: string) => s.replace(/\s+/g, "");

/** The text of the thread's last row, white space aside. */
function shownText(): string {
  const rows = list().querySelectorAll<HTMLElement>("[data-message-id]");
  return squeeze(rows[rows.length - 1]?.textContent ?? "");
}

/** The text a reader sees of a scene's Markdown: drawn once in a box apart, whole and at once. */
async function renderedText(text: string): Promise<string> {
  const el = document.body.appendChild(document.createElement("div"));
  el.style.cssText = "position:absolute;left:-10000px;width:600px";
  const { Markdown } = await import("../../../web/src/components/ui/Markdown");
  const r = createRoot(el);
  flushSync(() => r.render(<Markdown text={text} />));
  const shown = el.textContent ?? "";
  r.unmount();
  el.remove();
  return shown;
}

/**
 * The longest long task and the longest gap between probes while `body`
 * runs and for the 3 s after it, and when the last row showed `expected`
 * (all of the text drawn): ms after `body`, waited for up to 20 s.
 */
async function held(body: () => void, expected: string) {
  let gap = 0;
  let whole = -1;
  const task = await longestTask(async () => {
    gap = (await probed(async () => {
      const t0 = performance.now();
      body();
      for (;;) {
        await sleep(100);
        const t = performance.now() - t0;
        if (whole < 0 && shownText().includes(expected)) whole = t;
        if (t >= 3000 && (whole >= 0 || t > 20_000)) break;
      }
    })).longest;
  });
  return { task, gap, whole };
}

async function markdownCase() {
  const rounds = Math.max(1, Math.round(RUNS / 3));
  for (const [name, make] of MARKDOWN_SCENES) {
    const text = make();
    // what the reader sees of the text drawn whole and at once
    const expected = squeeze(await renderedText(text));
    const figures: Record<string, number[]> = { OpenTask: [], OpenGap: [], OpenWhole: [], ArriveTask: [], ArriveGap: [], ArriveWhole: [] };
    const record = (how: string, f: { task: number; gap: number; whole: number }) => {
      figures[`${how}Task`]!.push(f.task);
      figures[`${how}Gap`]!.push(f.gap);
      figures[`${how}Whole`]!.push(f.whole);
    };
    for (let r = 0; r < rounds; r++) {
      // opened: the last stored message of a thread of 50
      const id = `${HUGE}-md${name}${r}`;
      useApp.setState((s) => ({ threads: Object.assign(Object.create(null), s.threads, { [id]: thread(id) }) }));
      const rows = messages(id, PAGE - 1);
      rows.push({ ...message(id, PAGE - 1), role: "bot", botId: BOT, text });
      setPage(id, rows, null);
      record("Open", await held(() => setShown(id), expected));
      timed(() => setShown(null));
      await settle(2);
      // arrived: a reply stored while its thread of 50 is open
      const later = `${id}-live`;
      useApp.setState((s) => ({ threads: Object.assign(Object.create(null), s.threads, { [later]: thread(later) }) }));
      setPage(later, messages(later, PAGE - 1), null);
      timed(() => setShown(later));
      await settle();
      const reply: Message = { ...message(later, PAGE - 1, 9_500_000_000 + r), role: "bot", botId: BOT, text };
      record("Arrive", await held(() => useApp.getState().applyFrame({ kind: "message", message: reply }), expected));
      timed(() => setShown(null));
      await settle(2);
    }
    for (const [key, values] of Object.entries(figures)) out[`md${name}${key}Ms`] = median(values);
    // drawn whole in every round (-1: not within the 20 s)
    out[`md${name}Whole`] = [...figures.OpenWhole!, ...figures.ArriveWhole!].every((t) => t >= 0) ? 1 : 0;
    out[`md${name}Chars`] = text.length;
  }
}

// Older pages: 450 messages, the newest 50 shown, eight older pages of 50 loaded by scrolling to the top.
async function anchorCase() {
  const all = messages(OLDER, 450);
  let answer: (() => void) | null = null;
  let before: { id: string; offset: number } | null = null;
  const firstVisible = () => {
    const view = list().getBoundingClientRect();
    let best: { id: string; offset: number } | null = null;
    for (const el of list().querySelectorAll<HTMLElement>("[data-message-id]")) {
      const r = el.getBoundingClientRect();
      if (r.bottom <= view.top || r.top >= view.bottom) continue;
      if (!best || r.top - view.top < best.offset) best = { id: el.dataset.messageId!, offset: r.top - view.top };
    }
    return best!;
  };
  const offsetOf = (id: string) => {
    const el = list().querySelector<HTMLElement>(`[data-message-id="${id}"]`);
    return el ? el.getBoundingClientRect().top - list().getBoundingClientRect().top : NaN;
  };
  api.messages = (_threadId: string, beforeAt?: number) =>
    new Promise((resolve) => {
      const end = beforeAt === undefined ? all.length : all.findIndex((m) => m.at >= beforeAt);
      const start = Math.max(0, end - PAGE);
      answer = () => {
        before = firstVisible();
        resolve({ messages: all.slice(start, end), nextBefore: start > 0 ? all[start]!.at : null } as never);
      };
    });
  const worst: number[] = [];
  const totals: number[] = [];
  let loads = 0;
  for (let run = 0; run < Math.max(1, Math.round(RUNS / 3)); run++) {
    useApp.setState({ messages: Object.create(null) });
    timed(() => setShown(OLDER));
    for (let i = 0; i < 100 && !answer; i++) await sleep(5);
    answer!();
    answer = null;
    await settle(20);
    const moves: number[] = [];
    for (let load = 0; load < 8; load++) {
      list().scrollTop = 0;
      for (let i = 0; i < 200 && !answer; i++) await sleep(5);
      if (!answer) break;
      (answer as () => void)();
      answer = null;
      await settle(24);
      moves.push(Math.abs(offsetOf(before!.id) - before!.offset));
    }
    loads = moves.length;
    worst.push(Math.max(...moves));
    totals.push(sum(moves));
    timed(() => setShown(null));
    await settle(2);
  }
  out.anchorLoads = loads;
  out.anchorWorstPx = median(worst);
  out.anchorTotalPx = median(totals);
}

// Continuous streaming in one thread: replies of about 1,500 characters in
// 20-character pieces, one piece every 50 ms, each reply stored as a message
// when it ends, as the live stream does; the heap (after a collection) at the
// start and every tenth of the run.
async function memoryCase() {
  setPage(SMALL, messages(SMALL, PAGE), null);
  timed(() => setShown(SMALL));
  await settle();
  const key = streamKey(SMALL, BOT);
  const reply = markdownReply(1_500);
  const samples: number[] = [];
  const nodes: number[] = [];
  let n = 0;
  let storedChars = 0;
  let seq = 0;
  const replyOnce = async () => {
    useStream.getState().setLive(key, { threadId: SMALL, botId: BOT, startedAt: Date.now(), text: "", reasoning: "" });
    let text = "";
    for (const p of pieces(reply.replace("Step 1", `Reply ${n}`), 20)) {
      text += p;
      const s = text;
      useStream.setState((st) => (st.live[key] ? { live: withEntry(st.live, key, { ...st.live[key]!, text: s }) } : st));
      await sleep(50);
    }
    const stored: Message = { ...message(SMALL, 1_000 + seq, 5_000_000_000 + seq), role: "bot", botId: BOT, text };
    useApp.getState().applyFrame({ kind: "message", message: stored });
    useStream.getState().setLive(key, null);
    storedChars += text.length;
    n++;
    seq++;
  };
  // Warm-up: a few replies before the first sample.
  for (let i = 0; i < 3; i++) await replyOnce();
  n = 0;
  storedChars = 0;
  const t0 = performance.now();
  const step = (MEMORY_SECONDS * 1000) / 10;
  const sample = async () => {
    samples.push(await heap());
    nodes.push(document.getElementsByTagName("*").length);
  };
  await sample();
  for (let k = 1; k <= 10; k++) {
    while (performance.now() - t0 < k * step) await replyOnce();
    await sample();
  }
  out.memoryStartBytes = samples[0]!;
  out.memoryEndBytes = samples[samples.length - 1]!;
  out.memoryMaxBytes = Math.max(...samples);
  out.memorySamples = samples.map((s) => (s / 1048576).toFixed(2)).join(" ");
  out.memoryReplies = n;
  out.memoryStoredChars = storedChars;
  out.memoryNodesStart = nodes[0]!;
  out.memoryNodesEnd = nodes[nodes.length - 1]!;
  out.memoryEngine = heapKind;
  timed(() => setShown(null));
}

// The heap after a collection: Chromium's (started with --expose-gc and
// precise memory info), or in WebKitGTK the web process's PSS, read by the
// driver after the window has asked the engine for a collection.
let heapKind = "";
async function heap(): Promise<number> {
  const w = window as unknown as { gc?: () => void; webkit?: { messageHandlers?: { bench?: { postMessage(m: string): void } } } };
  const perf = performance as unknown as { memory?: { usedJSHeapSize: number } };
  if (w.gc && perf.memory) {
    heapKind = "JS heap";
    w.gc();
    await sleep(50);
    w.gc();
    return perf.memory.usedJSHeapSize;
  }
  heapKind = "web process PSS";
  w.webkit?.messageHandlers?.bench?.postMessage("gc");
  await sleep(1000);
  const r = await fetch("/pss", { method: "POST" });
  return Number(await r.text());
}

async function run() {
  seed();
  api.markRead = async () => ({}) as never;
  api.messages = async () => ({ messages: [], nextBefore: null }) as never;
  createRoot(document.getElementById("root")!).render(<RouterProvider router={router as never} />);
  await loadRenderer();
  await settle();
  out.engine = navigator.userAgent;
  out.contentVisibility = CSS.supports("content-visibility", "auto") ? "yes" : "no";
  const cases: [string, () => Promise<void>][] = [
    ["open", openCase], ["stream", streamCase], ["texts", textsCase], ["markdown", markdownCase], ["anchor", anchorCase], ["memory", memoryCase],
  ];
  for (const [name, body] of cases) {
    if (!CASES.includes(name)) continue;
    await fetch("/progress", { method: "POST", body: name }).catch(() => {});
    await body();
  }
  (window as unknown as { bench: unknown }).bench = out;
  await fetch("/result", { method: "POST", body: JSON.stringify(out) }).catch(() => {});
}

run().catch(async (e) => {
  const error = String(e?.stack ?? e);
  (window as unknown as { benchError: string }).benchError = error;
  await fetch("/result", { method: "POST", body: JSON.stringify({ error }) }).catch(() => {});
});
