import { describe, expect, it } from "vitest";
import { DEFAULT_SETTINGS, type ServerFrame, type Thread } from "@tolvane/wire";
import { emptyMap } from "../lib/guards";
import { initialAppData, type AppData } from "./data";
import { bot, message, mission, task, thread } from "./fixtures.testdata";
import { noteThread, ownerIndex, threadsOf, type OwnerIndex } from "./owners";
import { frameChange, keepsPlaces, mergeRecent, pageChange, rememberRecent, resolvedPending, upsertMessage, withPending, type Change } from "./reconcile";
import type { Message } from "@tolvane/wire";

const byId = <T extends { id: string }>(...list: T[]) => {
  const map = emptyMap<T>();
  for (const x of list) map[x.id] = x;
  return map;
};

/** A store state with a few records, a cached page of t1 and two pending sends on t1. */
function state(): AppData {
  return {
    ...initialAppData(),
    bots: byId(bot("b1"), bot("b2")),
    threads: byId(thread("t1"), thread("t2")),
    missions: byId(mission("m1"), mission("m2")),
    tasks: byId(task("k1", "m1"), task("k2", "m2"), task("k3", "m1")),
    messages: { t1: { list: [message("m1", "t1"), message("m2", "t1")], nextBefore: null } },
    pending: {
      t1: [
        { sendId: "s1", text: "hi", at: 1 },
        { sendId: "s2", text: "yo", at: 2 },
        { sendId: "s1", text: "hi again", at: 3 },
      ],
    },
  };
}

const change = (frame: unknown) => frameChange(state(), frame as ServerFrame);
const edits = (c: Change | null) => c?.edits.map((e) => [e.list, e.id, e.record ? "put" : "drop"]);

