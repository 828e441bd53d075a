import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { Bootstrap, Notification, ServerFrame } from "@tolvane/wire";
import { api } from "../lib/api";
import {
  BACKLOG_MAX_WAIT_MS,
  FRAME_FALLBACK_MS,
  HIDDEN_BATCH_MS,
  MAX_BACKOFF,
  MIN_BACKOFF,
  SILENT_BEATS,
  dispatchFrame,
  startLiveEvents,
} from "./live";
import { resetApp, useApp } from "./useApp";
import { commitStream, liveIn, pushDelta, streamKey, useStream } from "./useStream";
import { bot, message, snapshot, thread, turn } from "./fixtures.testdata";

class FakeEventSource {
  static all: FakeEventSource[] = [];
  readyState = 0;
  onopen: ((ev: Event) => void) | null = null;
  onmessage: ((ev: MessageEvent) => void) | null = null;
  onerror: ((ev: Event) => void) | null = null;
  private named = new Map<string, ((ev: MessageEvent) => void)[]>();
  constructor(
    readonly url: string,
    readonly init?: EventSourceInit,
  ) {
    FakeEventSource.all.push(this);
  }
  close() {
    this.readyState = 2;
  }
  addEventListener(type: string, listener: (ev: MessageEvent) => void) {
    this.named.set(type, [...(this.named.get(type) ?? []), listener]);
  }
  /** A heartbeat, as the server sends it: a "ping" event giving its interval. */
  ping(everyMs: number | string) {
    const data = typeof everyMs === "string" ? everyMs : JSON.stringify({ everyMs });
    for (const l of this.named.get("ping") ?? []) l(new MessageEvent("ping", { data }));
  }
  send(frame: unknown, id = "") {
    if (this.readyState !== 1) {
      this.readyState = 1;
      this.onopen?.(new Event("open"));
    }
    const data = typeof frame === "string" ? frame : JSON.stringify(frame);
    this.onmessage?.(new MessageEvent("message", { data, lastEventId: id }));
  }
  /** A connection error; `closed` when the browser gave up on this source. */
  fail(closed = true) {
    this.readyState = closed ? 2 : 0;
    this.onerror?.(new Event("error"));
  }
}

interface Deferred {
  resolve(v: Bootstrap): void;
  reject(e: unknown): void;
}

let snapshots: Deferred[] = [];
let stop: () => void = () => {};
const latest = () => FakeEventSource.all[FakeEventSource.all.length - 1];
const app = () => useApp.getState();
const flushAnswers = () => vi.advanceTimersByTimeAsync(0);
const apply = (frame: unknown) => dispatchFrame(frame as ServerFrame);

beforeEach(() => {
  vi.useFakeTimers();
  resetApp();
  FakeEventSource.all = [];
  snapshots = [];
  vi.stubGlobal("EventSource", FakeEventSource);
  vi.spyOn(api, "bootstrap").mockImplementation(
    () => new Promise<Bootstrap>((resolve, reject) => snapshots.push({ resolve, reject })),
  );
});
afterEach(() => {
  stop();
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
  vi.useRealTimers();
});

function start(onNotify?: (n: Notification) => void, onRefused?: () => void) {
  stop = startLiveEvents({ onNotify, onRefused });
  return latest();
}

