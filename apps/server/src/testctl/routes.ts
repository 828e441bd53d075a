// Test controls under /__test, present only when TVN_TEST_CONTROL=1: reset
// and seed data, push frames, store and patch messages, fail or delay the
// next call of an operation, hold frames back, the request log, sign-in
// claims, remote-device marking and the stand-ins for what cannot happen
// here (a bot's computer, a chosen folder, a refused key, a team at an
// address). Each control is one route with its own small handler.

import {
  PLUGIN_STATUSES,
  type Bot,
  type Channel,
  type ComputerStatus,
  type EngineStatusWire,
  type Message,
  type Mission,
  type MissionTask,
  type PluginStatus,
  type Routine,
  type ServerFrame,
  type Thread,
} from "@tolvane/wire";
import type { App } from "../context.js";
import { SESSION_COOKIE } from "../auth.js";
import { wipe } from "../db.js";
import { cookie, HttpError, type Answer } from "../http.js";
import type { Ctx } from "../router.js";
import { isObj } from "../valid.js";
import { storeAttachment } from "../api/attachments.js";
import { allowlistTestControls } from "../api/allowlist.js";
import { computerTestControls } from "../api/computers.js";
import { connectorTestControls } from "../api/connectors.js";
import { fsTestControls } from "../api/fs.js";
import { runDueMissions } from "../api/missions.js";
import { notesTestControls } from "../api/notes.js";
import { pluginTestControls } from "../api/plugins.js";
import { runDueRoutines } from "../api/routines.js";
import { usageTestControls } from "../api/usage.js";
import { TEST_REMOTE_COOKIE, type TestControl } from "./control.js";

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

/** A control's request body: always a JSON object ({} when the request sent none). */
type Body = Record<string, unknown>;

type Control = (b: Body, ctx: Ctx) => Answer;

type Add = (name: string, method: string, pattern: string, control: Control) => void;

const ok = (): Answer => ({ json: { ok: true } });

const badRequest = (issue: string) => new HttpError(400, "invalid", [issue]);

/** How many calls a queued failure or delay covers: a whole number of at least 1, else 1. */
const timesOf = (b: Body) => (typeof b.times === "number" && b.times >= 1 ? Math.floor(b.times) : 1);

/** A scheduler tick's time: `at` when given, else now. */
const tickAt = (b: Body) => (typeof b.at === "number" ? b.at : Date.now());

const sessionCookie = (app: App) => cookie(SESSION_COOKIE, app.auth.createSession(), { maxAgeSeconds: 30 * 24 * 3600 });

export function registerTestControls(app: App, test: TestControl): void {
  const add: Add = (name, method, pattern, control) =>
    test.routes.addOwn(name, method, pattern, (ctx) => control(ctx.body as Body, ctx), "public");
  registerDataControls(app, test, add);
  registerCallControls(app, test, add);
  registerStreamControls(app, add);
  registerSessionControls(app, add);
  registerStandInControls(app, test, add);
}

/** Adds records (with defaults for missing fields) and emits their frames. */
function seed(app: App, seed: Seed): Answer {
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
  const json = { bots, channels, threads, messages, routines, missions, tasks };
  return seed.signedIn ? { json, headers: { "Set-Cookie": sessionCookie(app) } } : { json };
}

/** The data: wiping and seeding it, messages and attachments as a bot's turn would store them. */
function registerDataControls(app: App, test: TestControl, add: Add): void {
  add("reset", "POST", "/reset", (b) => {
    app.engine.stopAll();
    app.engine.setEngines(null);
    wipe(app.db);
    app.auth.cancelPairingCodes();
    app.events.forget();
    app.store.ensureDefaults();
    test.reset();
    app.events.closeAll();
    return seed(app, b as Seed);
  });
  add("seed", "POST", "/seed", (b) => seed(app, b as Seed));
  add("storeMessage", "POST", "/messages", (b) => {
    const m = b.message;
    if (!isObj(m) || typeof m.threadId !== "string") throw badRequest("message.threadId is required");
    return { json: { message: app.store.addMessage(m as Partial<Message> & { threadId: string }) } };
  });
  add("patchMessage", "PATCH", "/messages/:id", (b, ctx) => {
    const patch = isObj(b.patch) ? b.patch : b;
    return { json: { message: app.store.patchMessage(ctx.params.id!, patch as Partial<Message>) } };
  });
  add("storeAttachment", "POST", "/attachments", (b) => {
    if (typeof b.mime !== "string" || typeof b.data !== "string") throw badRequest("mime and data (base64) are required");
    return { json: { url: storeAttachment(app, b.mime, Buffer.from(b.data, "base64")) } };
  });
}

