// Test helpers: a real server on an ephemeral 127.0.0.1 port, a small HTTP
// client with a cookie jar, and an event-stream reader.

import { execFile } from "node:child_process";
import http from "node:http";
import { startServer, type RunningServer } from "../src/app.js";
import type { ServerConfig } from "../src/context.js";
import type { ServerFrame } from "@tolvane/wire";

export interface StartOpts {
  echoDelayMs?: number;
  webDir?: string;
  testControl?: boolean;
  webhookPort?: number;
  timeouts?: ServerConfig["timeouts"];
  maxUnsentBytes?: number;
  proxyUid?: number;
  heartbeatMs?: number;
}

export async function start(extra: StartOpts = {}): Promise<RunningServer> {
  return startServer({
    port: 0,
    webhookPort: extra.webhookPort,
    dbPath: ":memory:",
    testControl: extra.testControl ?? true,
    echoDelayMs: extra.echoDelayMs ?? 2,
    webDir: extra.webDir,
    timeouts: extra.timeouts,
    maxUnsentBytes: extra.maxUnsentBytes,
    proxyUid: extra.proxyUid,
    heartbeatMs: extra.heartbeatMs,
    log: () => {},
    warn: () => {},
  });
}

/** A fresh server and one client already signed in to it. */
export async function startSignedIn(extra: StartOpts = {}): Promise<{ srv: RunningServer; c: Client }> {
  const srv = await start(extra);
  const c = new Client(srv.port);
  await c.signIn();
  return { srv, c };
}

export interface Res {
  status: number;
  headers: http.IncomingHttpHeaders;
  text: string;
  json: any;
}

export interface ReqOpts {
  body?: unknown;
  rawBody?: string;
  headers?: Record<string, string>;
}

/** One browser-like client: keeps the cookies the server sets. */
export class Client {
  readonly jar = new Map<string, string>();
  constructor(readonly port: number, readonly defaults: Record<string, string> = {}) {}

  cookieHeader(): string {
    return [...this.jar].map(([k, v]) => `${k}=${v}`).join("; ");
  }

  request(method: string, path: string, opts: ReqOpts = {}): Promise<Res> {
    const headers: Record<string, string> = { ...this.defaults, ...opts.headers };
    if (this.jar.size && !headers.cookie) headers.cookie = this.cookieHeader();
    let payload: string | undefined = opts.rawBody;
    if (opts.body !== undefined) {
      payload = JSON.stringify(opts.body);
      headers["content-type"] ??= "application/json";
    }
    if (payload !== undefined) headers["content-length"] = String(Buffer.byteLength(payload));
    return new Promise((resolve, reject) => {
      const req = http.request({ host: "127.0.0.1", port: this.port, method, path, headers }, (res) => {
        const chunks: Buffer[] = [];
        res.on("data", (c) => chunks.push(c));
        res.on("end", () => {
          for (const sc of ([] as string[]).concat(res.headers["set-cookie"] ?? [])) {
            const [pair, ...attrs] = sc.split(";");
            const eq = pair!.indexOf("=");
            const name = pair!.slice(0, eq).trim();
            const value = pair!.slice(eq + 1).trim();
            if (attrs.some((a) => a.trim().toLowerCase() === "max-age=0")) this.jar.delete(name);
            else this.jar.set(name, value);
          }
          const text = Buffer.concat(chunks).toString("utf8");
          let json: unknown;
          try {
            json = text ? JSON.parse(text) : undefined;
          } catch {
            json = undefined;
          }
          resolve({ status: res.statusCode ?? 0, headers: res.headers, text, json });
        });
      });
      req.on("error", reject);
      if (payload !== undefined) req.write(payload);
      req.end();
    });
  }

  get = (p: string, o?: ReqOpts) => this.request("GET", p, o);
  post = (p: string, body?: unknown, o: ReqOpts = {}) => this.request("POST", p, { ...o, body });
  patch = (p: string, body?: unknown, o: ReqOpts = {}) => this.request("PATCH", p, { ...o, body });
  put = (p: string, body?: unknown, o: ReqOpts = {}) => this.request("PUT", p, { ...o, body });
  del = (p: string, body?: unknown, o: ReqOpts = {}) => this.request("DELETE", p, { ...o, body });

  /** Signs this client in through the test control. */
  async signIn(): Promise<void> {
    const r = await this.post("/__test/sign-in");
    if (r.status !== 200) throw new Error(`sign-in failed: ${r.status}`);
  }

  stream(query = "", headers: Record<string, string> = {}): Promise<Stream> {
    return Stream.open(this, query, headers);
  }
}

export interface Event {
  id: string | undefined;
  frame: ServerFrame;
}

/** An open /api/events connection that collects its frames. */
export class Stream {
  readonly events: Event[] = [];
  /** The named events (the heartbeat), with when each arrived. */
  readonly named: { name: string; data: unknown; at: number }[] = [];
  status = 0;
  private waiters: (() => void)[] = [];
  private req!: http.ClientRequest;
  private buffer = "";
  private done: Promise<void> = Promise.resolve();

