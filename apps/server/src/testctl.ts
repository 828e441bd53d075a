// Test controls under /__test, present only when TVN_TEST_CONTROL=1: reset
// and seed data, push frames, store and patch messages, fail or delay the
// next call of an operation, hold frames back, the request log, sign-in
// claims, remote-device marking and a stand-in computer for a bot.

import type { IncomingMessage, ServerResponse } from "node:http";
import type { Bot, Channel, ComputerStatus, EngineStatusWire, Message, Mission, MissionTask, Routine, ServerFrame, Thread } from "@tolvane/wire";
import type { App } from "./context.js";
import { SESSION_COOKIE } from "./auth.js";
import { wipe } from "./db.js";
import { cookie, HttpError, readJsonBody, sendError, sendJson } from "./http.js";
import { isObj } from "./valid.js";
import { runDueRoutines } from "./api/routines.js";
import { storeAttachment } from "./api/attachments.js";
import { pluginTestControls } from "./api/plugins.js";
import { connectorTestControls } from "./api/connectors.js";
import { computerTestControls } from "./api/computers.js";
import { usageTestControls } from "./api/usage.js";
import { allowlistTestControls } from "./api/allowlist.js";
import { notesTestControls } from "./api/notes.js";
import { fsTestControls } from "./api/fs.js";
import { runDueMissions } from "./api/missions.js";
import { PLUGIN_STATUSES, type PluginStatus } from "@tolvane/wire";

export const TEST_REMOTE_COOKIE = "tvn_test_remote";

interface Failure {
  status: number;
  code: string;
  issues: string[];
  times: number;
}

interface Delay {
  ms: number;
  times: number;
}

export interface LoggedRequest {
  method: string;
  path: string;
  body: unknown;
  at: number;
}

export interface Seed {
  bots?: (Partial<Bot> & { name: string })[];
  channels?: (Partial<Channel> & { name: string })[];
  threads?: (Partial<Thread> & { ownerKind: Thread["ownerKind"]; ownerId: string })[];
  messages?: (Partial<Message> & { threadId: string })[];
  routines?: Routine[];
  missions?: Mission[];
  tasks?: MissionTask[];
  signedIn?: boolean;
}

export class TestControl {
  private failures = new Map<string, Failure>();
  private delays = new Map<string, Delay>();
  /** Team files "at" addresses, so that an import from an address can be tried without a network. */
  private teamFiles = new Map<string, string>();
  requests: LoggedRequest[] = [];

  logRequest(method: string, path: string, body: unknown): void {
    this.requests.push({ method, path, body: body ?? null, at: Date.now() });
    if (this.requests.length > 5000) this.requests.splice(0, 1000);
  }

  /** Applies a queued delay, then a queued failure, of this operation. */
  async beforeOperation(op: string): Promise<void> {
    const d = this.delays.get(op);
    if (d) {
      if (--d.times <= 0) this.delays.delete(op);
      await new Promise((r) => setTimeout(r, d.ms));
    }
    const f = this.failures.get(op);
    if (f) {
      if (--f.times <= 0) this.failures.delete(op);
      throw new HttpError(f.status, f.code, f.issues);
    }
  }

  teamAt(url: string): string | undefined {
    return this.teamFiles.get(url);
  }

  reset(): void {
    this.teamFiles.clear();
    this.failures.clear();
    this.delays.clear();
    this.requests = [];
  }

  async handle(app: App, req: IncomingMessage, res: ServerResponse, url: URL, method: string): Promise<void> {
    try {
      const body = await readJsonBody(req);
      const b = isObj(body) ? body : {};
      const answer = this.route(app, method, url.pathname.slice("/__test".length) || "/", b, res);
      if (answer === undefined) {
        res.statusCode = 204;
        res.end();
      } else sendJson(res, 200, answer);
    } catch (err) {
      if (err instanceof HttpError) sendError(res, err);
      else throw err;
    }
  }

