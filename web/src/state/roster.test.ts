import { afterEach, describe, expect, it, vi } from "vitest";
import type { Bot, Channel, Thread } from "@tolvane/wire";
import { api, ApiError } from "../lib/api";
import { bot, thread } from "./fixtures.testdata";
import { activityByOwner, buildChannels, buildRoster, openBot } from "./roster";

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