/** The calls of operations: queued failures and delays, and the request log. */
function registerCallControls(app: App, test: TestControl, add: Add): void {
  const opName = (b: Body) => {
    if (typeof b.op !== "string" || !b.op) throw badRequest("op is required");
    if (!app.router.routes.some((r) => r.op === b.op)) throw badRequest(`unknown operation ${b.op}`);
    return b.op;
  };
  add("failNext", "POST", "/fail", (b) => {
    test.failNext(opName(b), {
      status: typeof b.status === "number" ? b.status : 500,
      code: typeof b.code === "string" ? b.code : "test_failure",
      issues: Array.isArray(b.issues) ? b.issues.map(String) : [],
      times: timesOf(b),
    });
    return ok();
  });
  add("delayNext", "POST", "/delay", (b) => {
    test.delayNext(opName(b), { ms: typeof b.ms === "number" ? Math.max(0, b.ms) : 1000, times: timesOf(b) });
    return ok();
  });
  // Either clears both queues.
  add("clearFailures", "DELETE", "/fail", () => test.clearQueued());
  add("clearDelays", "DELETE", "/delay", () => test.clearQueued());
  add("requestLog", "GET", "/requests", () => ({ json: { requests: test.requests } }));
  add("clearRequestLog", "DELETE", "/requests", () => {
    test.requests = [];
  });
}

/** The event stream and the engines: frames, held frames, a scripted turn, the engines list. */
function registerStreamControls(app: App, add: Add): void {
  add("pushFrame", "POST", "/frame", (b) => {
    if (!isObj(b.frame) || typeof b.frame.kind !== "string") throw badRequest("frame must be a frame object");
    return { json: { id: app.events.emit(b.frame as unknown as ServerFrame) } };
  });
  add("holdFrames", "POST", "/hold", (b) => {
    if (b.hold === false) app.events.release();
    else app.events.hold();
    return { json: { held: app.events.held } };
  });
  add("closeStreams", "POST", "/events/close", () => app.events.closeAll());
  add("streamState", "GET", "/events", () => ({
    json: { lastEventId: app.events.lastFrameId, subscribers: app.events.subscriberCount, held: app.events.held },
  }));
  add("scriptTurn", "POST", "/turn", (b) => {
    // A bot's turn streamed as told: the text in pieces of `pieceSize` every `intervalMs`, `reasoning` first.
    const num = (v: unknown) => (typeof v === "number" && Number.isFinite(v) && v >= 0 ? v : undefined);
    if (typeof b.threadId !== "string" || typeof b.botId !== "string" || typeof b.text !== "string") {
      throw badRequest("threadId, botId and text are required");
    }
    const pieceSize = num(b.pieceSize);
    void app.engine.turn(b.threadId, b.botId, b.text, {
      pieceSize: pieceSize ? Math.max(1, Math.floor(pieceSize)) : undefined,
      intervalMs: num(b.intervalMs),
      reasoning: typeof b.reasoning === "string" ? b.reasoning : undefined,
    });
    return ok();
  });
  add("setEngines", "POST", "/engines", (b) => {
    // The engines bootstrap and refresh answer; `afterRefresh` is the list the next refresh switches to.
    const list = (v: unknown) => (Array.isArray(v) && v.every((e) => isObj(e) && typeof e.id === "string" && Array.isArray(e.models)) ? v : undefined);
    const engines = b.engines === null ? null : list(b.engines);
    const after = b.afterRefresh === undefined || b.afterRefresh === null ? null : list(b.afterRefresh);
    if (engines === undefined || after === undefined) throw badRequest("engines must be a list of engines or null");
    app.engine.setEngines(engines as EngineStatusWire[] | null, after as EngineStatusWire[] | null);
    app.store.emit({ kind: "engines", engines: app.engine.engines() });
    return { json: { engines: app.engine.engines() } };
  });
}

