import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, renderHook } from "@testing-library/react";
import { DEFAULT_SETTINGS, type Message, type ServerFrame } from "@tolvane/wire";
import { isUnread, resetApp, useApp } from "./useApp";
import { commitStream, liveIn, pushDelta, streamKey, useStream } from "./useStream";
import { useThreadMessages } from "./useThreadMessages";
import { bot, message, mission, snapshot, task, thread, turn } from "./fixtures.testdata";

const app = () => useApp.getState();
const apply = (frame: unknown) => app().applyFrame(frame as ServerFrame);

/** Runs `fn` and returns how many times the snapshot store notified. */
function changes(fn: () => void): number {
  let n = 0;
  const off = useApp.subscribe(() => n++);
  fn();
  off();
  return n;
}

beforeEach(() => {
  vi.useFakeTimers();
  resetApp();
});
afterEach(() => vi.useRealTimers());

describe("hydrate", () => {
  it("replaces the records, defaults missing parts and keeps the client-side maps", () => {
    app().addPending("t1", { sendId: "s1", text: "hi", at: 1 });
    apply({ kind: "screen", botId: "b1", data: "AA", mime: "image/png", at: 5 });
    apply({ kind: "computer", botId: "b1", state: { kind: "vm", status: "ready", heldByUser: false } });
    apply({ kind: "routine.run" });
    apply({ kind: "mission.run" });
    app().setPage("t1", { messages: [message("m1", "t1")], nextBefore: null }, false);
    useStream.getState().setLive(streamKey("t1", "b1"), turn("t1", "b1"));

    app().hydrate(snapshot({ bots: [bot("b1"), bot("b2"), bot("b1", { name: "later" })], live: [turn("t2", "b2")] }));

    const s = app();
    expect(s).toMatchObject({ hydrated: true, serverId: "srv", settings: DEFAULT_SETTINGS, engines: [], secrets: [] });
    expect(s.bots.b1.name).toBe("later");
    expect(Object.keys(s.bots)).toEqual(["b1", "b2"]);
    expect(s.channels).toEqual({});
    expect(s.messages).toEqual({});
    expect(s.pending.t1).toHaveLength(1);
    expect(s.screens.b1).toEqual({ data: "AA", mime: "image/png", at: 5 });
    expect(s.computers.b1.status).toBe("ready");
    expect([s.runsVersion, s.missionRunsVersion]).toEqual([1, 1]);
    expect(Object.keys(useStream.getState().live)).toEqual(["t2:b2"]);
  });

  it("keeps the identity of records that did not change", () => {
    app().hydrate(snapshot());
    const before = app().bots;
    app().hydrate(snapshot({ bots: [bot("b1"), bot("b2", { name: "renamed" })] }));
    expect(app().bots.b1).toBe(before.b1);
    expect(app().bots.b2).not.toBe(before.b2);
  });
});