  private route(app: App, method: string, path: string, b: Record<string, unknown>, res: ServerResponse): unknown {
    const store = app.store;
    const opName = () => {
      if (typeof b.op !== "string" || !b.op) throw new HttpError(400, "invalid", ["op is required"]);
      if (!app.router.routes.some((r) => r.op === b.op)) throw new HttpError(400, "invalid", [`unknown operation ${b.op}`]);
      return b.op;
    };
    const times = () => (typeof b.times === "number" && b.times >= 1 ? Math.floor(b.times) : 1);
    const key = `${method} ${path}`;
    switch (key) {
      case "POST /reset": {
        app.engine.stopAll();
        app.engine.setEngines(null);
        wipe(app.db);
        app.events.forget();
        store.ensureDefaults();
        this.reset();
        app.events.closeAll();
        return this.seed(app, b as Seed, res);
      }
      case "POST /engines": {
        // The engines bootstrap and refresh answer; `afterRefresh` is the list the next refresh switches to.
        const list = (v: unknown) => (Array.isArray(v) && v.every((e) => isObj(e) && typeof e.id === "string" && Array.isArray(e.models)) ? v : undefined);
        const engines = b.engines === null ? null : list(b.engines);
        const after = b.afterRefresh === undefined || b.afterRefresh === null ? null : list(b.afterRefresh);
        if (engines === undefined || after === undefined) throw new HttpError(400, "invalid", ["engines must be a list of engines or null"]);
        app.engine.setEngines(engines as EngineStatusWire[] | null, after as EngineStatusWire[] | null);
        store.emit({ kind: "engines", engines: app.engine.engines() });
        return { engines: app.engine.engines() };
      }
      case "POST /turn": {
        // A bot's turn streamed as told: the text in pieces of `pieceSize` every `intervalMs`, `reasoning` first.
        const num = (v: unknown) => (typeof v === "number" && Number.isFinite(v) && v >= 0 ? v : undefined);
        if (typeof b.threadId !== "string" || typeof b.botId !== "string" || typeof b.text !== "string") {
          throw new HttpError(400, "invalid", ["threadId, botId and text are required"]);
        }
        const pieceSize = num(b.pieceSize);
        void app.engine.turn(b.threadId, b.botId, b.text, {
          pieceSize: pieceSize ? Math.max(1, Math.floor(pieceSize)) : undefined,
          intervalMs: num(b.intervalMs),
          reasoning: typeof b.reasoning === "string" ? b.reasoning : undefined,
        });
        return { ok: true };
      }
      case "POST /attachments": {
        if (typeof b.mime !== "string" || typeof b.data !== "string") throw new HttpError(400, "invalid", ["mime and data (base64) are required"]);
        return { url: storeAttachment(app, b.mime, Buffer.from(b.data, "base64")) };
      }
      case "POST /seed":
        return this.seed(app, b as Seed, res);
      case "POST /frame": {
        if (!isObj(b.frame) || typeof b.frame.kind !== "string") throw new HttpError(400, "invalid", ["frame must be a frame object"]);
        return { id: app.events.emit(b.frame as unknown as ServerFrame) };
      }
      case "POST /messages": {
        const m = b.message;
        if (!isObj(m) || typeof m.threadId !== "string") throw new HttpError(400, "invalid", ["message.threadId is required"]);
        return { message: store.addMessage(m as Partial<Message> & { threadId: string }) };
      }
      case "POST /fail": {
        const op = opName();
        this.failures.set(op, {
          status: typeof b.status === "number" ? b.status : 500,
          code: typeof b.code === "string" ? b.code : "test_failure",
          issues: Array.isArray(b.issues) ? b.issues.map(String) : [],
          times: times(),
        });
        return { ok: true };
      }
      case "POST /delay": {
        const op = opName();
        this.delays.set(op, { ms: typeof b.ms === "number" ? Math.max(0, b.ms) : 1000, times: times() });
        return { ok: true };
      }
      case "DELETE /fail":
      case "DELETE /delay":
        this.failures.clear();
        this.delays.clear();
        return undefined;
      case "POST /team-address": {
        if (typeof b.url !== "string" || typeof b.text !== "string") throw new HttpError(400, "invalid", ["url and text are required"]);
        this.teamFiles.set(b.url, b.text);
        return { ok: true };
      }
      case "POST /routines/tick":
        // The routine scheduler's tick, now; `at` counts as the time.
        runDueRoutines(app, typeof b.at === "number" ? b.at : Date.now());
        return { ok: true };
      case "POST /missions/tick":
        // The mission scheduler's tick, now; `at` counts as the time.
        runDueMissions(app, typeof b.at === "number" ? b.at : Date.now());
        return { ok: true };
      case "POST /fs/choose-folder":
        fsTestControls.scriptChoice(app, b.path);
        return { ok: true };
      case "POST /fs/home":
        fsTestControls.setHome(app, b.path);
        return { ok: true };
      case "POST /plugins/refuse-keys":
        pluginTestControls.refuseKeys(app, times());
        return { ok: true };
      case "POST /plugins/status": {
        if (typeof b.ref !== "string" || !(PLUGIN_STATUSES as readonly unknown[]).includes(b.status)) {
          throw new HttpError(400, "invalid", ["ref and a plugin status are required"]);
        }
        pluginTestControls.setStatus(app, b.ref, b.status as PluginStatus, typeof b.error === "string" ? b.error : undefined);
        return { ok: true };
      }
      case "POST /computers/state": {
        const statuses = ["unavailable", "stopped", "starting", "ready", "error", null];
        if (typeof b.botId !== "string" || !statuses.includes(b.status as string)) {
          throw new HttpError(400, "invalid", ["botId and a computer status (or null) are required"]);
        }
        const state = computerTestControls.set(app, b.botId, {
          status: b.status as ComputerStatus | null,
          viewer: typeof b.viewer === "string" ? b.viewer : undefined,
          detail: typeof b.detail === "string" ? b.detail : undefined,
          heldByUser: b.heldByUser === true,
          startMs: typeof b.startMs === "number" && b.startMs >= 0 ? b.startMs : undefined,
        });
        return { state };
      }
      case "POST /computers/kinds":
        computerTestControls.setKinds(app, b.availability ?? null);
        return { ok: true };
      case "POST /usage":
        return { rows: usageTestControls.seed(app, b.rows) };
      case "POST /allowlist":
        return { commands: allowlistTestControls.seed(app, b.commands) };
      case "POST /notes/bot-edit": {
        if (typeof b.botId !== "string" || typeof b.topic !== "string" || typeof b.content !== "string") {
          throw new HttpError(400, "invalid", ["botId, topic and content are required"]);
        }
        notesTestControls.botEdit(app, b.botId, b.topic, b.content);
        return { ok: true };
      }
      case "POST /connectors/error":
        connectorTestControls.setError(app, typeof b.error === "string" ? b.error : null);
        return { ok: true };
      case "POST /hold":
        if (b.hold === false) app.events.release();
        else app.events.hold();
        return { held: app.events.held };
      case "POST /events/close":
        app.events.closeAll();
        return undefined;
      case "GET /events":
        return { lastEventId: app.events.lastFrameId, subscribers: app.events.subscriberCount, held: app.events.held };
      case "GET /requests":
        return { requests: this.requests };
      case "DELETE /requests":
        this.requests = [];
        return undefined;
      case "POST /claims/complete": {
        if (typeof b.claim !== "string" || !app.auth.grantClaim(b.claim)) throw new HttpError(404, "unknown_claim");
        return { ok: true };
      }
      case "POST /sign-in":
        res.setHeader("Set-Cookie", cookie(SESSION_COOKIE, app.auth.createSession(), { maxAgeSeconds: 30 * 24 * 3600 }));
        return { ok: true };
      case "POST /sign-out":
        app.auth.signOut();
        return undefined;
      case "POST /remote":
        res.setHeader(
          "Set-Cookie",
          b.remote === false ? cookie(TEST_REMOTE_COOKIE, "", { maxAgeSeconds: 0 }) : cookie(TEST_REMOTE_COOKIE, "1"),
        );
        return { remote: b.remote !== false };
    }
    const patch = /^\/messages\/([^/]+)$/.exec(path);
    if (method === "PATCH" && patch) {
      const p = isObj(b.patch) ? b.patch : b;
      return { message: store.patchMessage(decodeURIComponent(patch[1]!), p as Partial<Message>) };
    }
    throw new HttpError(404, "not_found");
  }