/** Sign-in and devices: a completed claim, a session, signing out, marking this client remote. */
function registerSessionControls(app: App, add: Add): void {
  add("completeClaim", "POST", "/claims/complete", (b) => {
    if (typeof b.claim !== "string" || !app.auth.grantClaim(b.claim)) throw new HttpError(404, "unknown_claim");
    return ok();
  });
  add("signIn", "POST", "/sign-in", () => ({ json: { ok: true }, headers: { "Set-Cookie": sessionCookie(app) } }));
  add("signOut", "POST", "/sign-out", () => app.auth.signOut());
  add("markRemote", "POST", "/remote", (b) => ({
    json: { remote: b.remote !== false },
    headers: {
      "Set-Cookie": b.remote === false ? cookie(TEST_REMOTE_COOKIE, "", { maxAgeSeconds: 0 }) : cookie(TEST_REMOTE_COOKIE, "1"),
    },
  }));
}

/** The schedulers' ticks and the stand-ins for states that cannot honestly happen here. */
function registerStandInControls(app: App, test: TestControl, add: Add): void {
  add("routinesTick", "POST", "/routines/tick", (b) => {
    runDueRoutines(app, tickAt(b));
    return ok();
  });
  add("missionsTick", "POST", "/missions/tick", (b) => {
    runDueMissions(app, tickAt(b));
    return ok();
  });
  add("placeTeam", "POST", "/team-address", (b) => {
    if (typeof b.url !== "string" || typeof b.text !== "string") throw badRequest("url and text are required");
    test.placeTeam(b.url, b.text);
    return ok();
  });
  add("scriptFolderChoice", "POST", "/fs/choose-folder", (b) => {
    fsTestControls.scriptChoice(app, b.path);
    return ok();
  });
  add("setHome", "POST", "/fs/home", (b) => {
    fsTestControls.setHome(app, b.path);
    return ok();
  });
  add("refusePluginKeys", "POST", "/plugins/refuse-keys", (b) => {
    pluginTestControls.refuseKeys(app, timesOf(b));
    return ok();
  });
  add("setPluginStatus", "POST", "/plugins/status", (b) => {
    if (typeof b.ref !== "string" || !(PLUGIN_STATUSES as readonly unknown[]).includes(b.status)) {
      throw badRequest("ref and a plugin status are required");
    }
    pluginTestControls.setStatus(app, b.ref, b.status as PluginStatus, typeof b.error === "string" ? b.error : undefined);
    return ok();
  });
  add("setComputerState", "POST", "/computers/state", (b) => {
    const statuses = ["unavailable", "stopped", "starting", "ready", "error", null];
    if (typeof b.botId !== "string" || !statuses.includes(b.status as string)) {
      throw badRequest("botId and a computer status (or null) are required");
    }
    const state = computerTestControls.set(app, b.botId, {
      status: b.status as ComputerStatus | null,
      viewer: typeof b.viewer === "string" ? b.viewer : undefined,
      detail: typeof b.detail === "string" ? b.detail : undefined,
      heldByUser: b.heldByUser === true,
      startMs: typeof b.startMs === "number" && b.startMs >= 0 ? b.startMs : undefined,
    });
    return { json: { state } };
  });
  add("setComputerKinds", "POST", "/computers/kinds", (b) => {
    computerTestControls.setKinds(app, b.availability ?? null);
    return ok();
  });
  add("seedUsage", "POST", "/usage", (b) => ({ json: { rows: usageTestControls.seed(app, b.rows) } }));
  add("seedAllowlist", "POST", "/allowlist", (b) => ({ json: { commands: allowlistTestControls.seed(app, b.commands) } }));
  add("botEditsNote", "POST", "/notes/bot-edit", (b) => {
    if (typeof b.botId !== "string" || typeof b.topic !== "string" || typeof b.content !== "string") {
      throw badRequest("botId, topic and content are required");
    }
    notesTestControls.botEdit(app, b.botId, b.topic, b.content);
    return ok();
  });
  add("setConnectorError", "POST", "/connectors/error", (b) => {
    connectorTestControls.setError(app, typeof b.error === "string" ? b.error : null);
    return ok();
  });
}
