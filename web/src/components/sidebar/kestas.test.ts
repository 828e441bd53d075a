import { describe, expect, it } from "vitest";
import type { Bot } from "@tolvane/wire";
import { bot } from "../../state/fixtures.testdata";
import type { RosterEntry } from "../../state/roster";
import { copyName, kestaTaken, loadList, saveList, sidebarLists } from "./kestas";

const entry = (b: Bot): RosterEntry => ({ bot: b, latest: null, unread: false });

describe("stored lists", () => {
  const storage = (value: string | null) => ({ getItem: () => value });
  it.each<[string, Pick<Storage, "getItem">, string[]]>([
    ["missing", storage(null), []],
    ["not JSON", storage("x"), []],
    ["an object", storage("{}"), []],
    ["a text", storage('"abc"'), []],
    ["mixed entries", storage('[1,"a",null,"b"]'), ["a", "b"]],
    [
      "a throwing storage",
      {
        getItem: () => {
          throw new Error("SecurityError");
        },
      },
      [],
    ],
  ])("%s", (_name, s, expected) => {
    expect(loadList("k", s)).toEqual(expected);
  });

  it("writes the whole list and ignores a storage that refuses", () => {
    const items: Record<string, string> = {};
    saveList("k", ["a", "b"], { setItem: (k, v) => void (items[k] = v) });
    expect(items.k).toBe('["a","b"]');
    expect(() =>
      saveList("k", ["a"], {
        setItem: () => {
          throw new Error("QuotaExceededError");
        },
      }),
    ).not.toThrow();
  });
});

describe("sidebar lists", () => {
  const roster = [
    entry(bot("r", { name: "Rex", section: "Research" })),
    entry(bot("w", { name: "Wren", title: "Writer", section: "Research" })),
    entry(bot("g", { name: "Gus", section: "Growth" })),
    entry(bot("l", { name: "Lone", section: "" })),
    entry(bot("n", { name: "Nil" })),
  ];
  const names = (l: ReturnType<typeof sidebarLists>) => ({
    groups: l.groups.map((g) => [g.name, g.entries.map((e) => e.bot.id), g.open, g.stored]),
    loose: l.loose.map((e) => e.bot.id),
  });

  it("groups by section in name order, adds stored empty kestas and closes collapsed ones", () => {
    expect(names(sidebarLists(roster, [], "", ["Growth"], ["Alpha", "Research"]))).toEqual({
      groups: [
        ["Alpha", [], true, true],
        ["Growth", ["g"], false, false],
        ["Research", ["r", "w"], true, false],
      ],
      loose: ["l", "n"],
    });
  });

  it("searches name, title and section; opens every group and leaves out stored empty kestas", () => {
    expect(names(sidebarLists(roster, [], "res", ["Research"], ["Alpha"]))).toEqual({
      groups: [["Research", ["r", "w"], true, false]],
      loose: [],
    });
    expect(names(sidebarLists(roster, [], "writer", [], [])).groups).toEqual([["Research", ["w"], true, false]]);
  });

  it("a kesta whose bots are not listed drops out unless it is stored", () => {
    const visible = roster.filter((e) => e.bot.section !== "Growth");
    expect(names(sidebarLists(visible, [], "", [], [])).groups.map((g) => g[0])).toEqual(["Research"]);
    expect(names(sidebarLists(visible, [], "", [], ["Growth"])).groups[0]).toEqual(["Growth", [], true, true]);
  });
});

describe("kesta names", () => {
  const bots = {
    a: bot("a", { section: "Research" }),
    h: bot("h", { section: "Hidden Team", hidden: true }),
    c: bot("c", { section: "Ops", missionId: "m1" }),
  };
  it.each([
    ["research", true],
    ["hidden team", true],
    ["OPS", true],
    ["drafts", true],
    ["Growth", false],
  ])("%s taken: %s", (name, taken) => {
    expect(kestaTaken(name, bots, ["Drafts"])).toBe(taken);
  });
});

describe("duplicate name", () => {
  const emoji = "😀".repeat(40); // 80 UTF-16 units
  it.each([
    ["75 characters keep the whole suffix", "a".repeat(75), `${"a".repeat(75)} copy`],
    ["76 characters lose the suffix's end", "a".repeat(76), `${"a".repeat(76)} cop`],
    ["80 characters lose the whole suffix", "a".repeat(80), "a".repeat(80)],
    ["40 emoji stay 80 units", emoji, emoji],
    ["a pair is never split", `${"a".repeat(78)}😀`, `${"a".repeat(78)}😀`],
    ["a pair that does not fit goes whole", `${"a".repeat(79)}😀`, "a".repeat(79)],
  ])("%s", (_name, name, copy) => {
    const out = copyName(name);
    expect(out).toBe(copy);
    expect(out.length).toBeLessThanOrEqual(80);
    expect(out).not.toMatch(/[\uD800-\uDBFF]$/);
  });
});
