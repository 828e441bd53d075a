import { afterEach, describe, expect, it, vi } from "vitest";
import type { Bot, Channel, Thread } from "@tolvane/wire";
import { api, ApiError } from "../lib/api";
import { bot, thread } from "./fixtures.testdata";
import { noteThread, ownerIndex } from "./owners";
import { activityByOwner, buildChannels, buildRoster, openBot, rosterOf, updateRoster } from "./roster";

const byId = <T extends { id: string }>(...list: T[]) => Object.fromEntries(list.map((x) => [x.id, x]));
const order = (bots: Bot[], threads: Thread[], includeHidden = false) =>
  buildRoster(byId(...bots), activityByOwner(byId(...threads), "bot"), includeHidden).map((e) => e.bot.id);

describe("roster order", () => {
  it.each<[string, Bot[], Thread[], string[]]>([
    [
      "latest thread, else creation time, newest first",
      [bot("a", { createdAt: 5 }), bot("b", { createdAt: 1 }), bot("c", { createdAt: 9 })],
      [thread("t1", { ownerId: "b", updatedAt: 7 })],
      ["c", "b", "a"],
    ],
    [
      "a bot with only archived threads sorts by creation time",
      [bot("a", { createdAt: 5 }), bot("b", { createdAt: 1 })],
      [thread("t1", { ownerId: "b", updatedAt: 99, archived: true })],
      ["a", "b"],
    ],
    [
      "pinned first whatever the activity; among pinned the most recent first",
      [bot("a", { createdAt: 50 }), bot("p1", { pinned: true, createdAt: 2 }), bot("p2", { pinned: true, createdAt: 3 })],
      [],
      ["p2", "p1", "a"],
    ],
    ["equal keys keep the store's order", [bot("x"), bot("y"), bot("z")], [], ["x", "y", "z"]],
    [
      "Commanders and hidden bots are left out",
      [bot("a"), bot("cmd", { missionId: "m1" }), bot("h", { hidden: true })],
      [],
      ["a"],
    ],
    [
      "channel threads do not count for a bot of the same id",
      [bot("a", { createdAt: 5 }), bot("b", { createdAt: 1 })],
      [thread("t1", { ownerKind: "channel", ownerId: "b", updatedAt: 99 })],
      ["a", "b"],
    ],
  ])("%s", (_name, bots, threads, expected) => {
    expect(order(bots, threads)).toEqual(expected);
  });

  it("keeps hidden bots on request, never a Commander", () => {
    expect(order([bot("a"), bot("cmd", { missionId: "m1", hidden: true }), bot("h", { hidden: true })], [], true)).toEqual([
      "a",
      "h",
    ]);
  });

  it("pairs each bot with its latest live thread and an unread flag from any live thread", () => {
    const threads = byId(
      thread("old", { ownerId: "a", updatedAt: 5, lastReadAt: 1 }),
      thread("new", { ownerId: "a", updatedAt: 9, lastReadAt: 9 }),
      thread("tie", { ownerId: "a", updatedAt: 9, lastReadAt: 9 }),
      thread("arch", { ownerId: "b", updatedAt: 9, lastReadAt: 1, archived: true }),
    );
    const [a, b] = buildRoster(byId(bot("a"), bot("b")), activityByOwner(threads, "bot"), false);
    expect([a.latest?.id, a.unread]).toEqual(["new", true]);
    expect([b.latest, b.unread]).toEqual([null, false]);
  });
});

describe("the roster after thread changes", () => {
  it.each([1, 2, 3, 4])("moves the changed bots to where a fresh roster has them (seed %i)", (seed) => {
    let a = seed;
    const next = () => ((a = (a * 1103515245 + 12345) % 2147483648) / 2147483648);
    // Few distinct times, so that ties between threads and with creation times occur.
    const bots = byId(...Array.from({ length: 12 }, (_, i) => bot(`b${i}`, { createdAt: i % 4, pinned: i % 5 === 0 })));
    const threads = byId<Thread>();
    const index = ownerIndex(threads);
    let roster = rosterOf(bots, index.bot, false);
    for (let step = 0; step < 300; step++) {
      // One frame at a time, or sometimes a burst larger than the moves made one by one.
      for (let n = next() < 0.05 ? 40 : 1; n > 0; n--) {
        const id = `t${Math.floor(next() * 30)}`;
        const before = threads[id];
        const after = next() < 0.15 ? undefined : thread(id, {
          ownerId: `b${Math.floor(next() * 12)}`,
          updatedAt: Math.floor(next() * 5),
          lastReadAt: Math.floor(next() * 5),
          archived: next() < 0.1,
        });
        if (after) threads[id] = after;
        else delete threads[id];
        noteThread(index, id, before, after);
      }
      roster = updateRoster(roster, index.bot);
      const fresh = buildRoster(bots, index.bot, false);
      expect(roster.entries.map((e) => [e.bot.id, e.latest?.id, e.unread])).toEqual(fresh.map((e) => [e.bot.id, e.latest?.id, e.unread]));
    }
  });

  it("is the same roster when no bot's activity changed", () => {
    const threads = byId(thread("t1", { ownerId: "a" }));
    const index = ownerIndex(threads);
    const roster = rosterOf(byId(bot("a"), bot("b")), index.bot, false);
    noteThread(index, "t2", undefined, thread("t2", { ownerKind: "channel", ownerId: "c" }));
    expect(updateRoster(roster, index.bot)).toBe(roster);
  });
});

describe("channel list", () => {
  const channel = (id: string, name: string, missionId: string | null = null) =>
    ({ id, name, missionId, description: "", instructions: "", section: null, cwd: null, members: [], responder: { kind: "mentions" } }) as Channel;

  it("lists channels of no mission by name, with their latest thread", () => {
    const list = buildChannels(
      byId(channel("c1", "zeta"), channel("c2", "alpha"), channel("c3", "mission", "m1")),
      activityByOwner(byId(thread("t1", { ownerKind: "channel", ownerId: "c1", updatedAt: 4, lastReadAt: 1 })), "channel"),
    );
    expect(list.map((c) => [c.channel.name, c.latest?.id ?? null, c.unread])).toEqual([
      ["alpha", null, false],
      ["zeta", "t1", true],
    ]);
  });
});

describe("openBot", () => {
  afterEach(() => vi.restoreAllMocks());

  it("opens the latest thread without a request", async () => {
    const create = vi.spyOn(api, "createThread");
    const navigate = vi.fn();
    await openBot(bot("a"), thread("t1"), navigate);
    expect(create).not.toHaveBeenCalled();
    expect(navigate).toHaveBeenCalledWith({ to: "/chat/$threadId", params: { threadId: "t1" } });
  });

  it("makes a thread for a bot without one, then navigates to it", async () => {
    vi.spyOn(api, "createThread").mockResolvedValue({ thread: thread("fresh") });
    const navigate = vi.fn();
    await openBot(bot("a"), null, navigate);
    expect(api.createThread).toHaveBeenCalledWith("a");
    expect(navigate).toHaveBeenCalledWith({ to: "/chat/$threadId", params: { threadId: "fresh" } });
  });

  it("rejects and navigates nowhere when the thread cannot be made", async () => {
    vi.spyOn(api, "createThread").mockRejectedValue(new ApiError(404, "not_found"));
    const navigate = vi.fn();
    await expect(openBot(bot("a"), undefined, navigate)).rejects.toThrow("not_found");
    expect(navigate).not.toHaveBeenCalled();
  });
});