describe("hello and snapshots", () => {
  it("loads the snapshot on a first hello even when it says resumed", async () => {
    const es = start();
    expect(es.url).toBe(`${location.origin}/api/events`);
    expect(es.init?.withCredentials).toBe(false);
    es.send({ kind: "hello", resumed: true }, "e-1");
    expect(app().connection).toBe("connecting");
    snapshots[0].resolve(snapshot());
    await flushAnswers();
    expect(app()).toMatchObject({ hydrated: true, connection: "live" });
  });

  it("replays frames held during the load in order, and delivers notify at once", async () => {
    const notified: string[] = [];
    const es = start((n) => notified.push(n.id));
    es.send({ kind: "hello", resumed: false }, "e-0");
    es.send({ kind: "bot.deleted", botId: "b1" }, "e-1");
    es.send({ kind: "bot", bot: bot("b3", { name: "first" }) }, "e-2");
    es.send({ kind: "notify", notification: { id: "n1", title: "T", body: "B" } }, "e-3");
    es.send({ kind: "bot", bot: bot("b3", { name: "second" }) }, "e-4");
    expect(notified).toEqual(["n1"]);
    expect(app().hydrated).toBe(false);

    snapshots[0].resolve(snapshot()); // still holds b1, and reflects none of the frames
    await flushAnswers();
    expect(Object.keys(app().bots).sort()).toEqual(["b2", "b3"]);
    expect(app().bots.b3.name).toBe("second");
  });

  it("resumes without a snapshot once hydrated", async () => {
    const es = start();
    es.send({ kind: "hello", resumed: false }, "e-0");
    snapshots[0].resolve(snapshot());
    await flushAnswers();
    es.fail(true);
    expect(app().connection).toBe("offline");
    await vi.advanceTimersByTimeAsync(MIN_BACKOFF);
    const next = latest();
    expect(next).not.toBe(es);
    expect(new URL(next.url).searchParams.get("lastEventId")).toBe("e-0");
    next.send({ kind: "hello", resumed: true }, "e-0");
    expect(snapshots).toHaveLength(1);
    expect(app().connection).toBe("live");
  });

  it("drops a frame that is not JSON but remembers its id", async () => {
    const es = start();
    es.send({ kind: "hello", resumed: false }, "e-0");
    snapshots[0].resolve(snapshot());
    await flushAnswers();
    const before = app();
    es.send("{not json", "e-7");
    expect(app()).toBe(before);
    es.fail(true);
    await vi.advanceTimersByTimeAsync(MIN_BACKOFF);
    expect(new URL(latest().url).searchParams.get("lastEventId")).toBe("e-7");
  });
});

describe("frames decoded at the edge", () => {
  async function live(onNotify?: (n: Notification) => void) {
    const es = start(onNotify);
    es.send({ kind: "hello", resumed: false }, "e-0");
    snapshots[0].resolve(snapshot());
    await flushAnswers();
    return es;
  }

  it.each([
    ["an array", [1, 2]],
    ["an object without a kind", { bot: bot("b3") }],
    ["an unknown kind", { kind: "weather" }],
    ["a kind that Object.prototype names", { kind: "constructor" }],
    ["a kind that Object.prototype names", { kind: "__proto__" }],
    ["a record without an id", { kind: "bot", bot: { name: "x" } }],
    ["a task without its mission", { kind: "task", task: { id: "k9" } }],
    ["a removal without an id", { kind: "bot.deleted" }],
    ["a message without a thread", { kind: "message", message: { id: "m1" } }],
    ["a turn whose live is not a turn", { kind: "turn", threadId: "t1", botId: "b1", live: "yes" }],
    ["a delta without its text", { kind: "runtime", event: { type: "content.delta", threadId: "t1", botId: "b1", streamKind: "assistant_text" } }],
    ["settings without the key status", { kind: "settings", settings: {} }],
    ["a screen without its time", { kind: "screen", botId: "b1", data: "AA", mime: "image/png" }],
    ["a notification without a title", { kind: "notify", notification: { id: "n1", body: "B" } }],
  ])("drops %s and counts it", async (_name, frame) => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const notified = vi.fn();
    const es = await live(notified);
    const before = [app(), useStream.getState()];
    es.send(frame, "e-1");
    vi.advanceTimersToNextFrame();
    expect(app()).toBe(before[0]);
    expect(useStream.getState()).toBe(before[1]);
    expect(notified).not.toHaveBeenCalled();
    expect(warn).toHaveBeenCalledTimes(1);
    expect(warn.mock.calls[0][0]).toMatch(/^Live frame dropped \(.+\); \d+ dropped so far$/);
  });

  it("keeps the count over the page's life and passes frames that are read by nobody", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const es = await live();
    es.send({ kind: "weather" });
    es.send({ kind: "weather" });
    const [first, second] = warn.mock.calls.map((c) => Number(/(\d+) dropped/.exec(String(c[0]))?.[1]));
    expect(second).toBe(first + 1);
    es.send({ kind: "runtime", event: { type: "tool.start", threadId: "t1" } });
    es.send({ kind: "routine.run", runId: "r" });
    expect(warn).toHaveBeenCalledTimes(2);
    vi.advanceTimersToNextFrame();
    expect(app().runsVersion).toBe(1);
  });
});