  static open(client: Client, query: string, headers: Record<string, string>): Promise<Stream> {
    const s = new Stream();
    return new Promise((resolve, reject) => {
      const h: Record<string, string> = { ...client.defaults, ...headers };
      if (client.jar.size) h.cookie = client.cookieHeader();
      s.req = http.get({ host: "127.0.0.1", port: client.port, path: `/api/events${query}`, headers: h }, (res) => {
        s.status = res.statusCode ?? 0;
        s.done = new Promise((r) => res.on("close", () => r()));
        res.setEncoding("utf8");
        res.on("data", (chunk: string) => s.feed(chunk));
        resolve(s);
      });
      s.req.on("error", (e) => (s.status ? undefined : reject(e)));
    });
  }

  private feed(chunk: string): void {
    this.buffer += chunk;
    let idx: number;
    while ((idx = this.buffer.indexOf("\n\n")) >= 0) {
      const block = this.buffer.slice(0, idx);
      this.buffer = this.buffer.slice(idx + 2);
      let id: string | undefined;
      let data: string | undefined;
      let name: string | undefined;
      for (const line of block.split("\n")) {
        if (line.startsWith("id: ")) id = line.slice(4);
        else if (line.startsWith("data: ")) data = line.slice(6);
        else if (line.startsWith("event: ")) name = line.slice(7);
      }
      // As an event source hands them on: named events (the heartbeat) apart from the frames.
      if (data === undefined) continue;
      if (name === undefined) this.events.push({ id, frame: JSON.parse(data) });
      else this.named.push({ name, data: JSON.parse(data), at: Date.now() });
    }
    for (const w of this.waiters.splice(0)) w();
  }

  get frames(): ServerFrame[] {
    return this.events.map((e) => e.frame);
  }

  /** Waits until some frame satisfies the test; answers it. */
  async until(test: (f: ServerFrame) => boolean, timeoutMs = 5000): Promise<ServerFrame> {
    const deadline = Date.now() + timeoutMs;
    for (;;) {
      const hit = this.frames.find(test);
      if (hit) return hit;
      if (Date.now() > deadline) throw new Error(`no such frame; got ${JSON.stringify(this.frames.map((f) => f.kind))}`);
      await new Promise<void>((r) => {
        this.waiters.push(r);
        setTimeout(r, 100);
      });
    }
  }

  /** Resolves once the server has ended the stream. */
  ended(): Promise<void> {
    return this.done;
  }

  close(): void {
    this.req.destroy();
  }
}

export const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));

/** A user id that is not this process's: the kernel's "nobody". */
export const OTHER_UID = 65534;

const CHILD_REQUEST = `
const http = require("node:http");
const [port, method, path, headers, payload, times] = JSON.parse(process.argv[1]);
const texts = new Set();
const once = (left) => {
  const req = http.request({ host: "127.0.0.1", port, method, path, headers }, (res) => {
    const chunks = [];
    res.on("data", (c) => chunks.push(c));
    res.on("end", () => {
      const text = Buffer.concat(chunks).toString("utf8");
      texts.add(text);
      if (left > 1) return once(left - 1);
      process.stdout.write(JSON.stringify({ status: res.statusCode, headers: res.headers, text, distinct: texts.size }));
    });
  });
  req.on("error", (e) => { process.stderr.write(String(e)); process.exit(1); });
  if (payload !== null) req.write(payload);
  req.end();
};
once(times);
`;

/**
 * One request sent by a process of another user of this computer (a child
 * process running as OTHER_UID), so the server sees a connection that user
 * opened; `times` sends it that many times, one after another, and answers
 * the last answer with the number of distinct answer texts. Needs this
 * process to be allowed to start it (root).
 */
export function requestAsOtherUser(
  port: number,
  method: string,
  path: string,
  opts: ReqOpts & { times?: number } = {},
): Promise<Res & { distinct: number }> {
  const headers: Record<string, string> = { ...opts.headers };
  let payload: string | null = opts.rawBody ?? null;
  if (opts.body !== undefined) {
    payload = JSON.stringify(opts.body);
    headers["content-type"] ??= "application/json";
  }
  if (payload !== null) headers["content-length"] = String(Buffer.byteLength(payload));
  return new Promise((resolve, reject) => {
    execFile(
      process.execPath,
      ["-e", CHILD_REQUEST, JSON.stringify([port, method, path, headers, payload, opts.times ?? 1])],
      { uid: OTHER_UID, gid: OTHER_UID, cwd: "/", env: {} },
      (err, stdout) => {
        if (err) return reject(err);
        const r = JSON.parse(stdout) as Omit<Res, "json"> & { distinct: number };
        let json: unknown;
        try {
          json = r.text ? JSON.parse(r.text) : undefined;
        } catch {
          json = undefined;
        }
        resolve({ ...r, json });
      },
    );
  });
}