  /** Adds records (with defaults for missing fields) and emits their frames. */
  private seed(app: App, seed: Seed, res: ServerResponse): unknown {
    const store = app.store;
    const bots = (seed.bots ?? []).map((b) => store.save("bot", store.makeBot(b)));
    const channels = (seed.channels ?? []).map((c) => store.save("channel", store.makeChannel(c)));
    const threads = (seed.threads ?? []).map((t) =>
      store.save("thread", { ...store.makeThread(t.ownerKind, t.ownerId, t.title ?? ""), ...t }),
    );
    // Every seeded bot and channel without a thread gets one, as creation does.
    for (const owner of [...bots.map((b) => ["bot", b.id] as const), ...channels.map((c) => ["channel", c.id] as const)]) {
      if (!store.list("thread").some((t) => t.ownerKind === owner[0] && t.ownerId === owner[1])) {
        threads.push(store.save("thread", store.makeThread(owner[0], owner[1])));
      }
    }
    const messages = (seed.messages ?? []).map((m) => store.addMessage(m));
    const routines = (seed.routines ?? []).map((r) => store.save("routine", r));
    const missions = (seed.missions ?? []).map((m) => store.save("mission", m));
    const tasks = (seed.tasks ?? []).map((t) => store.save("task", t));
    if (seed.signedIn) {
      res.setHeader("Set-Cookie", cookie(SESSION_COOKIE, app.auth.createSession(), { maxAgeSeconds: 30 * 24 * 3600 }));
    }
    return { bots, channels, threads, messages, routines, missions, tasks };
  }
}
