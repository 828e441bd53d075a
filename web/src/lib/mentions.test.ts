import { describe, expect, it } from "vitest";
import { bot } from "../state/fixtures.testdata";
import { mentionQuery, mentionSuggestions } from "./mentions";

describe("mentionQuery", () => {
  it.each<[string, number | undefined, { start: number; query: string } | null]>([
    ["@da", undefined, { start: 0, query: "da" }],
    ["hi @Data-W", undefined, { start: 3, query: "data-w" }],
    ["line\n@x_1", undefined, { start: 5, query: "x_1" }],
    ["hi @", undefined, { start: 3, query: "" }],
    ["mail@da", undefined, null],
    ["@da more", undefined, null],
    ["@da more", 3, { start: 0, query: "da" }],
    ["@Ünï", undefined, { start: 0, query: "ünï" }],
    ["@日本", undefined, { start: 0, query: "日本" }],
    ["@a.b", undefined, null],
    ["", undefined, null],
  ])("%j at %s", (text, caret, expected) => expect(mentionQuery(text, caret ?? text.length)).toEqual(expected));
});

describe("mentionSuggestions", () => {
  const bots = {
    w: bot("w", { name: "Data Wrangler" }),
    d: bot("d", { name: "Dan" }),
    ...Object.fromEntries(Array.from({ length: 7 }, (_, i) => [`x${i}`, bot(`x${i}`, { name: `Xen ${i}` })])),
  };
  it.each([
    ["da", ["w", "d"]],
    ["data-w", ["w"]],
    ["", ["w", "d", "x0", "x1", "x2", "x3"]],
    ["xen", ["x0", "x1", "x2", "x3", "x4", "x5"]],
  ])("%j", (query, ids) => {
    const members = ["w", "gone", "d", ...Array.from({ length: 7 }, (_, i) => `x${i}`)];
    expect(mentionSuggestions(members, bots, query).map((b) => b.id)).toEqual(ids);
  });
});