describe("frames applied in batches", () => {
  async function live() {
    const es = start();
    es.send({ kind: "hello", resumed: false }, "e-0");
    snapshots[0].resolve(snapshot());
    await flushAnswers();
    return es;
  }
  const countChanges = () => {
    const seen = { app: 0 };
    const off = useApp.subscribe(() => seen.app++);
    return { seen, off };
  };

  it("applies the frames of one animation frame in their order, in one change of the store", async () => {
    const es = await live();
    const { seen, off } = countChanges();
    es.send({ kind: "bot", bot: bot("b3", { name: "first" }) }, "e-1");
    es.send({ kind: "thread", thread: thread("t9", { ownerId: "b3" }) }, "e-2");
    es.send({ kind: "bot", bot: bot("b3", { name: "second" }) }, "e-3");
    es.send({ kind: "bot.deleted", botId: "b1" }, "e-4");
    es.send({ kind: "bot", bot: bot("b1", { name: "back" }) }, "e-5");
    expect(app().bots.b3).toBeUndefined();
    vi.advanceTimersToNextFrame();
    off();
    expect(seen.app).toBe(1);
    expect(app().bots.b3.name).toBe("second");
    expect(app().bots.b1.name).toBe("back");
    expect(app().threads.t9.ownerId).toBe("b3");
    // The next frames make a batch of their own.
    es.send({ kind: "bot.deleted", botId: "b3" }, "e-6");
    vi.advanceTimersToNextFrame();
    expect(app().bots.b3).toBeUndefined();
  });

  it("holds a batch while frames keep pouring in, yet shows a stream that never pauses within the longest wait", async () => {
    const es = await live();
    const { seen, off } = countChanges();
    let n = 0;
    const pour = async (ms: number) => {
      for (let t = 0; t < ms; t += 2) {
        n++;
        es.send({ kind: "thread", thread: thread(`p${n}`, { ownerId: "b1" }) }, `e-${n}`);
        await vi.advanceTimersByTimeAsync(2);
      }
    };
    await pour(BACKLOG_MAX_WAIT_MS - 100);
    expect(seen.app).toBe(0);
    await pour(300);
    expect(seen.app).toBe(1);
    await vi.advanceTimersByTimeAsync(40); // the stream pauses: the rest goes in at the next animation frame
    off();
    expect(seen.app).toBe(2);
    expect(Object.keys(app().threads).filter((id) => /^p\d+$/.test(id))).toHaveLength(n);
  });

  it("keeps a delta behind the turn frame queued before it", async () => {
    const es = await live();
    es.send({ kind: "turn", threadId: "t1", botId: "b1", live: turn("t1", "b1", { text: "He" }) }, "e-1");
    es.send({ kind: "runtime", event: { type: "content.delta", threadId: "t1", botId: "b1", streamKind: "assistant_text", delta: "llo" } });
    vi.advanceTimersToNextFrame(); // the batch: the turn, then its delta buffered
    vi.advanceTimersToNextFrame(); // the streaming store's own frame
    expect(useStream.getState().live[streamKey("t1", "b1")].text).toBe("Hello");
  });

  it("applies frames on a timer when no animation frame comes, and at once on a hidden page's short one", async () => {
    const es = await live();
    const raf = vi.spyOn(globalThis, "requestAnimationFrame").mockImplementation(() => 1);
    es.send({ kind: "routine.run", runId: "r" }, "e-1");
    await vi.advanceTimersByTimeAsync(FRAME_FALLBACK_MS);
    expect(app().runsVersion).toBe(1);

    raf.mockClear();
    const visibility = vi.spyOn(document, "visibilityState", "get").mockReturnValue("hidden");
    es.send({ kind: "routine.run", runId: "r" }, "e-2");
    es.send({ kind: "routine.run", runId: "r" }, "e-3");
    await vi.advanceTimersByTimeAsync(HIDDEN_BATCH_MS);
    expect(app().runsVersion).toBe(3);
    expect(raf).not.toHaveBeenCalled();
    visibility.mockRestore();
  });

  it("applies what was queued before a hello first, and replays the held frames as one change", async () => {
    const es = await live();
    es.send({ kind: "bot", bot: bot("b3", { name: "queued" }) }, "e-1");
    es.send({ kind: "hello", resumed: false }, "e-2");
    expect(app().bots.b3.name).toBe("queued");
    es.send({ kind: "bot", bot: bot("b4") }, "e-3");
    es.send({ kind: "bot.deleted", botId: "b2" }, "e-4");
    const { seen, off } = countChanges();
    snapshots[1].resolve(snapshot());
    await flushAnswers();
    off();
    // The snapshot, then the replay (the connection was live already): b4
    // added, b2 gone, and the queued b3 gone with the state before the snapshot.
    expect(seen.app).toBe(2);
    expect(Object.keys(app().bots).sort()).toEqual(["b1", "b4"]);
  });

  it("drops the queued frames when stopped", async () => {
    const es = await live();
    es.send({ kind: "routine.run", runId: "r" }, "e-1");
    stop();
    vi.advanceTimersToNextFrame();
    await vi.advanceTimersByTimeAsync(FRAME_FALLBACK_MS);
    expect(app().runsVersion).toBe(0);
    expect(vi.getTimerCount()).toBe(0);
  });
});

