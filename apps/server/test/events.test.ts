// The live stream: hello, resume rules, notify never replayed, frames before
// answers, the echo turn and its interrupt, the snapshot's stream position.
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import type { RunningServer } from "../src/app.js";
import { echoReply } from "../src/engine.js";
import { type Client, sleep, startSignedIn, type Stream } from "./helpers.js";
import type { Message, ServerFrame } from "@tolvane/wire";

let srv: RunningServer;
let c: Client;
const open: Stream[] = [];
async function stream(query = "", headers: Record<string, string> = {}) {
  const s = await c.stream(query, headers);
  open.push(s);
  return s;
}
beforeEach(async () => {
  ({ srv, c } = await startSignedIn({ echoDelayMs: 2 }));
});
afterEach(async () => {
  open.splice(0).forEach((s) => s.close());
  await srv.close();
});

async function bot(name = "Ada") {
  return (await c.post("/api/bots", { name })).json as { bot: { id: string }; thread: { id: string } };
}

describe("event stream", () => {
  it("opens with hello (not resumed), ids of this epoch, as text/event-stream", async () => {
    const s = await stream();
    expect(s.status).toBe(200);
    const hello = await s.until((f) => f.kind === "hello");
    expect(hello).toEqual({ kind: "hello", resumed: false });
    await bot();
    await s.until((f) => f.kind === "thread");
    const ids = s.events.map((e) => e.id!);
    expect(new Set(ids.map((id) => id.split("-")[0])).size).toBe(1);
    const counters = ids.slice(1).map((id) => Number(id.split("-")[1]));
    expect(counters).toEqual([...counters].sort((a, b) => a - b));
  });

  it("carries a heartbeat that gives its interval: one at once, then one each interval, apart from the frames", async () => {
    const quick = await startSignedIn({ heartbeatMs: 100 });
    try {
      const s = await quick.c.stream();
      open.push(s);
      await s.until((f) => f.kind === "hello");
      const deadline = Date.now() + 5000;
      while (s.named.length < 3 && Date.now() < deadline) await sleep(20);
      expect(s.named.slice(0, 3).map((e) => [e.name, e.data])).toEqual(Array(3).fill(["ping", { everyMs: 100 }]));
      expect(s.frames.map((f) => f.kind)).toEqual(["hello"]);
    } finally {
      await quick.srv.close();
    }
  });

  it("resumes from a held id, the Last-Event-ID header winning over a stale query; never replays notify", async () => {
    const first = await stream();
    await first.until((f) => f.kind === "hello");
    const b = await bot();
    await first.until((f) => f.kind === "thread");
    const mark = first.events.at(-1)!.id!;
    const stale = first.events[0]!.id!;
    first.close();
    await c.post("/__test/frame", { frame: { kind: "notify", notification: { id: "n1", title: "t", body: "b" } } });
    await c.patch(`/api/bots/${b.bot.id}`, { pinned: true });

    const resumed = await stream(`?lastEventId=${encodeURIComponent("zzzz-1")}`, { "last-event-id": mark });
    await resumed.until((f) => f.kind === "bot");
    expect(resumed.frames[0]).toEqual({ kind: "hello", resumed: true });
    expect(resumed.frames.map((f) => f.kind)).toEqual(["hello", "bot"]);
    // The resumed hello carries the resume point, not the newest id.
    expect(resumed.events[0]!.id).toBe(mark);

    const viaQuery = await stream(`?lastEventId=${encodeURIComponent(stale)}`);
    await viaQuery.until((f) => f.kind === "bot" && (f as { bot: { pinned: boolean } }).bot.pinned);
    expect(viaQuery.frames[0]).toEqual({ kind: "hello", resumed: true });
    expect(viaQuery.frames.some((f) => f.kind === "notify")).toBe(false);
  });

  it("does not resume an id of another epoch, of the future, or one older than the ring", async () => {
    const s = await stream();
    await s.until((f) => f.kind === "hello");
    const epoch = s.events[0]!.id!.split("-")[0];
    for (const id of ["abcdef123456-1", `${epoch}-999999`, "garbage"]) {
      const r = await stream("", { "last-event-id": id });
      expect(await r.until((f) => f.kind === "hello")).toEqual({ kind: "hello", resumed: false });
    }
    // After a reset the old ids no longer resume.
    await c.post("/__test/reset", { signedIn: true });
    const after = await stream("", { "last-event-id": s.events[0]!.id! });
    expect(await after.until((f) => f.kind === "hello")).toEqual({ kind: "hello", resumed: false });
  });

  it("emits a change's frames before answering the request", async () => {
    const s = await stream();
    await s.until((f) => f.kind === "hello");
    const created = await bot();
    // The frames were written before the answer; they are already on the wire.
    await sleep(20);
    const botFrame = s.frames.find((f) => f.kind === "bot") as { bot: { id: string } } | undefined;
    expect(botFrame?.bot.id).toBe(created.bot.id);
    await c.del(`/api/bots/${created.bot.id}`);
    await s.until((f) => f.kind === "bot.deleted");
    // Deleting a bot deletes its thread too.
    expect(s.frames).toContainEqual({ kind: "thread.deleted", threadId: created.thread.id });
  });

  it("carries the snapshot's stream position, and holding frames keeps them from the connections", async () => {
    const s = await stream();
    await s.until((f) => f.kind === "hello");
    await c.post("/__test/hold", { hold: true });
    const created = await bot();
    const snap = (await c.get("/api/bootstrap")).json;
    expect(snap.bots.map((x: { id: string }) => x.id)).toContain(created.bot.id);
    await sleep(20);
    expect(s.frames.map((f) => f.kind)).toEqual(["hello"]);
    await c.post("/__test/hold", { hold: false });
    await s.until((f) => f.kind === "thread");
    expect(s.events.at(-1)!.id).toBe(snap.lastEventId);
  });
});