describe("applyFrame", () => {
  beforeEach(() => {
    app().hydrate(
      snapshot({
        missions: [mission("m1"), mission("m2")],
        tasks: [task("k1", "m1"), task("k2", "m1"), task("k3", "m2")],
        threads: [thread("t1"), thread("t2")],
        routines: [{ id: "r1", name: "daily" } as never],
        channels: [{ id: "c1", name: "ops", members: [] } as never],
      }),
    );
  });

  it.each([
    ["bot", { kind: "bot", bot: bot("b3") }, (s: ReturnType<typeof app>) => s.bots.b3?.id, "b3"],
    ["channel", { kind: "channel", channel: { id: "c1", name: "ops2", members: [] } }, (s: ReturnType<typeof app>) => s.channels.c1?.name, "ops2"],
    ["routine", { kind: "routine", routine: { id: "r2", name: "weekly" } }, (s: ReturnType<typeof app>) => s.routines.r2?.name, "weekly"],
    ["mission", { kind: "mission", mission: { ...mission("m1"), name: "new" } }, (s: ReturnType<typeof app>) => s.missions.m1.name, "new"],
    ["task", { kind: "task", task: { ...task("k1", "m1"), status: "done" } }, (s: ReturnType<typeof app>) => s.tasks.k1.status, "done"],
    ["thread", { kind: "thread", thread: thread("t1", { title: "T" }) }, (s: ReturnType<typeof app>) => s.threads.t1.title, "T"],
    ["engines", { kind: "engines", engines: [{ id: "local", label: "Local", availability: "ready", models: [] }] }, (s: ReturnType<typeof app>) => s.engines[0]?.id, "local"],
    ["settings", { kind: "settings", settings: { ...DEFAULT_SETTINGS, theme: "dark" }, secrets: [] }, (s: ReturnType<typeof app>) => s.settings.theme, "dark"],
    ["routine.run", { kind: "routine.run", id: "x" }, (s: ReturnType<typeof app>) => s.runsVersion, 1],
    ["mission.run", { kind: "mission.run" }, (s: ReturnType<typeof app>) => s.missionRunsVersion, 1],
    ["screen", { kind: "screen", botId: "b1", data: "QQ", mime: "image/jpeg", at: 9 }, (s: ReturnType<typeof app>) => s.screens.b1?.mime, "image/jpeg"],
    ["bot.deleted (only the bot)", { kind: "bot.deleted", botId: "b1" }, (s: ReturnType<typeof app>) => [s.bots.b1, Object.keys(s.threads)], [undefined, ["t1", "t2"]]],
    ["mission.deleted (and its tasks)", { kind: "mission.deleted", missionId: "m1" }, (s: ReturnType<typeof app>) => [Object.keys(s.missions), Object.keys(s.tasks)], [["m2"], ["k3"]]],
    ["task.deleted", { kind: "task.deleted", taskId: "k2" }, (s: ReturnType<typeof app>) => Object.keys(s.tasks), ["k1", "k3"]],
    ["channel.deleted", { kind: "channel.deleted", channelId: "c1" }, (s: ReturnType<typeof app>) => Object.keys(s.channels), []],
    ["routine.deleted", { kind: "routine.deleted", routineId: "r1" }, (s: ReturnType<typeof app>) => Object.keys(s.routines), []],
    [
      "computer",
      { kind: "computer", botId: "b1", state: { kind: "vm", status: "ready", heldByUser: true } },
      (s: ReturnType<typeof app>) => s.computers.b1?.heldByUser,
      true,
    ],
  ] as const)("%s: one store change", (_name, frame, read, expected) => {
    expect(changes(() => apply(frame))).toBe(1);
    expect(read(app())).toEqual(expected);
  });

  it("keeps other records, and an unchanged record, as the same objects", () => {
    const before = app();
    apply({ kind: "bot", bot: bot("b2", { pinned: true }) });
    expect(app().bots.b1).toBe(before.bots.b1);
    expect(app().threads).toBe(before.threads);
    expect(changes(() => apply({ kind: "bot", bot: bot("b1") }))).toBe(0);
  });

  it.each([
    ["an unknown kind", { kind: "weather", sky: "blue" }],
    ["a removal of an unknown id", { kind: "routine.deleted", routineId: "nope" }],
    ["a record without an id", { kind: "bot", bot: { name: "x" } }],
    ["a message without a thread", { kind: "message", message: { id: "m1" } }],
    ["not an object", "hello"],
    ["a runtime event of another type", { kind: "runtime", event: { type: "tool.start", threadId: "t1", botId: "b1" } }],
  ])("%s changes nothing", (_name, frame) => {
    const before = app();
    expect(changes(() => apply(frame))).toBe(0);
    expect(app()).toBe(before);
  });

  it("removes a thread with its cached page", () => {
    app().setPage("t1", { messages: [message("m1", "t1")], nextBefore: null }, false);
    apply({ kind: "thread.deleted", threadId: "t1" });
    expect(app().threads.t1).toBeUndefined();
    expect(app().messages.t1).toBeUndefined();
  });

  it("upserts messages into a cached page from the newest end and clears the pending send", () => {
    app().setPage("t1", { messages: [message("m1", "t1"), message("m2", "t1")], nextBefore: null }, false);
    app().addPending("t1", { sendId: "s1", text: "hi", at: 1 });
    app().addPending("t1", { sendId: "s2", text: "yo", at: 2 });
    const m1 = app().messages.t1.list[0];

    apply({ kind: "message.patch", message: message("m2", "t1", { text: "edited" }) });
    apply({ kind: "message", message: message("m3", "t1", { sendId: "s1" }) });

    const list = app().messages.t1.list;
    expect(list.map((m) => [m.id, m.text])).toEqual([["m1", "text m1"], ["m2", "edited"], ["m3", "text m3"]]);
    expect(list[0]).toBe(m1);
    expect(app().pending.t1.map((p) => p.sendId)).toEqual(["s2"]);
  });

  it("confirms a pending send of a thread without a cached page, caching nothing", () => {
    app().addPending("t2", { sendId: "s1", text: "hi", at: 1 });
    apply({ kind: "message", message: message("m1", "t2", { sendId: "s1" }) });
    expect(app().pending.t2).toBeUndefined();
    expect(app().messages.t2).toBeUndefined();
  });
});

