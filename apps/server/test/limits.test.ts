// Connections that hold the server: slow requests lose their socket, and a
// live-event stream whose client stopped reading is closed.
import { readFileSync } from "node:fs";
import net from "node:net";
import { afterEach, describe, expect, it } from "vitest";
import type { RunningServer } from "../src/app.js";
import { MAX_IN_FLIGHT } from "../src/http.js";
import { Client, sleep, startSignedIn } from "./helpers.js";

/** Frames a test pushes are of kinds the wire records do not know. */
const raw = (f: unknown) => f as { kind: string; n?: number; pad?: string };

let srv: RunningServer | undefined;
afterEach(async () => {
  await srv?.close();
  srv = undefined;
});

/** A raw connection that sends `text` and reports when the server ends it, with what it answered. */
function rawConnection(port: number, text: string) {
  const socket = net.connect(port, "127.0.0.1");
  let received = "";
  socket.setEncoding("utf8");
  socket.on("data", (d: string) => (received += d));
  socket.on("error", () => {});
  const closed = new Promise<number>((resolve) => {
    const opened = Date.now();
    socket.on("close", () => resolve(Date.now() - opened));
  });
  socket.write(text);
  return { socket, closed, received: () => received };
}

describe("slow requests", () => {
  const timeouts = { headersMs: 300, requestMs: 600, idleMs: 600, keepAliveMs: 300, checkMs: 50 };

  it("closes a connection whose headers or body come too slowly, but keeps a quiet event stream open", async () => {
    let c: Client;
    ({ srv, c } = await startSignedIn({ timeouts }));
    const port = srv.port;
    const head = rawConnection(port, `GET /api/health HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\n`);
    const body = rawConnection(
      port,
      `POST /api/bots HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\nContent-Type: application/json\r\nContent-Length: 200\r\n\r\n{"na`,
    );
    // Trickled: a byte now and then keeps the connection from being idle, not the request from its limit.
    const trickle = setInterval(() => body.socket.write(" "), 100);
    const live = await c.stream();
    await live.until((f) => f.kind === "hello");
    try {
      const [headMs, bodyMs] = await Promise.all([head.closed, body.closed]);
      expect(headMs).toBeLessThan(5000);
      expect(bodyMs).toBeLessThan(5000);
      expect(head.received()).not.toContain("200 OK");
      expect(body.received()).not.toContain("201");
      // Well past every limit, the stream still carries frames.
      await sleep(1500);
      await c.post("/__test/frame", { frame: { kind: "still.here" } });
      await live.until((f) => raw(f).kind === "still.here");
    } finally {
      clearInterval(trickle);
      live.close();
    }
  });
});

describe("stalled event streams", () => {
  it("closes a stream that stopped reading once its unsent output passes the bound; a reading one gets every frame", async () => {
    let c: Client;
    ({ srv, c } = await startSignedIn({ maxUnsentBytes: 1024 * 1024 }));
    const reader = await c.stream();
    await reader.until((f) => f.kind === "hello");
    const stalled = rawConnection(srv.port, `GET /api/events HTTP/1.1\r\nHost: 127.0.0.1:${srv.port}\r\nCookie: ${c.cookieHeader()}\r\n\r\n`);
    stalled.socket.pause();
    const subscribers = async () => (await c.get("/__test/events")).json.subscribers as number;
    while ((await subscribers()) < 2) await sleep(20);

    const pad = "x".repeat(64 * 1024);
    let pushed = 0;
    // However much the kernel's buffers take first, 128 MB is far past them.
    while (pushed < 2000 && (await subscribers()) === 2) {
      await c.post("/__test/frame", { frame: { kind: "pad", n: pushed, pad } });
      pushed++;
    }
    expect(await subscribers()).toBe(1);
    stalled.socket.resume();
    await stalled.closed;

    const last = await reader.until((f) => raw(f).kind === "pad" && raw(f).n === pushed - 1, 30_000);
    expect(last).toBeTruthy();
    const pads = reader.frames.map(raw).filter((f) => f.kind === "pad");
    expect(pads.map((f) => f.n)).toEqual([...Array(pushed).keys()]);
    expect(pads.every((f) => f.pad?.length === pad.length)).toBe(true);
    reader.close();
  });

  it("replays a long gap to a resuming client as it reads, however much it is", async () => {
    let c: Client;
    ({ srv, c } = await startSignedIn({ maxUnsentBytes: 256 * 1024 }));
    const first = await c.stream();
    await first.until((f) => f.kind === "hello");
    const mark = first.events[0]!.id!;
    first.close();
    const pad = "y".repeat(256 * 1024);
    for (let n = 0; n < 24; n++) await c.post("/__test/frame", { frame: { kind: "pad", n, pad } });

    const resumed = await c.stream("", { "last-event-id": mark });
    await resumed.until((f) => raw(f).kind === "pad" && raw(f).n === 23, 30_000);
    expect(resumed.frames[0]).toEqual({ kind: "hello", resumed: true });
    expect(resumed.frames.slice(1).map((f) => raw(f).n)).toEqual([...Array(24).keys()]);
    // Caught up, it is live again.
    await c.post("/__test/frame", { frame: { kind: "after" } });
    await resumed.until((f) => raw(f).kind === "after");
    resumed.close();
  });
});