describe("frameChange", () => {
  it.each<[string, unknown, unknown]>([
    ["a new record is put", { kind: "bot", bot: bot("b3") }, [["bots", "b3", "put"]]],
    ["a changed record replaces its id", { kind: "thread", thread: thread("t1", { title: "T" }) }, [["threads", "t1", "put"]]],
    ["a removal of a held id drops it, nothing else", { kind: "bot.deleted", botId: "b1" }, [["bots", "b1", "drop"]]],
    [
      "a mission goes with its tasks, in the map's order",
      { kind: "mission.deleted", missionId: "m1" },
      [["missions", "m1", "drop"], ["tasks", "k1", "drop"], ["tasks", "k3", "drop"]],
    ],
    ["a task's removal leaves its mission", { kind: "task.deleted", taskId: "k2" }, [["tasks", "k2", "drop"]]],
  ])("%s", (_name, frame, expected) => {
    const c = change(frame);
    expect(edits(c)).toEqual(expected);
    expect(c?.fields).toEqual({});
  });

  it.each<[string, unknown]>([
    ["an unchanged record (equal, not the same object)", { kind: "bot", bot: bot("b1") }],
    ["a removal of an id the store does not hold", { kind: "thread.deleted", threadId: "nope" }],
    ["a removal of an id the prototype names", { kind: "bot.deleted", botId: "constructor" }],
    ["equal settings", { kind: "settings", settings: DEFAULT_SETTINGS, secrets: [] }],
    ["a message already cached as it is, confirming no send", { kind: "message.patch", message: message("m2", "t1") }],
    ["a message of a thread without a page or a pending send", { kind: "message", message: message("m9", "t2") }],
    ["an unknown kind", { kind: "weather" }],
    ["a streamed delta (the streaming store's)", { kind: "runtime", event: { type: "content.delta" } }],
  ])("%s changes nothing", (_name, frame) => {
    expect(change(frame)).toBeNull();
  });

  it("drops a removed thread's cached page with it", () => {
    const c = change({ kind: "thread.deleted", threadId: "t1" });
    expect(edits(c)).toEqual([["threads", "t1", "drop"]]);
    expect(Object.keys(c!.fields)).toEqual(["messages"]);
    expect(c!.fields.messages?.t1).toBeUndefined();
  });

  it.each<[string, unknown, string[], number]>([
    ["a changed message is replaced in place", { kind: "message.patch", message: message("m1", "t1", { text: "x" }) }, ["m1", "m2"], 1],
    ["a new message is appended, whatever its time", { kind: "message", message: message("m0", "t1", { at: 1 }) }, ["m1", "m2", "m0"], 2],
  ])("cached page: %s", (_name, frame, ids, kept) => {
    const s = state();
    const c = frameChange(s, frame as ServerFrame)!;
    const list = c.fields.messages!.t1.list;
    expect(list.map((m) => m.id)).toEqual(ids);
    expect(list.filter((m) => s.messages.t1.list.includes(m)).length).toBe(kept); // the others keep their objects
    expect(c.edits).toEqual([]);
  });

  it.each([1, 2, 3])("puts messages into any list version as a walk from the newest end would (seed %i)", (seed) => {
    // Lists from every step are kept and written to again, as older states
    // are: each one must still find its own messages, duplicates included.
    let r = seed;
    const rand = (n: number) => ((r = (r * 1103515245 + 12345) % 2147483648), r % n);
    const walked = (list: Message[], m: Message) => {
      for (let i = list.length - 1; i >= 0; i--) {
        if (list[i].id !== m.id) continue;
        if (list[i].text === m.text) return list;
        return list.map((x, j) => (j === i ? m : x));
      }
      return [...list, m];
    };
    const versions: Message[][] = [["a", "b", "a"].map((id) => message(id, "t1"))];
    for (let step = 0; step < 300; step++) {
      const list = versions[rand(versions.length)];
      const m = message(`m${rand(12)}`, "t1", { text: `v${rand(3)}` });
      const next = upsertMessage(list, m);
      expect(next).toEqual(walked(list, m));
      if (next !== list) versions.push(next);
    }
    expect(upsertMessage(versions[0], message("a", "t1", { text: "x" })).map((m) => m.text)).toEqual(["text a", "text b", "x"]);
    // Lists made from earlier ones (a tree of them here): where one is said
    // to keep another's ids in place, it does.
    const inPlace = (a: Message[], b: Message[]) => a.length <= b.length && a.every((m, k) => b[k].id === m.id);
    for (const a of versions) for (const b of versions) if (keepsPlaces(a, b)) expect(inPlace(a, b)).toBe(true);
  });

  it("knows without a walk that a list made by upserts from the last keeps the earlier ids in place", () => {
    const chain: Message[][] = [[message("a", "t1")]];
    for (let step = 0; step < 40; step++) {
      const m = message(step % 3 === 0 ? "a" : `m${step}`, "t1", { text: `v${step}` });
      chain.push(upsertMessage(chain[chain.length - 1], m));
    }
    for (let i = 0; i < chain.length; i++) for (let j = i; j < chain.length; j++) expect(keepsPlaces(chain[i], chain[j])).toBe(true);
    expect(keepsPlaces(chain[5], chain[2])).toBe(false); // longer than the later one
    // Made from an older list of the line: a line of its own.
    const branch = upsertMessage(chain[3], message("x", "t1"));
    expect(keepsPlaces(chain[3], branch)).toBe(false);
    expect(keepsPlaces(branch, chain[chain.length - 1])).toBe(false);
    // A list from anywhere else (a page) is not known to keep them.
    expect(keepsPlaces(chain[chain.length - 1], chain[chain.length - 1].slice())).toBe(false);
  });

  it.each<[string, string[], string, string[] | undefined]>([
    ["confirms every entry of its send id", ["s1", "s2", "s1"], "s1", ["s2"]],
    ["its last entry confirmed, the thread's list goes", ["s2"], "s2", undefined],
    ["an unknown send id leaves the list", ["s1", "s2"], "zz", ["s1", "s2"]],
    ["an empty send id confirms nothing", ["", "s2"], "", ["", "s2"]],
  ])("the pending send rule: %s", (_name, waiting, sendId, left) => {
    const s = state();
    s.pending = { t1: waiting.map((id, at) => ({ sendId: id, text: "hi", at })) };
    const c = frameChange(s, { kind: "message", message: message("m5", "t1", { sendId }) } as ServerFrame);
    const pending = c?.fields.pending ?? s.pending;
    expect(pending.t1?.map((p) => p.sendId)).toEqual(left);
  });

  it("confirms a send of a thread without a cached page and caches nothing", () => {
    const s = state();
    s.pending = { t2: [{ sendId: "s1", text: "hi", at: 1 }] };
    const c = frameChange(s, { kind: "message", message: message("m5", "t2", { sendId: "s1" }) } as ServerFrame)!;
    expect(c.fields).toEqual({ pending: {} });
  });

  it("reads the state and never writes it", () => {
    const s = state();
    const before = structuredClone(s);
    for (const frame of [
      { kind: "bot", bot: bot("b3") },
      { kind: "mission.deleted", missionId: "m1" },
      { kind: "thread.deleted", threadId: "t1" },
      { kind: "message", message: message("m3", "t1", { sendId: "s1" }) },
      { kind: "screen", botId: "b1", data: "AA", mime: "image/png", at: 1 },
    ]) {
      frameChange(s, frame as ServerFrame);
    }
    expect(s).toEqual(before);
  });
});

