import { describe, expect, it } from "vitest";
import { isSafeSegment } from "./segments";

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
