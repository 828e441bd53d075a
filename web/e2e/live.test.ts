// The client's API client, live channel and stores in a real browser against
// the stand-in server: sign-in, the snapshot, a send with its streamed echo,
// and rehydrating after a server restart and during a stream.
import { beforeEach, describe, expect, inject, it } from "vitest";
import type { Page } from "playwright-core";
import { harnessReady, signInQuick, signInThroughProvider } from "./lib/browser";
import { browserSuite } from "./lib/suite";

const suite = browserSuite({ webDir: inject("harnessDir"), echoDelayMs: 25, reset: { bots: [{ name: "Ada" }] } });
let page: Page;
let botId: string;
let threadId: string;

const reply = (text: string) => `Echo: ${text}`;

beforeEach(async () => {
  botId = suite.seeded.bots[0].id;
  threadId = suite.seeded.threads.find((t: { ownerId: string }) => t.ownerId === botId).id;
  page = await suite.open();
  await harnessReady(page);
});

/** Starts the live channel and waits for the first snapshot. */
async function goLive(p: Page = page) {
  await p.evaluate(() => window.tvn.startLive());
  await p.waitForFunction(() => {
    const s = window.tvn.useApp.getState();
    return s.hydrated && s.connection === "live";
  });
}

/** Sends as the composer does and waits for the echo to be stored and its turn to end. */
async function exchange(text: string, p: Page = page) {
  await p.evaluate(([t, x]) => window.tvn.send(t, x), [threadId, text] as const);
  await p.waitForFunction(
    ([t, b, r]) => {
      const s = window.tvn.useApp.getState();
      const stored = s.messages[t]?.list.some((m) => m.role === "bot" && m.text === r);
      return stored && !window.tvn.useStream.getState().live[window.tvn.streamKey(t, b)];
    },
    [threadId, botId, reply(text)] as const,
  );
}

const threadTexts = (p: Page = page) =>
  p.evaluate((t) => window.tvn.useApp.getState().messages[t]?.list.map((m) => `${m.role}: ${m.text}`), threadId);

const streamedTexts = (p: Page = page) =>
  p.evaluate(([t, b]) => window.tvn.streamed[window.tvn.streamKey(t, b)] ?? [], [threadId, botId] as const);