describe("pages and pending sends", () => {
  it.each<[string, number | null, string[]]>([
    ["newer frames go in by time", null, ["a:10", "f:15", "b:20", "g:30"]],
    ["frames older than a page with more before it come with the older pages", 5, ["a:10", "f:15", "b:20", "g:30"]],
  ])("a newest page merged with arrived frames: %s", (_name, nextBefore, expected) => {
    const page = { messages: [message("a", "t", { at: 10 }), message("b", "t", { at: 20 })], nextBefore };
    const arrived = [message("g", "t", { at: 30 }), message("f", "t", { at: 15 }), message("old", "t", { at: 1 })];
    const ids = mergeRecent(page, arrived).map((m) => `${m.id}:${m.at}`);
    expect(ids).toEqual(nextBefore === null ? ["old:1", ...expected] : expected);
  });

  it("keeps the frame's copy of a message the page also holds", () => {
    const page = { messages: [message("a", "t", { text: "old" })], nextBefore: null };
    expect(mergeRecent(page, [message("a", "t", { text: "new" })]).map((m) => m.text)).toEqual(["new"]);
  });

  it("puts only an older page's new ids in front, and replaces the cache otherwise", () => {
    const cached = { list: [message("c", "t"), message("d", "t")], nextBefore: 3 };
    const older = [message("a", "t"), message("b", "t"), message("c", "t", { text: "stale" })];
    const front = pageChange(cached, older, null, true, undefined);
    expect(front.list.map((m) => [m.id, m.text])).toEqual([["a", "text a"], ["b", "text b"], ["c", "text c"], ["d", "text d"]]);
    expect(front.nextBefore).toBeNull();
    expect(pageChange(cached, [message("z", "t")], 9, false, undefined)).toEqual({ list: [message("z", "t")], nextBefore: 9 });
  });

  it("bounds the buffer of arrived messages per thread, the least recent thread leaving first", () => {
    let recent: ReturnType<typeof rememberRecent> = new Map();
    for (let i = 0; i < 205; i++) recent = rememberRecent(recent, message(`m${i}`, "t0", { at: i }));
    expect(recent.get("t0")!.map((m) => m.id).slice(0, 2)).toEqual(["m5", "m6"]);
    // a message changed again keeps its place
    recent = rememberRecent(recent, message("m100", "t0", { at: 100, text: "edited" }));
    const t0 = recent.get("t0")!;
    expect([t0.length, t0[95]!.id, t0[95]!.text, t0[199]!.id]).toEqual([200, "m100", "edited", "m204"]);
    for (let i = 1; i <= 100; i++) recent = rememberRecent(recent, message("x", `t${i}`));
    expect([recent.size, recent.has("t0"), recent.has("t1")]).toEqual([100, false, true]);
  });

  it("marks a failed send and keeps it; resolving removes it; an unknown send is the same map", () => {
    const one = withPending(emptyMap(), "t", { sendId: "s", text: "hi", at: 1 });
    const failed = resolvedPending(one, "t", "s", true);
    expect(failed.t).toEqual([{ sendId: "s", text: "hi", at: 1, failed: true }]);
    expect(resolvedPending(failed, "t", "s").t).toBeUndefined();
    expect(resolvedPending(failed, "t", "nope")).toBe(failed);
  });
});

