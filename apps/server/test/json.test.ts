// JSON read and written in turns gives what JSON.parse and JSON.stringify give.

import { describe, expect, it } from "vitest";
import { parseJsonInTurns, stringifyInTurns } from "../src/json.js";

const long = (unit: string, n: number) => unit.repeat(n);

// Texts longer than one slice, with escapes and surrogate pairs across the slices' ends.
const VALUES: [string, unknown][] = [
  ["scalars", [0, -0.5, 1e21, 12.5e-3, true, false, null, "", "a\"b\\c\n\u0001\u2028é😀"]],
  ["nesting", { a: { b: [[], {}, [1, [2, [3]]]] }, "": 1, "k\"ey": "v" }],
  ["control characters", long("\u0001\u001f", 70_000)],
  ["quotes and backslashes", long('"\\', 70_000)],
  ["surrogate pairs", long("x😀", 50_000)],
  ["plain text", long("abc ", 50_000)],
  ["many small records", Array.from({ length: 5000 }, (_, i) => ({ key: `bot${i}`, name: `Agent ${i}`, on: i % 2 === 0, n: i }))],
];

describe("JSON in turns", () => {
  it.each(VALUES)("reads and writes %s as JSON.parse and JSON.stringify do", async (_, value) => {
    const text = JSON.stringify(value);
    expect(await parseJsonInTurns(text)).toEqual(JSON.parse(text));
    // In pieces that end inside every kind of token.
    for (const size of [1, 7, 4096]) {
      const pieces = Array.from({ length: Math.ceil(text.length / size) }, (_, i) => text.slice(i * size, (i + 1) * size));
      if (size > 1 || text.length < 5000) expect(await parseJsonInTurns(pieces)).toEqual(JSON.parse(text));
    }
    expect((await stringifyInTurns(value)).join("")).toBe(text);
    // Laid out with white space, too.
    const spaced = JSON.stringify(value, null, "\t");
    expect(await parseJsonInTurns(` \r\n${spaced}\n `)).toEqual(JSON.parse(spaced));
  });

  it("writes what JSON.stringify leaves out, calls toJSON, and refuses a cycle", async () => {
    const value = { a: undefined, f: () => 1, list: [undefined, () => 1, NaN, Infinity], at: new Date(0), nested: { toJSON: (k: string) => `key ${k}` } };
    expect((await stringifyInTurns(value)).join("")).toBe(JSON.stringify(value));
    const cycle: Record<string, unknown> = {};
    cycle.self = { cycle };
    await expect(stringifyInTurns(cycle)).rejects.toThrow(TypeError);
  });

  it("keeps __proto__ an own key, and the last of a repeated key", async () => {
    const read = (await parseJsonInTurns('{"__proto__": {"admin": true}, "a": 1, "a": 2}')) as Record<string, unknown>;
    expect(Object.getPrototypeOf(read)).toBe(Object.prototype);
    expect((read as { admin?: boolean }).admin).toBeUndefined();
    expect(Object.keys(read)).toEqual(["__proto__", "a"]);
    expect(read.a).toBe(2);
  });

  it.each([
    "", " ", "{", "[1,]", '{"a":1,}', "{a:1}", "01", "-", "1.", ".5", "1e", "+1", "tru", "nul", '"\\x"', '"\\u12"', '"a', '"\u0001"',
    "[1] 2", "\ufeff1", "NaN", "'a'", '{"a" 1}', "[1 2]", `"${long("a", 70_000)}`, `"${long("\\u0041", 20_000)}\\u00"`,
  ])("refuses %j as JSON.parse does", async (text) => {
    expect(() => JSON.parse(text)).toThrow(SyntaxError);
    await expect(parseJsonInTurns(text)).rejects.toThrow(SyntaxError);
    await expect(parseJsonInTurns([...text.slice(0, 70_001)].map((ch) => ch))).rejects.toThrow(SyntaxError);
  });
});
