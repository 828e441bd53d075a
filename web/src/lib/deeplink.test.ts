import { describe, expect, it } from "vitest";
import { parseDeepLink } from "./deeplink";

const id128 = "a".repeat(128);
const longUrl = (n: number) => "https://x.test/" + "a".repeat(n - "https://x.test/".length);

describe("parseDeepLink", () => {
  it.each([
    ["tolvane://chat/t_01-AB", { kind: "chat", threadId: "t_01-AB" }],
    [`tolvane://chat/${id128}`, { kind: "chat", threadId: id128 }],
    [`tolvane://chat/${id128}a`, null],
    ["tolvane://chat/a.b", null],
    ["tolvane://chat", null],
    ["tolvane://chat/", null],
    ["tolvane://chat//abc/extra?x=1#f", { kind: "chat", threadId: "abc" }],
    ["tolvane://chat/a%2Fb", null], // decodes to one part holding a slash
    ["tolvane://chat/ab%4", null],
    ["tolvane://chat/%41b", { kind: "chat", threadId: "Ab" }],
    ["TOLVANE://routines", { kind: "routines" }],
    ["tolvane://Routines", null],
    ["tolvane://routines/anything", { kind: "routines" }],
    ["tolvane://settings/keys", { kind: "settings", tab: "keys" }],
    ["tolvane://settings/Keys", { kind: "settings", tab: null }],
    ["tolvane://settings", { kind: "settings", tab: null }],
    [`tolvane://settings/${"a".repeat(21)}`, { kind: "settings", tab: null }],
    ["tolvane://import-team?url=https://x.test/t.md", { kind: "import-team", url: "https://x.test/t.md" }],
    ["tolvane://import-team?url=HTTPS%3A%2F%2Fx.test%2Ft.md", { kind: "import-team", url: "HTTPS://x.test/t.md" }],
    ["tolvane://import-team?url=https://a&url=https://b", { kind: "import-team", url: "https://a" }],
    ["tolvane://import-team?url=http://x.test/t.md", null],
    ["tolvane://import-team?url=https://x.test/a%20b", null],
    ["tolvane://import-team?url=https://x.test/a+b", null], // "+" is a space in a query
    ["tolvane://import-team", null],
    [`tolvane://import-team?url=${longUrl(2048)}`, { kind: "import-team", url: longUrl(2048) }],
    [`tolvane://import-team?url=${longUrl(2049)}`, null],
    ["tolvane://", null],
    ["tolvane://elsewhere", null],
    ["https://chat/abc", null],
    ["not a url", null],
    ["", null],
  ])("%s", (raw, expected) => {
    expect(parseDeepLink(raw)).toEqual(expected);
  });
});