// ---------------------------------------------------------------- the per-owner index

/** A small seeded generator, so a failing sequence can be run again. */
function random(seed: number) {
  let a = seed;
  return () => {
    a = (a + 0x6d2b79f5) | 0;
    let t = Math.imul(a ^ (a >>> 15), 1 | a);
    t = (t + Math.imul(t ^ (t >>> 7), 61 | t)) ^ t;
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

/** The index's view compared with one made from scratch: per owner the latest thread's id and the unread mark. */
function summary(index: OwnerIndex) {
  const side = (m: OwnerIndex["bot"]) =>
    [...m].map(([owner, a]) => [owner, a.latest.id, a.unread] as const).sort((x, y) => x[0].localeCompare(y[0]));
  return { bot: side(index.bot), channel: side(index.channel) };
}

describe("the per-owner index, kept frame by frame", () => {
  // Few owners, ids and times so that ties, moves between owners, archiving
  // and ids that are array indices (listed first by a plain object) all occur.
  const ids = ["t0", "t1", "t2", "t3", "t4", "t5", "7", "12", "3", "t6", "t7", "t8"];
  const owners = [
    ["bot", "b1"],
    ["bot", "b2"],
    ["bot", "b3"],
    ["channel", "b1"],
    ["channel", "c1"],
    ["mission", "x"],
  ] as const;

  it.each([1, 2, 3, 4, 5, 6, 7, 8])("equals a recomputation from scratch after every frame (seed %i)", (seed) => {
    const next = random(seed);
    const pick = <T,>(list: readonly T[]) => list[Math.floor(next() * list.length)];
    let s: AppData = { ...initialAppData(), threads: emptyMap<Thread>() };
    const index = ownerIndex(s.threads);
    for (let step = 0; step < 400; step++) {
      const id = pick(ids);
      const frame =
        next() < 0.2
          ? { kind: "thread.deleted", threadId: id }
          : (() => {
              const [ownerKind, ownerId] = pick(owners);
              const updatedAt = Math.floor(next() * 6);
              return {
                kind: "thread",
                thread: thread(id, {
                  ownerKind: ownerKind as Thread["ownerKind"],
                  ownerId,
                  updatedAt,
                  lastReadAt: next() < 0.5 ? updatedAt : updatedAt - 1,
                  archived: next() < 0.2,
                  title: next() < 0.5 ? "" : "t",
                }),
              };
            })();
      const c = frameChange(s, frame as ServerFrame);
      if (c) {
        const threads = s.threads;
        for (const e of c.edits) {
          const before = threads[e.id];
          if (e.record) threads[e.id] = e.record as Thread;
          else delete threads[e.id];
          noteThread(index, e.id, before, e.record as Thread | undefined);
        }
        s = { ...s, ...c.fields };
      }
      const scratch = ownerIndex(s.threads);
      expect(summary(index)).toEqual(summary(scratch));
      for (const [kind, owner] of owners) {
        if (kind === "mission") continue;
        const all = Object.values(s.threads)
          .filter((t) => t.ownerKind === kind && t.ownerId === owner && !t.archived)
          .sort((a, b) => b.updatedAt - a.updatedAt);
        expect(threadsOf(index, kind, owner)).toEqual(all);
      }
    }
  });

  it("on a tie the first thread in the map's order is the latest, array-index ids first", () => {
    const index = ownerIndex(byId(thread("t9", { updatedAt: 5 }), thread("t2", { updatedAt: 5 })));
    expect(index.bot.get("b1")!.latest.id).toBe("t9");
    noteThread(index, "4", undefined, thread("4", { updatedAt: 5 }));
    expect(index.bot.get("b1")!.latest.id).toBe("4");
  });
});
