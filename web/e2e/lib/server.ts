// The stand-in server for browser tests: build/bin/tolvane-server started
// with its test controls on a free loopback port, a database file of its own
// (so a restart keeps the data) and, optionally, a folder of client files.
import { spawn, type ChildProcess } from "node:child_process";
import { existsSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";

export const REPO_ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../../..");
export const SERVER_BIN = path.join(REPO_ROOT, "build/bin/tolvane-server");
/** The built client ("npm run build -w web"), for view tests: `TestServer.start({ webDir: WEB_DIST })`. */
export const WEB_DIST = path.join(REPO_ROOT, "web/dist");

export interface ServerOptions {
  /** Client files the server serves at its origin (TVN_WEB_DIR). */
  webDir?: string;
  /** Milliseconds between the echo engine's streamed pieces. */
  echoDelayMs?: number;
  /** Extra environment. */
  env?: Record<string, string>;
}

export interface ControlAnswer {
  status: number;
  json: any;
}

/** The records `seed` made, in the order given. */
export interface Seeded {
  bots: { id: string; name: string }[];
  threads: { id: string; ownerId: string }[];
}

export class TestServer {
  port = 0;
  private child: ChildProcess | null = null;
  private output: string[] = [];
  private readonly dataDir = mkdtempSync(path.join(tmpdir(), "tvn-e2e-"));

  private constructor(private readonly options: ServerOptions) {}

  /** Starts a server on a free port; `stop` ends it. */
  static async start(options: ServerOptions = {}): Promise<TestServer> {
    if (!existsSync(SERVER_BIN)) {
      throw new Error(`${SERVER_BIN} is missing: run "npm run build -w apps/server" first`);
    }
    const server = new TestServer(options);
    await server.launch(0);
    return server;
  }

  get origin(): string {
    return `http://127.0.0.1:${this.port}`;
  }

  url(p = "/"): string {
    return this.origin + p;
  }

  /** The server's recent output, for failure messages. */
  get log(): string {
    return this.output.join("");
  }

  private launch(port: number): Promise<void> {
    const env: Record<string, string> = {
      ...(process.env as Record<string, string>),
      TVN_PORT: String(port),
      TVN_WEBHOOK_PORT: "0",
      TVN_TEST_CONTROL: "1",
      TVN_DB: path.join(this.dataDir, "tolvane.db"),
      TVN_ECHO_DELAY_MS: String(this.options.echoDelayMs ?? 20),
      ...(this.options.webDir ? { TVN_WEB_DIR: this.options.webDir } : {}),
      ...this.options.env,
    };
    const child = spawn(SERVER_BIN, [], { env, stdio: ["pipe", "pipe", "pipe"] });
    this.child = child;
    return new Promise((resolve, reject) => {
      let buffered = "";
      const timer = setTimeout(() => fail(new Error("the server did not print its readiness line")), 20_000);
      const fail = (err: Error) => {
        clearTimeout(timer);
        reject(new Error(`${err.message}\n${this.log}`));
      };
      child.stdout!.setEncoding("utf8");
      child.stderr!.setEncoding("utf8");
      child.stderr!.on("data", (d: string) => this.keep(d));
      child.stdout!.on("data", (d: string) => {
        this.keep(d);
        buffered += d;
        // Only whole lines: the readiness line may arrive in more than one piece.
        const line = buffered.split("\n").slice(0, -1).find((l) => l.startsWith("@@tolvane "));
        if (!line) return;
        buffered = "";
        try {
          const control = JSON.parse(line.slice("@@tolvane ".length)) as { type: string; port: number };
          if (control.type !== "ready" || !Number.isInteger(control.port)) throw new Error(line);
          this.port = control.port;
          clearTimeout(timer);
          resolve();
        } catch (e) {
          fail(e instanceof Error ? e : new Error(String(e)));
        }
      });
      child.once("exit", (code) => fail(new Error(`the server exited with ${code}`)));
      child.once("error", fail);
    });
  }

  private keep(text: string): void {
    this.output.push(text);
    if (this.output.length > 200) this.output.splice(0, 100);
  }

  /**
   * Stops the server's process where it stands (SIGSTOP): its socket still
   * takes connections, and nothing answers them until `resume`.
   */
  pause(): void {
    this.child?.kill("SIGSTOP");
  }

  /** Lets a paused server run on (SIGCONT). */
  resume(): void {
    this.child?.kill("SIGCONT");
  }

  /** Ends the server the way the shell does: its standard input closes. */
  async halt(): Promise<void> {
    const child = this.child;
    this.child = null;
    if (!child || child.exitCode !== null) return;
    const exited = new Promise<void>((r) => child.once("exit", () => r()));
    child.kill("SIGCONT"); // a paused server reads its input again
    child.stdin!.end();
    const timer = setTimeout(() => child.kill("SIGKILL"), 5000);
    await exited;
    clearTimeout(timer);
  }

  /** Stops and starts the server again on the same port with the same data. */
  async restart(): Promise<void> {
    await this.halt();
    await this.relaunch();
  }

  /** Starts a halted server again on its port with its data. */
  relaunch(): Promise<void> {
    return this.launch(this.port);
  }

  async stop(): Promise<void> {
    await this.halt();
    rmSync(this.dataDir, { recursive: true, force: true });
  }

  /** Calls a test control under /__test (from Node, without the browser's cookies). */
  async control(method: string, p: string, body?: unknown): Promise<ControlAnswer> {
    const res = await fetch(this.url(`/__test${p}`), {
      method,
      headers: body === undefined ? {} : { "content-type": "application/json" },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const text = await res.text();
    let json: unknown = null;
    try {
      json = text ? JSON.parse(text) : null;
    } catch {
      json = text;
    }
    if (res.status >= 400) throw new Error(`${method} /__test${p}: ${res.status} ${text}`);
    return { status: res.status, json };
  }

  /** Wipes the data and seeds it (see the server's Seed: bots, channels, threads, messages, …). */
  reset(seed: Record<string, unknown> = {}) {
    return this.control("POST", "/reset", seed).then((a) => a.json);
  }

  /** Adds records to the data as it stands (the same Seed as `reset`); answers the records made. */
  async seed(seed: Record<string, unknown>): Promise<Seeded> {
    return (await this.control("POST", "/seed", seed)).json as Seeded;
  }

  /** The request log: method, path (with query) and JSON body of each API call. */
  async requests(): Promise<{ method: string; path: string; body: unknown }[]> {
    return (await this.control("GET", "/requests")).json.requests;
  }

  clearRequests() {
    return this.control("DELETE", "/requests");
  }

  /** Makes the next `times` calls of an operation fail (or wait `ms` first with `delay`). */
  fail(op: string, status = 500, code = "test_failure", issues: string[] = [], times = 1) {
    return this.control("POST", "/fail", { op, status, code, issues, times });
  }

  delay(op: string, ms: number, times = 1) {
    return this.control("POST", "/delay", { op, ms, times });
  }

  /** Pushes any frame to every open stream; answers its event id. */
  async frame(frame: Record<string, unknown>): Promise<string> {
    return (await this.control("POST", "/frame", { frame })).json.id;
  }

  /** Ends every open stream (the clients reconnect and resume). */
  closeStreams() {
    return this.control("POST", "/events/close");
  }
}
