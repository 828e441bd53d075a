import { describe, expect, it } from "vitest";
import { createMemoryHistory } from "@tanstack/react-router";
import { makeRouter, validateMissionSearch } from "./router";

describe("mission search parameters", () => {
  it.each([
    [{ tab: "chat" }, { tab: "chat" }],
    [{ tab: "board", task: "t1" }, { tab: "board", task: "t1" }],
    [{ tab: "settings" }, { tab: "settings" }],
    [{ tab: "bogus" }, {}],
    [{ tab: "Board" }, {}],
    [{ tab: 1 }, {}],
    [{ task: 123 }, {}],
    [{ task: ["a"] }, {}],
    [{ task: "" }, { task: "" }],
    [{ other: "x" }, {}],
  ])("%j → %j", (input, out) => {
    expect(validateMissionSearch(input)).toEqual(out);
  });

  it("drops a bogus tab and a numeric task from a real address", async () => {
    const router = makeRouter(createMemoryHistory({ initialEntries: ["/missions/m1?tab=bogus&task=123"] }));
    await router.load();
    const match = router.state.matches.at(-1)!;
    expect(match.routeId).toBe("/missions/$missionId");
    expect(match.params).toEqual({ missionId: "m1" });
    expect(match.search).toEqual({});
  });

  it("keeps a valid tab and a text task", async () => {
    const router = makeRouter(createMemoryHistory({ initialEntries: ["/missions/m1?tab=chat&task=t%2F9"] }));
    await router.load();
    expect(router.state.matches.at(-1)!.search).toEqual({ tab: "chat", task: "t/9" });
  });
});