describe("a failed snapshot", () => {
  it("closes the source, drops the held frames, keeps the stores and retries", async () => {
    const es = start();
    es.send({ kind: "hello", resumed: false }, "e-0");
    snapshots[0].resolve(snapshot());
    await flushAnswers();
    const kept = app().bots;

    es.send({ kind: "hello", resumed: false }, "e-5"); // the server could not resume
    es.send({ kind: "bot.deleted", botId: "b1" }, "e-6");
    snapshots[1].reject(new TypeError("Failed to fetch"));
    await flushAnswers();
    expect(es.readyState).toBe(2);
    expect(app().bots).toBe(kept);
    expect(app().connection).toBe("live");

    await vi.advanceTimersByTimeAsync(MIN_BACKOFF);
    const next = latest();
    expect(next).not.toBe(es);
    // The gap is still open: a resumed hello must load a snapshot all the same.
    next.send({ kind: "hello", resumed: true }, "e-6");
    expect(snapshots).toHaveLength(3);
  });

  it("treats a snapshot without bots or threads as a failure", async () => {
    const es = start();
    es.send({ kind: "hello", resumed: false }, "e-0");
    snapshots[0].resolve({} as Bootstrap);
    await flushAnswers();
    expect(app().hydrated).toBe(false);
    expect(es.readyState).toBe(2);
  });

  it("does not close a newer source, and an older rehydrate's late answer is dropped", async () => {
    const es = start();
    es.send({ kind: "hello", resumed: false }, "a-0");
    es.fail(true); // gives up while the snapshot is outstanding
    await vi.advanceTimersByTimeAsync(MIN_BACKOFF);
    const next = latest();
    next.send({ kind: "hello", resumed: false }, "a-0");
    expect(snapshots).toHaveLength(2);

    snapshots[0].reject(new Error("late failure"));
    await flushAnswers();
    expect(next.readyState).toBe(1);
    expect(FakeEventSource.all).toHaveLength(2);
    expect(vi.getTimerCount()).toBe(0);

    snapshots[1].resolve(snapshot({ bots: [bot("new")] }));
    await flushAnswers();
    expect(Object.keys(app().bots)).toEqual(["new"]);
  });

  it("lets the newest of two overlapping rehydrates win", async () => {
    const es = start();
    es.send({ kind: "hello", resumed: false }, "a-0");
    es.send({ kind: "hello", resumed: false }, "a-0"); // the browser reconnected by itself
    es.send({ kind: "bot", bot: bot("b3") }, "a-1");
    snapshots[1].resolve(snapshot({ bots: [bot("newer")] }));
    await flushAnswers();
    snapshots[0].resolve(snapshot({ bots: [bot("older")] }));
    await flushAnswers();
    expect(Object.keys(app().bots).sort()).toEqual(["b3", "newer"]);
  });
});

