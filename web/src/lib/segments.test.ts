import { describe, expect, it } from "vitest";
import { decodeSegment, escapeMalformedSegments, isSafeSegment } from "./segments";

describe("isSafeSegment", () => {
  it.each([
    ["", false],
    [".", false],
    ["..", false],
    ["\uD800", false],
    ["a\uDC00b", false],
    ["...", true],
    [" . ", true],
    ["a/b", true],
    ["%2e", true],
    ["😀", true],
    [0, true],
  ])("%j: %s", (value, safe) => {
    expect(isSafeSegment(value)).toBe(safe);
    if (safe) expect(() => encodeURIComponent(String(value))).not.toThrow();
  });
});

describe("decodeSegment and escapeMalformedSegments", () => {
  it.each([
    ["abc", "abc"],
    ["a%2Fb", "a/b"],
    ["%F0%9F%98%80", "😀"],
    ["abc%", "abc%"],
    ["%E0%A4%A", "%E0%A4%A"],
    ["%ZZ", "%ZZ"],
    ["%C0%AF", "%C0%AF"],
  ])("%s decodes to %s, through the escaped path too", (raw, decoded) => {
    expect(decodeSegment(raw)).toBe(decoded);
    const [, seg] = escapeMalformedSegments(`/chat/${raw}`).split("/").slice(1);
    expect(decodeURIComponent(seg!)).toBe(decoded);
  });

  it("leaves well-formed segments of a path as they are", () => {
    expect(escapeMalformedSegments("/missions/m%201/x%")).toBe("/missions/m%201/x%25");
  });
});