describe("echo turn", () => {
  it("stores the message, answers, then streams a turn: turn, deltas, bot message, turn null", async () => {
    const { bot: b, thread } = await bot();
    const s = await stream();
    await s.until((f) => f.kind === "hello");
    const sent = await c.post(`/api/threads/${thread.id}/messages`, { text: "hello there", sendId: "s-1" });
    expect(sent.status).toBe(200);
    expect(sent.json.message).toMatchObject({ role: "user", kind: "text", text: "hello there", sendId: "s-1", threadId: thread.id });
    await s.until((f) => f.kind === "turn" && f.live === null);

    const kinds = s.frames.filter((f) => ["message", "turn", "runtime"].includes(f.kind));
    const userIdx = kinds.findIndex((f) => f.kind === "message");
    expect((kinds[userIdx] as { message: Message }).message.sendId).toBe("s-1");
    const rest = kinds.slice(userIdx + 1);
    expect(rest[0]).toMatchObject({ kind: "turn", threadId: thread.id, botId: b.id, live: { text: "" } });
    const deltas = rest.filter((f) => f.kind === "runtime").map((f) => (f as { event: { delta: string } }).event.delta);
    expect(deltas.join("")).toBe(echoReply("hello there"));
    const reply = rest.find((f) => f.kind === "message") as { message: Message };
    expect(reply.message).toMatchObject({ role: "bot", kind: "text", botId: b.id, text: echoReply("hello there") });
    expect(rest.at(-1)).toEqual({ kind: "turn", threadId: thread.id, botId: b.id, live: null });
    expect(rest.indexOf(reply as unknown as ServerFrame)).toBeLessThan(rest.length - 1);

    const page = (await c.get(`/api/threads/${thread.id}/messages`)).json;
    expect(page.messages.map((m: Message) => m.role)).toEqual(["user", "bot"]);
    expect(page.nextBefore).toBeNull();
  });

  it("answers every send, one turn after the other; an interrupt also drops the turns still waiting", async () => {
    const { thread } = await bot();
    const s = await stream();
    await s.until((f) => f.kind === "hello");
    await c.post(`/api/threads/${thread.id}/messages`, { text: "first", sendId: "a" });
    await c.post(`/api/threads/${thread.id}/messages`, { text: "second", sendId: "b" });
    const replies = () =>
      s.frames.filter((f) => f.kind === "message" && f.message.role === "bot").map((f) => (f as { message: Message }).message.text);
    await s.until(() => replies().length === 2);
    expect(replies()).toEqual([echoReply("first"), echoReply("second")]);
    const turns = s.frames.filter((f) => f.kind === "turn").map((f) => (f as { live: unknown }).live === null);
    expect(turns).toEqual([false, true, false, true]);

    await srv.close();
    ({ srv, c } = await startSignedIn({ echoDelayMs: 40 }));
    const again = await bot();
    const s2 = await stream();
    await s2.until((f) => f.kind === "hello");
    await c.post(`/api/threads/${again.thread.id}/messages`, { text: "one two three four five six", sendId: "c" });
    await c.post(`/api/threads/${again.thread.id}/messages`, { text: "queued", sendId: "d" });
    await s2.until((f) => f.kind === "runtime");
    expect((await c.post(`/api/threads/${again.thread.id}/interrupt`)).json).toEqual({ stopped: true });
    await s2.until((f) => f.kind === "turn" && f.live === null);
    await sleep(150);
    expect(s2.frames.filter((f) => f.kind === "turn")).toHaveLength(2);
    expect((await c.get("/api/bootstrap")).json.live).toEqual([]);
  });

  it("an interrupt ends the turn early; the snapshot holds the live text streamed so far", async () => {
    await srv.close();
    ({ srv, c } = await startSignedIn({ echoDelayMs: 40 }));
    const { thread } = await bot();
    const s = await stream();
    await s.until((f) => f.kind === "hello");
    const long = "one two three four five six seven eight nine ten eleven twelve";
    await c.post(`/api/threads/${thread.id}/messages`, { text: long, sendId: "s-2" });
    await s.until((f) => f.kind === "runtime");
    const snap = (await c.get("/api/bootstrap")).json;
    const streamed = s.frames
      .filter((f): f is Extract<ServerFrame, { kind: "runtime" }> => f.kind === "runtime")
      .map((f) => (f.event as { delta: string }).delta)
      .join("");
    expect(snap.live).toHaveLength(1);
    expect(snap.live[0].text.startsWith(streamed)).toBe(true);

    const stop = await c.post(`/api/threads/${thread.id}/interrupt`);
    expect(stop.json).toEqual({ stopped: true });
    await s.until((f) => f.kind === "turn" && f.live === null);
    const reply = s.frames.find((f) => f.kind === "message" && f.message.role === "bot") as { message: Message } | undefined;
    expect(reply && echoReply(long).startsWith(reply.message.text)).toBe(true);
    expect(reply!.message.text.length).toBeLessThan(echoReply(long).length);
    expect((await c.post(`/api/threads/${thread.id}/interrupt`)).json).toEqual({ stopped: false });
    expect((await c.get("/api/bootstrap")).json.live).toEqual([]);
  });

  it("deleting a channel mid-turn ends the turn first: its end is sent before the thread goes and the bot is idle", async () => {
    await srv.close();
    ({ srv, c } = await startSignedIn({ echoDelayMs: 40 }));
    const { bot: member } = await bot();
    const ch = (await c.post("/api/channels", { name: "room", members: [member.id] })).json;
    const s = await stream();
    await s.until((f) => f.kind === "hello");
    await c.post(`/api/threads/${ch.thread.id}/messages`, { text: "one two three four five six seven eight", sendId: "s-3" });
    await s.until((f) => f.kind === "bot" && f.bot.activity !== "idle");
    expect((await c.del(`/api/channels/${ch.channel.id}`)).status).toBe(204);
    await s.until((f) => f.kind === "channel.deleted");

    const kinds = s.frames.map((f) => (f.kind === "turn" ? `turn:${f.live === null ? "end" : "start"}` : f.kind));
    expect(kinds.indexOf("turn:end")).toBeGreaterThan(-1);
    expect(kinds.indexOf("turn:end")).toBeLessThan(kinds.indexOf("thread.deleted"));
    const snap = (await c.get("/api/bootstrap")).json;
    expect(snap.live).toEqual([]);
    expect(snap.bots.find((b: { id: string }) => b.id === member.id).activity).toBe("idle");
  });
});
