// The snapshot, bots, threads, channels and messages.

import {
  APPROVAL_MODES,
  BOT_COLORS,
  COMPUTER_KINDS,
  VOICE_PROVIDER_IDS,
  type Bootstrap,
  type Bot,
  type BotVoice,
  type Channel,
  type ModelSelection,
  type Responder,
  type Thread,
} from "@tolvane/wire";
import { VERSION, type App } from "../context.js";
import { HttpError, invalid } from "../http.js";
import type { Ctx } from "../router.js";
import { isObj, Reader } from "../valid.js";

export function checkModel(v: unknown): ModelSelection | null | string {
  if (v === null) return null;
  if (!isObj(v) || typeof v.engineId !== "string" || typeof v.model !== "string") return "must be {engineId, model} or null";
  if (v.effort !== undefined && typeof v.effort !== "string") return "effort must be a text";
  const out: ModelSelection = { engineId: v.engineId, model: v.model };
  if (typeof v.effort === "string") out.effort = v.effort;
  return out;
}

function checkVoice(v: unknown): BotVoice | null | string {
  if (v === null) return null;
  if (!isObj(v) || !(VOICE_PROVIDER_IDS as readonly unknown[]).includes(v.provider) || typeof v.voice !== "string")
    return "must be {provider, voice} or null";
  return { provider: v.provider as BotVoice["provider"], voice: v.voice };
}

function checkResponder(v: unknown): Responder | string {
  if (!isObj(v)) return "must be a responder";
  if (v.kind === "mentions" || v.kind === "everyone") return { kind: v.kind };
  if (v.kind === "member" && typeof v.botId === "string") return { kind: "member", botId: v.botId };
  return "must be {kind: mentions | everyone} or {kind: member, botId}";
}

/** Reads the fields a bot can be created or changed with. */
function readBot(v: Reader, create: boolean): Partial<Bot> {
  const out: Partial<Bot> = {};
  const name = v.str("name", { required: create, max: 80, trim: true, nonEmpty: true });
  if (name !== undefined) out.name = name;
  for (const k of ["title", "description", "soul"] as const) {
    const s = v.str(k, { max: k === "title" ? 120 : 20000 });
    if (s !== undefined) out[k] = s;
  }
  const model = v.custom("model", checkModel);
  if (model !== undefined) out.model = model;
  const mode = v.oneOf("approvalMode", APPROVAL_MODES);
  if (mode) out.approvalMode = mode;
  const computer = v.oneOf("computer", COMPUTER_KINDS);
  if (computer) out.computer = computer;
  const cwd = v.strOrNull("cwd", { max: 4096, emptyNull: true });
  if (cwd !== undefined) out.cwd = cwd;
  const section = v.strOrNull("section", { max: 80, emptyNull: true });
  if (section !== undefined) out.section = section;
  if (!create) {
    const color = v.oneOf("color", BOT_COLORS);
    if (color) out.color = color;
    for (const k of ["chiefOfStaff", "speakReplies", "notifications", "pinned", "hidden"] as const) {
      const b = v.bool(k);
      if (b !== undefined) out[k] = b;
    }
    const connectors = v.strList("connectors", { nullable: true });
    if (connectors !== undefined) out.connectors = connectors;
    const voice = v.custom("voice", checkVoice);
    if (voice !== undefined) out.voice = voice;
    for (const k of ["skills", "plugins"] as const) {
      const l = v.strList(k);
      if (l) out[k] = l as string[];
    }
  }
  return out;
}

function readChannel(app: App, v: Reader, create: boolean): Partial<Channel> {
  const out: Partial<Channel> = {};
  const name = v.str("name", { required: create, max: 80, trim: true, nonEmpty: true });
  if (name !== undefined) out.name = name;
  const description = v.str("description", { max: 2000 });
  if (description !== undefined) out.description = description;
  const instructions = v.str("instructions", { max: 20000 });
  if (instructions !== undefined) out.instructions = instructions;
  const section = v.strOrNull("section", { max: 80, emptyNull: true });
  if (section !== undefined) out.section = section;
  const cwd = v.strOrNull("cwd", { max: 4096, emptyNull: true });
  if (cwd !== undefined) out.cwd = cwd;
  const members = v.strList("members");
  // Ids that name no bot (a member deleted meanwhile, one the client kept)
  // are dropped rather than refusing the whole save.
  if (members) out.members = [...new Set(members.filter((id) => app.store.get("bot", id) !== undefined))];
  const responder = v.custom("responder", checkResponder);
  if (responder) out.responder = responder;
  return out;
}

/** A member responder whose bot is no member falls back to mentions. */
function fixResponder(c: Channel): Channel {
  if (c.responder.kind === "member" && !c.members.includes(c.responder.botId)) return { ...c, responder: { kind: "mentions" } };
  return c;
}

function threadTitle(ctx: Ctx): string {
  const v = new Reader(ctx.body, true);
  const title = v.str("title", { max: 200, trim: true }) ?? "";
  v.done();
  return title;
}