describe("pages and pending sends", () => {
  it("puts only the new ids of an older page in front", () => {
    app().setPage("t1", { messages: [message("m3", "t1"), message("m4", "t1")], nextBefore: 3 }, false);
    app().setPage("t1", { messages: [message("m1", "t1"), message("m2", "t1"), message("m3", "t1")], nextBefore: null }, true);
    expect(app().messages.t1).toEqual({
      list: ["m1", "m2", "m3", "m4"].map((id) => expect.objectContaining({ id })),
      nextBefore: null,
    });
  });

  it("merges the messages that arrived while the first page was loading", () => {
    // The page was made before m3 was stored and m2 was patched; the frames came first.
    apply({ kind: "message.patch", message: message("m2", "t1", { text: "patched", at: 200 }) });
    apply({ kind: "message", message: message("m3", "t1", { at: 300 }) });
    apply({ kind: "message", message: message("m0", "t1", { at: 5 }) }); // belongs to an older page
    app().setPage(
      "t1",
      { messages: [message("m1", "t1", { at: 100 }), message("m2", "t1", { at: 200 })], nextBefore: 7 },
      false,
    );
    expect(app().messages.t1.list.map((m) => [m.id, m.text])).toEqual([
      ["m1", "text m1"],
      ["m2", "patched"],
      ["m3", "text m3"],
    ]);
  });

  it("keeps messages that arrived while a cached thread's page was reloading", () => {
    app().setPage("t1", { messages: [message("m1", "t1", { at: 100 })], nextBefore: null }, false);
    // The reload was answered before m2 was stored, and reaches the store after its frame.
    apply({ kind: "message", message: message("m2", "t1", { at: 200 }) });
    app().setPage("t1", { messages: [message("m1", "t1", { at: 100 })], nextBefore: null }, false);
    expect(app().messages.t1.list.map((m) => m.id)).toEqual(["m1", "m2"]);
    // A snapshot starts over: the next page is taken as it is.
    app().hydrate(snapshot());
    app().setPage("t1", { messages: [message("m1", "t1", { at: 100 })], nextBefore: null }, false);
    expect(app().messages.t1.list.map((m) => m.id)).toEqual(["m1"]);
  });

  it("marks a failed send and keeps it; resolving removes it", () => {
    app().addPending("t1", { sendId: "s1", text: "hi", at: 1 });
    app().resolvePending("t1", "s1", true);
    expect(app().pending.t1).toEqual([{ sendId: "s1", text: "hi", at: 1, failed: true }]);
    app().resolvePending("t1", "s1");
    expect(app().pending.t1).toBeUndefined();
    expect(changes(() => app().resolvePending("t1", "s1", true))).toBe(0);
  });

  it("tells unread threads", () => {
    expect(isUnread(thread("t", { updatedAt: 5, lastReadAt: 4 }))).toBe(true);
    expect(isUnread(thread("t", { updatedAt: 5, lastReadAt: 5 }))).toBe(false);
  });
});

describe("streaming", () => {
  const key = streamKey("t1", "b1");
  const live = () => useStream.getState().live;
  const delta = (d: string, streamKind = "assistant_text") =>
    apply({ kind: "runtime", event: { type: "content.delta", threadId: "t1", botId: "b1", streamKind, delta: d } });

  it("applies the deltas of one animation frame in one store change", () => {
    apply({ kind: "turn", threadId: "t1", botId: "b1", live: turn("t1", "b1", { text: "He" }) });
    let n = 0;
    const off = useStream.subscribe(() => n++);
    const appChanges = changes(() => {
      delta("l");
      delta("lo");
      delta("think", "reasoning_text");
      apply({ kind: "runtime", event: { type: "content.delta", threadId: "t1", streamKind: "assistant_text", delta: "no bot" } });
    });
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

describe("useThreadMessages", () => {
  it("reports added and changed messages, not the history already there", () => {
    app().setPage("t1", { messages: [message("m1", "t1")], nextBefore: null }, false);
    const seen: string[] = [];
    const onMessage = (m: Message) => seen.push(`${m.id}:${m.text}`);
    renderHook(() => useThreadMessages("t1", onMessage));

    act(() => {
      apply({ kind: "message", message: message("m2", "t1") });
      apply({ kind: "message.patch", message: message("m1", "t1", { text: "changed" }) });
      apply({ kind: "bot", bot: bot("b7") });
    });
    expect(seen).toEqual(["m2:text m2", "m1:changed"]);

    // After a rehydrate the reloaded page is reported whole.
    seen.length = 0;
    act(() => {
      app().hydrate(snapshot());
      app().setPage("t1", { messages: [message("m1", "t1"), message("m2", "t1")], nextBefore: null }, false);
    });
    expect(seen).toEqual(["m1:text m1", "m2:text m2"]);
  });

  it("reports nothing while disabled", () => {
    const seen: string[] = [];
    renderHook(() => useThreadMessages("t1", (m) => seen.push(m.id), false));
    act(() => {
      app().setPage("t1", { messages: [], nextBefore: null }, false);
      apply({ kind: "message", message: message("m2", "t1") });
    });
    expect(seen).toEqual([]);
  });
});