/** The kernel's record of this server's end of a connection to `clientPort`, or null when it holds none. */
function serverSocketState(serverPort: number, clientPort: number): { state: string; txQueue: number } | null {
  const hex = (p: number) => p.toString(16).toUpperCase().padStart(4, "0");
  for (const line of readFileSync("/proc/net/tcp", "utf8").split("\n").slice(1)) {
    const f = line.trim().split(/\s+/);
    if (f[1]?.endsWith(`:${hex(serverPort)}`) && f[2]?.endsWith(`:${hex(clientPort)}`)) {
      return { state: f[3]!, txQueue: parseInt(f[4]!.split(":")[0]!, 16) };
    }
  }
  return null;
}

describe("pipelined requests", () => {
  it("drops a connection that pipelines more than a few requests, having answered only those", async () => {
    let c: Client;
    ({ srv, c } = await startSignedIn());
    await c.del("/__test/requests");
    const one = `GET /api/bootstrap HTTP/1.1\r\nHost: 127.0.0.1:${srv.port}\r\nCookie: ${c.cookieHeader()}\r\n\r\n`;
    const flood = rawConnection(srv.port, one.repeat(2000));
    flood.socket.pause();
    await flood.closed;
    const served = (await c.get("/__test/requests")).json.requests.filter((r: { path: string }) => r.path === "/api/bootstrap");
    expect(served.length).toBeLessThanOrEqual(MAX_IN_FLIGHT);
    // The server answers everyone else as before.
    expect((await c.get("/api/health")).status).toBe(200);
    // A client that reads each answer before it asks again is never cut off.
    const steady = new net.Socket();
    await new Promise<void>((r) => steady.connect(srv!.port, "127.0.0.1", r));
    let got = "";
    steady.setEncoding("utf8");
    steady.on("data", (d: string) => (got += d));
    for (let i = 0; i < 3 * MAX_IN_FLIGHT; i++) {
      steady.write(one);
      while ((got.match(/HTTP\/1\.1 200/g) ?? []).length <= i) await sleep(5);
    }
    expect(steady.destroyed).toBe(false);
    steady.destroy();
  });
});

describe("stalled streams of small frames", () => {
  it("counts each queued frame's own cost, and drops the connection so the kernel keeps nothing for it", async () => {
    let c: Client;
    // A bound far past the kernel's buffers: counted in bytes alone, small frames would take
    // millions of writes to reach it.
    const bound = 32 * 1024 * 1024;
    ({ srv, c } = await startSignedIn({ maxUnsentBytes: bound }));
    const stalled = rawConnection(srv.port, `GET /api/events HTTP/1.1\r\nHost: 127.0.0.1:${srv.port}\r\nCookie: ${c.cookieHeader()}\r\n\r\n`);
    stalled.socket.pause();
    const subscribers = () => srv!.app.events.subscriberCount;
    while (subscribers() < 1) await sleep(10);
    const clientPort = stalled.socket.localPort!;

    const limit = 400_000;
    let pushed = 0;
    while (pushed < limit && subscribers() === 1) {
      for (let i = 0; i < 2000; i++) srv.app.events.emit(raw({ kind: "tick" }) as never);
      pushed += 2000;
      await new Promise((r) => setImmediate(r));
    }
    expect(subscribers()).toBe(0);
    expect(pushed).toBeLessThan(limit);
    // Dropped, not closed in order: no end of the connection lingers holding the unsent frames.
    const state = serverSocketState(srv.port, clientPort);
    expect(state === null || state.txQueue === 0).toBe(true);
    stalled.socket.destroy();
    // Hundreds of thousands of frames take a while on a busy machine.
  }, 60_000);
});

describe("bodies of refused requests", () => {
  it("refuses a request without a session before reading its body, and a public route's body past its use", async () => {
    ({ srv } = await startSignedIn());
    const port = srv.port;
    // Declares 6 MB and sends a part: without a session the answer comes without waiting for the rest.
    const big = rawConnection(
      port,
      `POST /api/teams/preview HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\nContent-Type: application/json\r\nContent-Length: 6000000\r\n\r\n{"text":"`,
    );
    while (!big.received().includes("\r\n\r\n")) await sleep(10);
    expect(big.received()).toMatch(/^HTTP\/1\.1 401/);
    expect(big.received()).toContain('"signed_out"');
    big.socket.destroy();
    const c = new Client(port);
    const r = await c.post("/api/pair", { code: "ABCD2345", name: "x".repeat(64 * 1024) });
    expect([r.status, r.json]).toEqual([413, { error: "body_too_large" }]);
  });
});