/**
 * Deletes a bot, channel or mission with what it owns. The turns running in
 * the threads that go with it end first, as an interrupt ends them: the reply
 * so far is kept, the turn's end is sent and the bot is idle again.
 */
export function deleteWithTurns(app: App, kind: "bot" | "channel" | "mission", id: string): void {
  for (const threadId of app.store.threadsDeletedWith(kind, id)) app.engine.interrupt(threadId);
  if (kind === "bot") app.store.deleteBot(id);
  else if (kind === "channel") app.store.deleteChannel(id);
  else app.store.deleteMission(id);
}

/** The snapshot: the stored records with the turns running now, consistent with the stream. */
function bootstrap(app: App): Bootstrap {
  return {
    serverId: app.serverId,
    version: VERSION,
    ...app.store.snapshot(),
    live: app.engine.liveTurns(),
    engines: app.engine.engines(),
  };
}

export function registerCore(app: App): void {
  const r = app.router;
  const { store } = app;

  r.add("bootstrap", () => ({ json: bootstrap(app) }));

  r.add("createBot", (ctx) => {
    const v = new Reader(ctx.body);
    const input = readBot(v, true);
    v.done();
    const bot = store.save("bot", store.makeBot({ ...(input as Partial<Bot> & { name: string }) }));
    const thread = store.save("thread", store.makeThread("bot", bot.id));
    return { json: { bot, thread } };
  });

  r.add("patchBot", (ctx) => {
    const cur = store.must("bot", ctx.params.id!);
    const v = new Reader(ctx.body);
    const patch = readBot(v, false);
    v.done();
    return { json: { bot: store.save("bot", { ...cur, ...patch }) } };
  });

  r.add("deleteBot", (ctx) => deleteWithTurns(app, "bot", ctx.params.id!));

  r.add("createThread", (ctx) => {
    store.must("bot", ctx.params.botId!);
    return { json: { thread: store.save("thread", store.makeThread("bot", ctx.params.botId!, threadTitle(ctx))) } };
  });

  r.add("createChannel", (ctx) => {
    const v = new Reader(ctx.body);
    const input = readChannel(app, v, true);
    v.done();
    const channel = store.save("channel", fixResponder(store.makeChannel(input as Partial<Channel> & { name: string })));
    const thread = store.save("thread", store.makeThread("channel", channel.id));
    return { json: { channel, thread } };
  });

  r.add("patchChannel", (ctx) => {
    const cur = store.must("channel", ctx.params.id!);
    const v = new Reader(ctx.body);
    const patch = readChannel(app, v, false);
    v.done();
    return { json: { channel: store.save("channel", fixResponder({ ...cur, ...patch })) } };
  });

  r.add("deleteChannel", (ctx) => deleteWithTurns(app, "channel", ctx.params.id!));

  r.add("createChannelThread", (ctx) => {
    store.must("channel", ctx.params.id!);
    return { json: { thread: store.save("thread", store.makeThread("channel", ctx.params.id!, threadTitle(ctx))) } };
  });

  // markRead and patchThread share the route; the body tells them apart.
  r.add("patchThread", (ctx) => {
    const cur = store.must("thread", ctx.params.threadId!);
    const v = new Reader(ctx.body);
    const read = v.bool("read");
    const title = v.str("title", { max: 200, trim: true });
    const archived = v.bool("archived");
    v.done();
    if (read === undefined && title === undefined && archived === undefined) throw invalid("nothing to change");
    const next: Thread = { ...cur };
    if (read) next.lastReadAt = Math.max(Date.now(), cur.updatedAt);
    if (title !== undefined) next.title = title;
    if (archived !== undefined) next.archived = archived;
    return { json: { thread: store.save("thread", next) } };
  });

  r.add("messages", (ctx) => {
    store.must("thread", ctx.params.threadId!);
    const raw = ctx.query.get("before");
    const before = raw === null || raw === "" ? undefined : Number(raw);
    if (before !== undefined && (!Number.isInteger(before) || before < 0)) throw invalid("before must be a whole number");
    return { json: store.page(ctx.params.threadId!, before) };
  });

  r.add("send", (ctx) => {
    const thread = store.must("thread", ctx.params.threadId!);
    const v = new Reader(ctx.body);
    const text = v.str("text", { required: true, max: 100_000 });
    const sendId = v.str("sendId", { required: true, max: 200, nonEmpty: true });
    v.done();
    if (!text!.trim()) throw invalid("text must not be empty");
    const message = store.addMessage({ threadId: thread.id, role: "user", kind: "text", text: text!.trim(), sendId });
    // The turn starts once this request has answered.
    setImmediate(() => void app.engine.respond(thread.id, message.text));
    return { json: { message } };
  });

  r.add("interrupt", (ctx) => {
    store.must("thread", ctx.params.threadId!);
    return { json: { stopped: app.engine.interrupt(ctx.params.threadId!) } };
  });

  r.add("search", (ctx) => {
    const q = ctx.query.get("q") ?? "";
    if (q.length > 500) throw invalid("q must be at most 500 characters");
    return { json: { messages: store.search(q) } };
  });
}

export { HttpError };