describe("the snapshot's stream position", () => {
  const key = streamKey("t1", "b1");
  const delta = (d: string) => ({ kind: "runtime", event: { type: "content.delta", threadId: "t1", botId: "b1", streamKind: "assistant_text", delta: d } });

  it("skips held frames the snapshot already reflects, and ones that arrive late", async () => {
    const es = start();
    es.send({ kind: "hello", resumed: false }, "x-10");
    es.send(delta("l"), "x-11");
    es.send(delta("l"), "x-12");
    // The snapshot is at x-13, which has not reached this connection yet.
    snapshots[0].resolve(snapshot({ live: [turn("t1", "b1", { text: "Hello" })], lastEventId: "x-13" }));
    await flushAnswers();
    es.send(delta("o"), "x-13");
    es.send(delta("!"), "x-14");
    es.send({ kind: "bot", bot: bot("b9") }, "y-1"); // another server instance: not comparable
    vi.advanceTimersToNextFrame();
    expect(useStream.getState().live[key].text).toBe("Hello!");
    expect(app().bots.b9).toBeDefined();
  });

  it("finds the position by id among the held frames", async () => {
    const es = start();
    es.send({ kind: "hello", resumed: false }, "opaque-a");
    es.send(delta("Hi"), "p");
    es.send(delta(" there"), "q");
    snapshots[0].resolve(snapshot({ live: [turn("t1", "b1", { text: "Hi" })], lastEventId: "p" }));
    await flushAnswers();
    vi.advanceTimersToNextFrame();
    expect(useStream.getState().live[key].text).toBe("Hi there");
  });

  it("replays every held frame when the snapshot gives no position", async () => {
    const es = start();
    es.send({ kind: "hello", resumed: false }, "x-1");
    es.send({ kind: "thread", thread: thread("t5") }, "x-2");
    snapshots[0].resolve(snapshot());
    await flushAnswers();
    expect(app().threads.t5).toBeDefined();
  });
});

