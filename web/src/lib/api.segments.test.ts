// Path values that URL handling would drop or fold, or that cannot be
// percent-encoded, are refused by the client before any request leaves.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ApiError, api } from "./api";

let urls: string[];
beforeEach(() => {
  urls = [];
  vi.stubGlobal(
    "fetch",
    vi.fn(async (input: RequestInfo | URL) => {
      urls.push(String(input));
      return new Response("{}", { status: 200, headers: { "content-type": "application/json" } });
    }),
  );
});
afterEach(() => vi.unstubAllGlobals());

describe("path values", () => {
  it.each([
    ["an empty name", () => api.saveSkill("", { description: "d", body: "b" })],
    ["a dot", () => api.deleteSkill(".")],
    ["two dots", () => api.saveSkill("..", { description: "d", body: "b" })],
    ["a lone surrogate", () => api.deleteSkill("a\uD800")],
    ["a second value of two dots", () => api.deleteTask("m1", "..")],
  ])("refuses %s with 400 invalid, as a rejection, sending nothing", async (_n, call) => {
    let promise: Promise<unknown> | undefined;
    expect(() => (promise = call())).not.toThrow();
    const err = await promise!.catch((e: unknown) => e);
    expect(err).toBeInstanceOf(ApiError);
    expect(err).toMatchObject({ status: 400, code: "invalid" });
    expect(urls).toEqual([]);
  });

  it("sends names that only look like dots as one encoded segment", async () => {
    await api.deleteSkill("...");
    await api.deleteSkill("a/..");
    expect(urls.map((u) => new URL(u, "http://x").pathname)).toEqual(["/api/skills/...", "/api/skills/a%2F.."]);
  });

  it("sends a search text with a lone surrogate instead of throwing", async () => {
    await api.catalog("git\uD800");
    expect(urls[0]).toMatch(/\/api\/connectors\/catalog\?q=git%EF%BF%BD$/);
  });
});
