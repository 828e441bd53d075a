// What the chat needs of the server: channel replies streaming at once,
// reasoning deltas, scripted turns, engine lists for tests, attachments.
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import type { FrameOf, ServerFrame } from "@tolvane/wire";
import type { RunningServer } from "../src/app.js";
import { cutPieces } from "../src/engine.js";
import { Client, startSignedIn } from "./helpers.js";

let srv: RunningServer;
let c: Client;
beforeEach(async () => {
  ({ srv, c } = await startSignedIn({ echoDelayMs: 5 }));
});
afterEach(() => srv.close());

const deltas = (frames: ServerFrame[], kind: string) =>
  frames
    .filter((f): f is FrameOf<"runtime"> => f.kind === "runtime" && (f.event as { streamKind?: string }).streamKind === kind)
    .map((f) => (f.event as { delta: string }).delta);

describe("chat turns", () => {
  it("streams every responder of a channel at the same time", async () => {
    const a = (await c.post("/api/bots", { name: "Ada" })).json.bot;
    const b = (await c.post("/api/bots", { name: "Bo" })).json.bot;
    const { thread } = (await c.post("/api/channels", { name: "all", members: [a.id, b.id], responder: { kind: "everyone" } })).json;
    const s = await c.stream();
    await c.post(`/api/threads/${thread.id}/messages`, { text: "one two three four", sendId: "s1" });
    await s.until((f) => f.kind === "turn" && f.live === null);
    const turns = s.frames.filter((f) => f.kind === "turn");
    // Both turns opened before either closed.
    expect(turns.slice(0, 2).every((f) => f.kind === "turn" && f.live !== null)).toBe(true);
    await s.until((f) => f.kind === "turn" && f.live === null && f.botId !== (turns.at(-1) as { botId: string }).botId);
  });

  it("runs a scripted turn: reasoning first, then the text in pieces of the given size", async () => {
    const { bot, thread } = (await c.post("/api/bots", { name: "Ada" })).json;
    const s = await c.stream();
    const script = { threadId: thread.id, botId: bot.id, text: "abcdefgh", pieceSize: 3, intervalMs: 1, reasoning: "hmm..." };
    expect((await c.post("/__test/turn", script)).status).toBe(200);
    const stored = await s.until((f) => f.kind === "message" && f.message.role === "bot");
    expect(deltas(s.frames, "reasoning_text")).toEqual(["hmm", "..."]);
    expect(deltas(s.frames, "assistant_text")).toEqual(["abc", "def", "gh"]);
    expect(stored.kind === "message" && stored.message.text).toBe("abcdefgh");
    const kinds = s.frames.map((f) => f.kind).filter((k) => k === "turn" || k === "runtime" || k === "message");
    expect([kinds[0], kinds.at(-2), kinds.at(-1)]).toEqual(["turn", "message", "turn"]);
    expect((await c.post("/__test/turn", { threadId: thread.id })).status).toBe(400);
  });

  it("thinks aloud for a bot whose model asks for high effort", async () => {
    const { thread } = (await c.post("/api/bots", { name: "Ada", model: { engineId: "echo", model: "echo-1", effort: "high" } })).json;
    const s = await c.stream();
    await c.post(`/api/threads/${thread.id}/messages`, { text: "hi", sendId: "s1" });
    await s.until((f) => f.kind === "turn" && f.live === null);
    expect(deltas(s.frames, "reasoning_text").join("")).toMatch(/^Thinking/);
  });

  it.each([
    ["abc", 2, ["ab", "c"]],
    ["a😀b", 2, ["a😀", "b"]],
  ])("cuts %j into pieces of %i", (text, size, pieces) => expect(cutPieces(text, size)).toEqual(pieces));
});

describe("engine lists for tests", () => {
  it("answers the set list in bootstrap and refresh, and switches on refresh", async () => {
    const local = { id: "local", label: "Local", availability: "missing", models: [] };
    const ready = { ...local, availability: "ready", models: [{ id: "llama", label: "Llama" }] };
    await c.post("/__test/engines", { engines: [local], afterRefresh: [ready] });
    expect((await c.get("/api/bootstrap")).json.engines).toEqual([local]);
    expect((await c.post("/api/engines/local/refresh")).json.engines).toEqual([ready]);
    expect((await c.post("/api/engines/refresh")).json.engines).toEqual([ready]);
    expect((await c.post("/__test/engines", { engines: "x" })).status).toBe(400);
    await c.post("/__test/reset", {});
    await c.signIn();
    expect((await c.get("/api/engines")).json.engines.map((e: { id: string }) => e.id)).toEqual(["echo", "local"]);
  });
});

describe("attachments", () => {
  const png = Buffer.from("89504e470d0a1a0a", "hex").toString("base64");

  it("serves a stored image to a signed-in client only, as its own type without sniffing", async () => {
    const { url } = (await c.post("/__test/attachments", { mime: "image/png", data: png })).json;
    expect(url).toMatch(/^\/api\/attachments\/att_/);
    const got = await c.get(url, { headers: { origin: "app://localhost" } });
    expect(got.status).toBe(200);
    expect(got.headers["content-type"]).toContain("image/png");
    expect(got.headers["x-content-type-options"]).toBe("nosniff");
    expect(got.headers["access-control-allow-credentials"]).toBe("true");
    expect((await new Client(srv.port).get(url)).status).toBe(401);
    expect((await c.get("/api/attachments/att_none")).status).toBe(404);
  });

  it("keeps only image types", async () => {
    const html = Buffer.from("<script>alert(1)</script>").toString("base64");
    expect((await c.post("/__test/attachments", { mime: "text/html", data: html })).status).toBe(400);
  });
});