describe("reconnecting", () => {
  it("backs off 500, 1000, … 10000 ms with one timer, and a loaded snapshot resets it", async () => {
    start().fail(true);
    const delays = [500, 1000, 2000, 4000, 8000, 10000, 10000];
    for (const delay of delays) {
      const count = FakeEventSource.all.length;
      expect(vi.getTimerCount()).toBe(1);
      await vi.advanceTimersByTimeAsync(delay - 1);
      expect(FakeEventSource.all).toHaveLength(count);
      await vi.advanceTimersByTimeAsync(1);
      expect(FakeEventSource.all).toHaveLength(count + 1);
      latest().fail(true);
    }
    expect(delays.at(-1)).toBe(MAX_BACKOFF);

    await vi.advanceTimersByTimeAsync(MAX_BACKOFF);
    latest().send({ kind: "hello", resumed: false }, "e-1");
    snapshots[0].resolve(snapshot());
    await flushAnswers();
    latest().fail(true);
    expect(vi.getTimerCount()).toBe(1);
    const count = FakeEventSource.all.length;
    await vi.advanceTimersByTimeAsync(MIN_BACKOFF);
    expect(FakeEventSource.all).toHaveLength(count + 1);
  });

  it("keeps backing off while the snapshot fails; a resumed hello resets the delay", async () => {
    const gap = async () => {
      const t0 = Date.now();
      await vi.advanceTimersToNextTimerAsync();
      return Date.now() - t0;
    };
    start();
    const gaps: number[] = [];
    for (let i = 0; i < 4; i++) {
      latest().send({ kind: "hello", resumed: false }, "e-0");
      snapshots[i].reject(new Error("503 Service Unavailable"));
      await flushAnswers();
      gaps.push(await gap());
    }
    expect(gaps).toEqual([500, 1000, 2000, 4000]);

    latest().send({ kind: "hello", resumed: false }, "e-0");
    snapshots[4].resolve(snapshot());
    await flushAnswers();
    latest().fail(true);
    expect(await gap()).toBe(MIN_BACKOFF);
    latest().fail(true);
    expect(await gap()).toBe(2 * MIN_BACKOFF);
    latest().send({ kind: "hello", resumed: true }, "e-0");
    latest().fail(true);
    expect(await gap()).toBe(MIN_BACKOFF);
  });

  it("leaves retries to the browser while the source is still connecting", () => {
    const es = start();
    es.fail(false);
    expect(app().connection).toBe("connecting");
    expect(vi.getTimerCount()).toBe(0);
  });

  it("reports a refused stream at once, and one that keeps failing unopened at its second failure", async () => {
    const refused = vi.fn();
    start(undefined, refused);
    latest().fail(false); // cut once: the browser tries again
    expect(refused).not.toHaveBeenCalled();
    latest().fail(false);
    expect(refused).toHaveBeenCalledTimes(1);

    latest().send({ kind: "hello", resumed: false }, "e-0"); // opened: the count starts over
    latest().fail(false);
    expect(refused).toHaveBeenCalledTimes(1);
    latest().fail(true); // given up by the browser: an answer that was not a stream
    expect(refused).toHaveBeenCalledTimes(2);
    expect(vi.getTimerCount()).toBe(1); // and the channel still reconnects
  });

  it("takes a stream that misses two heartbeats for a lost server: offline, closed, reconnected until one answers", async () => {
    const BEAT = 1000;
    const silent = BEAT * SILENT_BEATS;
    const es = start();
    es.send({ kind: "hello", resumed: false }, "e-1");
    es.ping(BEAT);
    snapshots[0].resolve(snapshot());
    await flushAnswers();
    expect(app().connection).toBe("live");
    // Each heartbeat, and each frame, starts the wait over.
    await vi.advanceTimersByTimeAsync(silent - 10);
    es.ping(BEAT);
    await vi.advanceTimersByTimeAsync(silent - 10);
    es.send({ kind: "routine.run" }, "e-2");
    await vi.advanceTimersByTimeAsync(silent - 10);
    expect(app().connection).toBe("live");
    expect(FakeEventSource.all).toHaveLength(1);

    await vi.advanceTimersByTimeAsync(10);
    expect(app().connection).toBe("offline");
    expect(es.readyState).toBe(2);
    await vi.advanceTimersByTimeAsync(MIN_BACKOFF);
    expect(FakeEventSource.all).toHaveLength(2);
    expect(latest().url).toContain("lastEventId=e-2");
    // A new connection that the server never answers is given up the same way.
    await vi.advanceTimersByTimeAsync(silent);
    expect(latest().readyState).toBe(2);
    await vi.advanceTimersByTimeAsync(2 * MIN_BACKOFF);
    expect(FakeEventSource.all).toHaveLength(3);
    latest().send({ kind: "hello", resumed: true }, "e-2");
    expect(app().connection).toBe("live");
  });

  it.each([
    ["announces no heartbeat", null],
    ["announces an unusable interval", "{\"everyMs\":-5}"],
  ])("never takes a quiet stream for a lost server when it %s", async (_what, beat) => {
    const es = start();
    es.send({ kind: "hello", resumed: false }, "e-1");
    if (beat !== null) es.ping(beat);
    snapshots[0].resolve(snapshot());
    await flushAnswers();
    await vi.advanceTimersByTimeAsync(10 * 60_000);
    expect(app().connection).toBe("live");
    expect(FakeEventSource.all).toHaveLength(1);
  });

  it("stops: no timer, source closed, late answers ignored", async () => {
    const es = start();
    es.send({ kind: "hello", resumed: false }, "e-0");
    stop();
    expect(es.readyState).toBe(2);
    snapshots[0].resolve(snapshot());
    await flushAnswers();
    expect(app().hydrated).toBe(false);
    expect(vi.getTimerCount()).toBe(0);
  });
});

