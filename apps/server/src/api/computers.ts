// A bot's computer. None can run under the bundled server, so each kind
// answers with the reason; the stored state still follows the requests. A
// test control can stand a computer in for one bot, so that the client's
// states can be seen: it starts, shows a static screen, stops and is held.

import type { ComputerAvailability, ComputerKindsAnswer, ComputerState } from "@tolvane/wire";
import type { App } from "../context.js";
import { HttpError } from "../http.js";
import type { Ctx } from "../router.js";

/** A computer stood in by the test control for one bot. */
interface StandIn {
  viewer: string;
  startMs: number;
}

const STAND_IN = "computer-stand-in";
const STAND_IN_KINDS = "computer-kinds-stand-in";

/** The stand-in's screen: a small static picture of a desktop. */
export const STAND_IN_SCREEN = {
  mime: "image/svg+xml",
  data: Buffer.from(
    '<svg xmlns="http://www.w3.org/2000/svg" width="320" height="200" viewBox="0 0 320 200">' +
      '<rect width="320" height="200" fill="#2b4a6f"/><rect y="184" width="320" height="16" fill="#1b2533"/>' +
      '<rect x="40" y="36" width="180" height="110" rx="6" fill="#e9edf2"/><rect x="40" y="36" width="180" height="16" rx="6" fill="#6f8f00"/>' +
      '<text x="52" y="80" font-family="sans-serif" font-size="14" fill="#151a23">Stand-in desktop</text></svg>',
  ).toString("base64"),
};

export const computerTestControls = {
  /** What GET /api/computers answers from now on, so that available kinds can be seen; null goes back. */
  setKinds(app: App, availability: unknown): void {
    if (availability === null) {
      app.docs.del(STAND_IN_KINDS, "all");
      return;
    }
    const one = (v: unknown): v is ComputerAvailability =>
      typeof v === "object" && v !== null &&
      ((v as { ok?: unknown }).ok === true || ((v as { ok?: unknown }).ok === false && typeof (v as { reason?: unknown }).reason === "string"));
    const a = availability as Record<string, unknown> | undefined;
    if (!a || typeof a !== "object" || !one(a.vm) || !one(a.cloud) || !one(a.host)) {
      throw new HttpError(400, "invalid", ["availability needs vm, cloud and host, each {ok: true} or {ok: false, reason}"]);
    }
    app.docs.put(STAND_IN_KINDS, "all", { vm: a.vm, cloud: a.cloud, host: a.host });
  },
  /**
   * Stands a computer in for the bot (its kind is the bot's setting) in the
   * given state and emits the frame; `status` null takes the stand-in away.
   */
  set(
    app: App,
    botId: string,
    opts: { status: ComputerState["status"] | null; viewer?: string; detail?: string; heldByUser?: boolean; startMs?: number },
  ): ComputerState | null {
    const bot = app.store.must("bot", botId);
    if (bot.computer === "off") throw new HttpError(400, "computer_off", [`${bot.name} has no computer: choose one in its settings`]);
    if (opts.status === null) {
      app.docs.del(STAND_IN, botId);
      app.docs.del("computer", botId);
      return null;
    }
    const viewer = opts.viewer ?? "http://127.0.0.1:6080/desktop/";
    if (!/^http:\/\/127\.0\.0\.1[:/]/.test(viewer)) throw new HttpError(400, "invalid", ["viewer must be a loopback http address"]);
    app.docs.put<StandIn>(STAND_IN, botId, { viewer, startMs: opts.startMs ?? 400 });
    const state: ComputerState = { kind: bot.computer, status: opts.status, heldByUser: opts.heldByUser ?? false };
    if (opts.detail) state.detail = opts.detail;
    app.docs.put("computer", botId, state);
    app.store.emit({ kind: "computer", botId, state });
    return state;
  },
};

export function registerComputers(app: App): void {
  const r = app.router;
  const { store, docs } = app;

  const reasons: Record<ComputerState["kind"], string> = {
    vm: "No container runtime is available to the bundled server.",
    cloud: "Cloud computers need a hosted plan, which the bundled server does not offer.",
    host: "The bundled server cannot control this computer's screen.",
  };
  r.add("computerKinds", () => ({
    json: {
      availability: docs.get<ComputerKindsAnswer["availability"]>(STAND_IN_KINDS, "all") ?? {
        vm: { ok: false, reason: reasons.vm },
        cloud: { ok: false, reason: reasons.cloud },
        host: store.settings().hostComputer ? { ok: false, reason: reasons.host } : { ok: false, reason: "Turn on “Bots may use this computer” first." },
      },
    },
  }));
  const computerOf = (botId: string): ComputerState | null => {
    const bot = store.must("bot", botId);
    if (bot.computer === "off") return null;
    const saved = docs.get<ComputerState>("computer", botId);
    if (saved && saved.kind === bot.computer) return saved;
    return { kind: bot.computer, status: "unavailable", heldByUser: false, detail: reasons[bot.computer] };
  };
  const putComputer = (botId: string, state: ComputerState) => {
    docs.put("computer", botId, state);
    store.emit({ kind: "computer", botId, state });
    return { json: { state } };
  };
  const needComputer = (ctx: Ctx) => {
    const state = computerOf(ctx.params.botId!);
    if (!state) throw new HttpError(400, "computer_off", ["this bot's computer is not running"]);
    return state;
  };
  const standIn = (botId: string) => docs.get<StandIn>(STAND_IN, botId);
  r.add("computer", (ctx) => ({ json: { state: computerOf(ctx.params.botId!) } }));
  r.add("startComputer", (ctx) => {
    const botId = ctx.params.botId!;
    const s = needComputer(ctx);
    const stood = standIn(botId);
    if (!stood) return putComputer(botId, { ...s, status: "unavailable", detail: reasons[s.kind] });
    const timer = setTimeout(() => {
      const now = docs.get<ComputerState>("computer", botId);
      if (!standIn(botId) || now?.status !== "starting") return;
      putComputer(botId, { kind: now.kind, status: "ready", heldByUser: now.heldByUser });
      store.emit({ kind: "screen", botId, ...STAND_IN_SCREEN, at: Date.now() });
    }, stood.startMs);
    timer.unref();
    return putComputer(botId, { kind: s.kind, status: "starting", heldByUser: s.heldByUser });
  });
  r.add("stopComputer", (ctx) => {
    const botId = ctx.params.botId!;
    const s = needComputer(ctx);
    if (standIn(botId)) return putComputer(botId, { kind: s.kind, status: "stopped", heldByUser: false });
    return putComputer(botId, { ...s, heldByUser: false });
  });
  r.add("controlComputer", (ctx) => {
    const s = needComputer(ctx);
    return putComputer(ctx.params.botId!, { ...s, heldByUser: ctx.body.held });
  });
  r.add("computerViewer", (ctx) => {
    const s = needComputer(ctx);
    const stood = standIn(ctx.params.botId!);
    const open = stood && (s.status === "ready" || s.status === "starting");
    return { json: { url: open ? stood.viewer : null } };
  });
  r.add("computerFrame", (ctx) => {
    const botId = ctx.params.botId!;
    store.must("bot", botId);
    const ready = standIn(botId) && computerOf(botId)?.status === "ready";
    return { json: { frame: ready ? STAND_IN_SCREEN : null } };
  });
}