describe("browser end to end", () => {
  it("signs in through the local provider page and loads the snapshot into the stores", async () => {
    await expect(page.evaluate(() => window.tvn.api.bootstrap())).rejects.toThrow(/401 signed_out/);
    expect(await page.evaluate(() => window.tvn.useAuth.getState().signedOut)).toBe(true);

    await signInThroughProvider(page);
    expect(await page.evaluate(() => window.tvn.api.authStatus())).toMatchObject({ signedIn: true });
    await goLive();

    const state = await page.evaluate(() => {
      const s = window.tvn.useApp.getState();
      return { bots: Object.values(s.bots).map((b) => b.name), threads: Object.keys(s.threads), engines: s.engines.length };
    });
    expect(state.bots).toContain("Ada");
    expect(state.threads).toContain(threadId);
    expect(state.engines).toBeGreaterThan(0);
  });

  it("a send shows as pending, its echo streams into useStream and commits as a message", async () => {
    await signInQuick(page);
    await goLive();
    await page.evaluate((t) => window.tvn.loadThread(t), threadId);

    const text = "the quick brown fox jumps over the lazy dog";
    const pendingAtSend = await page.evaluate(([t, x]) => {
      const sent = window.tvn.send(t, x);
      const pending = window.tvn.useApp.getState().pending[t]?.map((p) => p.text);
      return sent.then(() => pending);
    }, [threadId, text] as const);
    expect(pendingAtSend).toEqual([text]);

    await page.waitForFunction(
      ([t, r]) => window.tvn.useApp.getState().messages[t]?.list.some((m) => m.role === "bot" && m.text === r),
      [threadId, reply(text)] as const,
    );
    expect(await threadTexts()).toEqual([`user: ${text}`, `bot: ${reply(text)}`]);
    expect(await page.evaluate((t) => window.tvn.useApp.getState().pending[t], threadId)).toBeUndefined();

    // The turn streamed, each text a growing prefix of the reply; then it ended.
    const streamed = await streamedTexts();
    expect(streamed.some((s) => s.length > 0)).toBe(true);
    for (const s of streamed) expect(reply(text).startsWith(s)).toBe(true);
    await page.waitForFunction(
      ([t, b]) => !window.tvn.useStream.getState().live[window.tvn.streamKey(t, b)],
      [threadId, botId] as const,
    );
  });

  it("rehydrates after a server restart with nothing lost and nothing doubled", async () => {
    await signInQuick(page);
    await goLive();
    await page.evaluate((t) => window.tvn.loadThread(t), threadId);
    await exchange("before the restart");
    await page.evaluate(() => {
      const w = window as unknown as { seen: string[] };
      w.seen = [];
      window.tvn.useApp.subscribe((s) => {
        if (w.seen[w.seen.length - 1] !== s.connection) w.seen.push(s.connection);
      });
    });

    await suite.server.restart();
    // A change the client cannot see as a frame: it may still be reconnecting.
    await suite.server.seed({ bots: [{ name: "Bea" }] });

    await page.waitForFunction(() => {
      const w = window as unknown as { seen: string[] };
      return w.seen.includes("offline") && window.tvn.useApp.getState().connection === "live";
    });
    const requests = await suite.server.requests();
    expect(requests.some((r) => r.method === "GET" && r.path === "/api/bootstrap")).toBe(true);

    const after = await page.evaluate(async () => {
      const s = window.tvn.useApp.getState();
      const fresh = await window.tvn.api.bootstrap();
      return {
        bots: Object.keys(s.bots).sort(),
        serverBots: fresh.bots.map((b) => b.id).sort(),
        names: Object.values(s.bots).map((b) => b.name).sort(),
        pages: Object.keys(s.messages),
      };
    });
    expect(after.bots).toEqual(after.serverBots);
    expect(after.names).toEqual(["Ada", "Bea"]);
    expect(after.pages).toEqual([]); // cached pages are dropped; the view loads them again

    await page.evaluate((t) => window.tvn.loadThread(t), threadId);
    await exchange("after the restart");
    expect(await threadTexts()).toEqual([
      "user: before the restart",
      `bot: ${reply("before the restart")}`,
      "user: after the restart",
      `bot: ${reply("after the restart")}`,
    ]);
    for (const s of await streamedTexts()) {
      expect([reply("before the restart"), reply("after the restart")].some((r) => r.startsWith(s))).toBe(true);
    }
  });

  it("a snapshot that loads while a reply streams neither loses nor doubles its text", async () => {
    await signInQuick(page);
    const text = Array.from({ length: 80 }, (_, i) => `word${i}`).join(" ");
    // Another window sends; this page opens its live channel mid-stream, with
    // the snapshot request held back so that deltas pile up meanwhile.
    const other = await suite.open();
    await harnessReady(other);
    await signInQuick(other);
    await other.evaluate(([t, x]) => void window.tvn.api.send(t, x, crypto.randomUUID()), [threadId, text] as const);
    await other.waitForFunction(async (t) => (await window.tvn.api.bootstrap()).live?.some((l) => l.threadId === t), threadId);
    await suite.server.delay("bootstrap", 300);

    await goLive();
    await page.evaluate((t) => window.tvn.loadThread(t), threadId);
    await page.waitForFunction(
      ([t, r]) => window.tvn.useApp.getState().messages[t]?.list.some((m) => m.role === "bot" && m.text === r),
      [threadId, reply(text)] as const,
    );
    const streamed = await streamedTexts();
    expect(streamed.length).toBeGreaterThan(0);
    for (const s of streamed) expect(reply(text).startsWith(s)).toBe(true);
    await other.context().close();
  });

  it("a backlog of 2,000 frames reaches the snapshot store in a few changes, however slow each render", async () => {
    await signInQuick(page);
    // The live channel over an event source whose frames arrive each as a
    // task of its own, as fast as a stream hands them over; each change of
    // the store costs what a busy page's render does. After a steady stream
    // the engine gives a slow render the next animation frame soon, and a
    // batch per animation frame would then take the backlog in dozens of
    // changes.
    const changes = await page.evaluate(async (owner) => {
      class Source {
        static current: Source | null = null;
        readonly readyState = 1;
        onmessage: ((ev: MessageEvent) => void) | null = null;
        onerror: (() => void) | null = null;
        onopen: (() => void) | null = null;
        private n = 0;
        constructor() {
          Source.current = this;
          setTimeout(() => this.send({ kind: "hello", resumed: false }), 0);
        }
        // The live channel listens for the server's heartbeat; this source sends none.
        addEventListener() {}
        send(frame: unknown) {
          this.onmessage?.(new MessageEvent("message", { data: JSON.stringify(frame), lastEventId: `e-${++this.n}` }));
        }
        close() {}
      }
      (window as unknown as { EventSource: unknown }).EventSource = Source;
      const { useApp } = window.tvn;
      window.tvn.startLive();
      while (!useApp.getState().hydrated) await new Promise((r) => setTimeout(r, 10));
      let count = 0;
      useApp.subscribe(() => {
        count++;
        const until = performance.now() + 40;
        while (performance.now() < until);
      });
      const thread = (id: string) => ({
        kind: "thread",
        thread: { id, ownerKind: "bot", ownerId: owner, title: "", archived: false, createdAt: 1, updatedAt: 1, lastReadAt: 0 },
      });
      // A steady stream first, a frame every 20 ms.
      for (let i = 0; i < 50; i++) {
        Source.current!.send(thread(`steady-${i}`));
        await new Promise((r) => setTimeout(r, 20));
      }
      while (!("steady-49" in useApp.getState().threads)) await new Promise((r) => setTimeout(r, 10));
      count = 0;
      for (let i = 0; i < 2000; i++) setTimeout(() => Source.current!.send(thread(`backlog-${i}`)), 0);
      while (!("backlog-1999" in useApp.getState().threads)) await new Promise((r) => setTimeout(r, 10));
      const stored = Object.keys(useApp.getState().threads).filter((id) => id.startsWith("backlog-")).length;
      return { count, stored };
    }, botId);
    expect(changes.stored).toBe(2000);
    expect(changes.count).toBeLessThanOrEqual(3);
  }, 120_000);
});