describe("routing decoded frames (dispatchFrame)", () => {
  const key = streamKey("t1", "b1");
  const live = () => useStream.getState().live;
  const delta = (d: string, streamKind = "assistant_text") =>
    apply({ kind: "runtime", event: { type: "content.delta", threadId: "t1", botId: "b1", streamKind, delta: d } });

  it("applies the deltas of one animation frame in one store change", () => {
    apply({ kind: "turn", threadId: "t1", botId: "b1", live: turn("t1", "b1", { text: "He" }) });
    let n = 0;
    const off = useStream.subscribe(() => n++);
    let appChanges = 0;
    const offApp = useApp.subscribe(() => appChanges++);
    (() => {
      delta("l");
      delta("lo");
      delta("think", "reasoning_text");
      apply({ kind: "runtime", event: { type: "content.delta", threadId: "t1", streamKind: "assistant_text", delta: "no bot" } });
    })();
    offApp();
    expect(n).toBe(0);
    vi.advanceTimersToNextFrame();
    off();
    expect(n).toBe(1);
    expect(appChanges).toBe(0);
    expect(live()[key]).toMatchObject({ text: "Hello", reasoning: "think" });
  });

  it("drops a delta that arrives after its turn ended", () => {
    apply({ kind: "turn", threadId: "t1", botId: "b1", live: turn("t1", "b1") });
    apply({ kind: "turn", threadId: "t1", botId: "b1", live: null });
    delta("late");
    vi.advanceTimersToNextFrame();
    expect(live()[key]).toBeUndefined();
  });

  it("a bot's text message clears its streamed text but keeps the turn; a patch does not", () => {
    apply({ kind: "turn", threadId: "t1", botId: "b1", live: turn("t1", "b1", { text: "Hel", reasoning: "r" }) });
    delta("lo");
    apply({ kind: "message.patch", message: message("m1", "t1", { role: "bot", botId: "b1", text: "x" }) });
    vi.advanceTimersToNextFrame();
    expect(live()[key]).toMatchObject({ text: "Hello", reasoning: "r" });
    delta(" world");
    apply({ kind: "message", message: message("m1", "t1", { role: "bot", botId: "b1", text: "Hello world" }) });
    vi.advanceTimersToNextFrame();
    expect(live()[key]).toMatchObject({ text: "", reasoning: "" });
  });

  it("setLive drops the key's buffered deltas; commitStream without a turn is harmless", () => {
    apply({ kind: "turn", threadId: "t1", botId: "b1", live: turn("t1", "b1") });
    pushDelta(key, "assistant_text", "stale");
    apply({ kind: "turn", threadId: "t1", botId: "b1", live: turn("t1", "b1", { text: "fresh" }) });
    vi.advanceTimersToNextFrame();
    expect(live()[key].text).toBe("fresh");
    commitStream("t9:b9");
    expect(live()["t9:b9"]).toBeUndefined();
  });

  it("lists a thread's turns oldest first", () => {
    const map = {
      a: turn("t1", "b2", { startedAt: 30 }),
      b: turn("t2", "b1", { startedAt: 1 }),
      c: turn("t1", "b1", { startedAt: 20 }),
    };
    expect(liveIn(map, "t1").map((t) => t.botId)).toEqual(["b1", "b2"]);
  });
});
