// Settings, engines, keys, allowed commands, usage, a bot's notes and
// computer, answers to cards, connected apps, skills, plugins, voices and
// folders. Work that lies outside this server (outside services, computers,
// folder dialogs) answers with small, deterministic behaviour over stored data.

import { readdirSync, realpathSync, statSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import {
  SECRET_NAMES,
  THEMES,
  type AllowedCommand,
  type AppSettings,
  type ComputerState,
  type ConnectedService,
  type MemoryEdit,
  type Message,
  type PluginStatus,
  type PluginSummary,
  type SecretName,
  type Skill,
  type UsageRow,
  type VoiceProviderStatus,
} from "@tolvane/wire";
import type { App } from "../app.js";
import { HttpError, invalid, notFound } from "../http.js";
import type { Ctx } from "../router.js";
import { newId } from "../store.js";
import { Reader } from "../valid.js";
import { consentUrl, registerConsent } from "./consent.js";
import { CONNECTOR_CATALOG, PLUGIN_CATALOG, BUILT_IN_MARKETPLACE } from "./fixtures.js";
import { wav } from "./wav.js";

export const SKILL_NAME = /^[a-z0-9]+(?:-[a-z0-9]+)*$/;

export interface UsageEntry {
  id: string;
  month: string;
  botId: string;
  engineId: string;
  input: number;
  output: number;
  costUsd: number;
}

interface MemoryDoc {
  botId: string;
  topic: string;
  content: string;
}

interface ConnectorAccount {
  id: string;
  slug: string;
  alias: string | null;
  status: string;
}

interface PluginState {
  ref: string;
  installed: boolean;
  status: PluginStatus;
  token?: string;
}

const monthOf = (t: number) => new Date(t).toISOString().slice(0, 7);

export function registerFeatures(app: App): void {
  const r = app.router;
  const { store, docs } = app;

  // --- engines, settings, keys ---

  r.add("engines", "GET", "/engines", () => ({ json: { engines: app.engine.engines() } }));
  const refresh = () => {
    const engines = app.engine.engines();
    store.emit({ kind: "engines", engines });
    return { json: { engines } };
  };
  r.add("refreshEngines", "POST", "/engines/refresh", refresh);
  r.add("refreshEngine", "POST", "/engines/:id/refresh", (ctx) => {
    if (!app.engine.engines().some((e) => e.id === ctx.params.id)) throw notFound();
    return refresh();
  });

  r.add("settings", "GET", "/settings", () => ({ json: { settings: store.settings(), secrets: store.secrets() } }));
  r.add("patchSettings", "PATCH", "/settings", (ctx) => {
    const v = new Reader(ctx.body);
    const next: AppSettings = { ...store.settings() };
    const name = v.str("profileName", { max: 80, trim: true });
    if (name !== undefined) next.profileName = name;
    const theme = v.oneOf("theme", THEMES);
    if (theme) next.theme = theme;
    const cap = v.num("monthlyCapUsd", { min: 0, nullable: true });
    if (cap !== undefined) next.monthlyCapUsd = cap;
    const host = v.bool("hostComputer");
    if (host !== undefined) next.hostComputer = host;
    v.done();
    return { json: { settings: store.putSettings(next) } };
  });
  r.add("hosted", "GET", "/hosted", () => ({ json: { connectors: false, cloudComputers: false } }));

  const secretName = (ctx: Ctx): SecretName => {
    const n = ctx.params.name!;
    if (!(SECRET_NAMES as readonly string[]).includes(n)) throw notFound("unknown_key");
    return n as SecretName;
  };
  r.add("setSecret", "PUT", "/secrets/:name", (ctx) => {
    const name = secretName(ctx);
    const v = new Reader(ctx.body);
    const value = v.str("value", { required: true, max: 8192, nonEmpty: true });
    v.done();
    return { json: { secrets: store.setSecret(name, value!.trim()) } };
  });
  r.add("clearSecret", "DELETE", "/secrets/:name", (ctx) => ({ json: { secrets: store.setSecret(secretName(ctx), null) } }));

  r.add("allowlist", "GET", "/allowlist", () => ({ json: { commands: docs.list<AllowedCommand>("allow") } }));
  r.add("removeAllowed", "DELETE", "/allowlist/:id", (ctx) => {
    if (!docs.del("allow", ctx.params.id!)) throw notFound();
  });

  r.add("usage", "GET", "/usage", (ctx) => {
    const month = ctx.query.get("month") || monthOf(Date.now());
    if (!/^\d{4}-(0[1-9]|1[0-2])$/.test(month)) throw invalid("month must be YYYY-MM");
    const entries = docs.list<UsageEntry>("usage").filter((u) => u.month === month);
    const rows = (keyOf: (u: UsageEntry) => string, label: (k: string) => string): UsageRow[] => {
      const m = new Map<string, UsageRow>();
      for (const u of entries) {
        const k = keyOf(u);
        const row = m.get(k) ?? { key: k, label: label(k), turns: 0, input: 0, output: 0, costUsd: 0 };
        row.turns += 1;
        row.input += u.input;
        row.output += u.output;
        row.costUsd += u.costUsd;
        m.set(k, row);
      }
      return [...m.values()];
    };
    return {
      json: {
        month,
        totalCostUsd: entries.reduce((s, u) => s + u.costUsd, 0),
        turns: entries.length,
        capUsd: store.settings().monthlyCapUsd,
        byBot: rows((u) => u.botId, (k) => store.get("bot", k)?.name ?? "Deleted"),
        byEngine: rows((u) => u.engineId, (k) => app.engine.engines().find((e) => e.id === k)?.label ?? k),
      },
    };
  });

  // --- a bot's notes ---

  const memKey = (botId: string, topic: string) => `${botId}\u0000${topic}`;
  const memTopics = (botId: string) => docs.list<MemoryDoc>("memory").filter((m) => m.botId === botId);
  const topicParam = (ctx: Ctx) => {
    const t = ctx.params.topic!;
    if (!t.trim() || t.length > 120) throw invalid("topic must be 1 to 120 characters");
    return t;
  };
  r.add("notes", "GET", "/bots/:botId/memory", (ctx) => {
    store.must("bot", ctx.params.botId!);
    const topics = memTopics(ctx.params.botId!);
    const core = topics.find((t) => t.topic === "core")?.content ?? "";
    const list = [{ topic: "core", size: core.length }, ...topics.filter((t) => t.topic !== "core").map((t) => ({ topic: t.topic, size: t.content.length }))];
    return { json: { topics: list, core } };
  });
  r.add("notesHistory", "GET", "/bots/:botId/memory/history", (ctx) => {
    store.must("bot", ctx.params.botId!);
    const edits = docs
      .list<MemoryEdit & { botId: string }>("memedit")
      .filter((e) => e.botId === ctx.params.botId)
      .reverse()
      .map(({ botId: _b, ...e }) => e);
    return { json: { edits } };
  });
  r.add("notesTopic", "GET", "/bots/:botId/memory/:topic", (ctx) => {
    store.must("bot", ctx.params.botId!);
    const topic = topicParam(ctx);
    const doc = docs.get<MemoryDoc>("memory", memKey(ctx.params.botId!, topic));
    if (!doc && topic !== "core") throw notFound();
    return { json: { topic, content: doc?.content ?? "" } };
  });
  r.add("saveNotes", "PUT", "/bots/:botId/memory/:topic", (ctx) => {
    const botId = store.must("bot", ctx.params.botId!).id;
    const topic = topicParam(ctx);
    const v = new Reader(ctx.body);
    const content = v.str("content", { required: true, max: 200_000 });
    v.done();
    const before = docs.get<MemoryDoc>("memory", memKey(botId, topic))?.content ?? "";
    docs.put("memory", memKey(botId, topic), { botId, topic, content });
    const id = newId("edit");
    docs.put("memedit", id, { id, botId, actor: "user", topic, chars: content!.length - before.length, at: Date.now() });
    return { json: { topic, content } };
  });

  // --- a bot's computer ---

  const reasons: Record<ComputerState["kind"], string> = {
    vm: "No container runtime is available to the bundled server.",
    cloud: "Cloud computers need a hosted plan, which the bundled server does not offer.",
    host: "The bundled server cannot control this computer's screen.",
  };
  r.add("computerKinds", "GET", "/computers", () => ({
    json: {
      availability: {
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
    if (!state) throw new HttpError(400, "computer_off");
    return state;
  };
  r.add("computer", "GET", "/bots/:botId/computer", (ctx) => ({ json: { state: computerOf(ctx.params.botId!) } }));
  r.add("startComputer", "POST", "/bots/:botId/computer/start", (ctx) => {
    const s = needComputer(ctx);
    return putComputer(ctx.params.botId!, { ...s, status: "unavailable", detail: reasons[s.kind] });
  });
  r.add("stopComputer", "POST", "/bots/:botId/computer/stop", (ctx) => {
    const s = needComputer(ctx);
    return putComputer(ctx.params.botId!, { ...s, heldByUser: false });
  });
  r.add("controlComputer", "POST", "/bots/:botId/computer/control", (ctx) => {
    const s = needComputer(ctx);
    const v = new Reader(ctx.body);
    const held = v.bool("held", { required: true });
    v.done();
    return putComputer(ctx.params.botId!, { ...s, heldByUser: held! });
  });
  r.add("computerViewer", "POST", "/bots/:botId/computer/viewer", (ctx) => {
    needComputer(ctx);
    return { json: { url: null } };
  });
  r.add("computerFrame", "GET", "/bots/:botId/computer/frame", (ctx) => {
    store.must("bot", ctx.params.botId!);
    return { json: { frame: null } };
  });

  // --- answers to cards ---

  const cardMessage = (threadId: string, test: (m: Message) => boolean): Message => {
    store.must("thread", threadId);
    let before: number | undefined;
    for (;;) {
      const page = store.page(threadId, before);
      const hit = [...page.messages].reverse().find(test);
      if (hit) return hit;
      if (page.nextBefore === null) throw notFound();
      before = page.nextBefore;
    }
  };
  r.add("respond", "POST", "/threads/:threadId/requests/:requestId", (ctx) => {
    const requestId = ctx.params.requestId!;
    const msg = cardMessage(
      ctx.params.threadId!,
      (m) => (m.card?.type === "approval" || m.card?.type === "question") && (m.card as { requestId: string }).requestId === requestId,
    );
    const card = msg.card!;
    if (card.type !== "approval" && card.type !== "question") throw notFound();
    if (card.status !== "pending") throw new HttpError(409, "already_resolved");
    const v = new Reader(ctx.body);
    const kind = v.oneOf("kind", ["allow", "deny", "answer"] as const, { required: true });
    v.str("reason", { max: 2000 });
    v.oneOf("scope", ["once", "session"] as const);
    const remember = v.bool("remember");
    const answers = kind === "answer" ? v.custom("answers", (a) => (Array.isArray(a) && a.every((x) => Array.isArray(x) && x.every((s) => typeof s === "string")) ? (a as string[][]) : "must be lists of texts"), { required: true }) : undefined;
    v.done();
    if (card.type === "approval") {
      if (kind === "answer") throw invalid("an approval is answered with allow or deny");
      store.patchMessage(msg.id, { card: { ...card, status: kind === "allow" ? "allowed" : "denied" } });
      if (kind === "allow" && remember && card.command) {
        const id = newId("cmd");
        docs.put<AllowedCommand>("allow", id, { id, command: card.command.command, botId: msg.botId ?? null, cwd: card.command.cwd ?? null });
      }
    } else {
      if (kind === "allow") throw invalid("a question is answered with answer or deny");
      store.patchMessage(msg.id, {
        card: kind === "answer" ? { ...card, status: "answered", answers: answers! } : { ...card, status: "expired" },
      });
    }
    const bot = msg.botId ? store.get("bot", msg.botId) : undefined;
    if (bot?.activity === "waiting-on-you") store.save("bot", { ...bot, activity: "idle" });
    return { json: { ok: true } };
  });

  // --- connected apps ---

  const configured = () => store.secrets().some((s) => s.name === "COMPOSIO_API_KEY" && s.configured);
  r.add("connectors", "GET", "/connectors", () => {
    if (!configured()) return { json: { configured: false, services: [] } };
    const services = new Map<string, ConnectedService>();
    for (const a of docs.list<ConnectorAccount>("connacct")) {
      const kit = CONNECTOR_CATALOG.find((k) => k.slug === a.slug);
      const s = services.get(a.slug) ?? { slug: a.slug, name: kit?.name ?? a.slug, accounts: [] };
      s.accounts.push({ id: a.id, alias: a.alias, status: a.status });
      services.set(a.slug, s);
    }
    return { json: { configured: true, services: [...services.values()] } };
  });
  r.add("catalog", "GET", "/connectors/catalog", (ctx) => {
    const q = (ctx.query.get("q") ?? "").trim().toLowerCase();
    const toolkits = CONNECTOR_CATALOG.filter((k) => !q || k.name.toLowerCase().includes(q) || k.slug.includes(q));
    return { json: { toolkits } };
  });
  registerConsent(app, "connector", (target, extra) => {
    const kit = CONNECTOR_CATALOG.find((k) => k.slug === target);
    return kit ? kit.name : null;
  }, (target, extra, ok) => {
    const cardId = typeof extra.cardId === "string" ? extra.cardId : undefined;
    if (ok) {
      const id = newId("acct");
      docs.put<ConnectorAccount>("connacct", id, { id, slug: target, alias: (extra.alias as string | undefined) ?? null, status: "ACTIVE" });
    }
    if (cardId) {
      const m = store.message(cardId);
      if (m?.card?.type === "connector") {
        store.patchMessage(cardId, { card: ok ? { ...m.card, status: "connected" } : { ...m.card, status: "failed", error: "Authorization was cancelled." } });
      }
    }
  });
  r.add("authorizeConnector", "POST", "/connectors/:slug/authorize", (ctx) => {
    const slug = ctx.params.slug!;
    const v = new Reader(ctx.body, true);
    const alias = v.str("alias", { max: 80, trim: true });
    const cardId = v.str("cardId", { max: 200 });
    v.done();
    if (!configured()) throw new HttpError(400, "connectors_not_configured");
    if (!CONNECTOR_CATALOG.some((k) => k.slug === slug)) throw notFound();
    if (cardId) {
      const m = store.message(cardId);
      if (m?.card?.type === "connector") store.patchMessage(cardId, { card: { ...m.card, status: "connecting" } });
    }
    return { json: { url: consentUrl(app, ctx, "connector", slug, { alias: alias || null, cardId }) } };
  });
  r.add("disconnectAccount", "DELETE", "/connectors/accounts/:id", (ctx) => {
    if (!docs.del("connacct", ctx.params.id!)) throw notFound();
  });

  // --- skills ---

  const readSkill = (v: Reader, withName: boolean) => {
    const name = withName ? v.str("name", { required: true, max: 64 }) : undefined;
    if (name !== undefined && !SKILL_NAME.test(name)) v.issues.push("name must be lowercase words joined by dashes");
    const description = v.str("description", { required: true, max: 1024 });
    const body = v.str("body", { required: true, max: 200_000 });
    return { name, description: description ?? "", body: body ?? "" };
  };
  r.add("skills", "GET", "/skills", () => ({ json: { skills: docs.list<Skill>("skill") } }));
  r.add("saveSkill", "PUT", "/skills/:name", (ctx) => {
    const name = ctx.params.name!;
    if (!SKILL_NAME.test(name) || name.length > 64) throw invalid("name must be lowercase words joined by dashes");
    const v = new Reader(ctx.body);
    const s = readSkill(v, false);
    v.done();
    const cur = docs.get<Skill>("skill", name);
    return { json: { skill: docs.put<Skill>("skill", name, { name, description: s.description, body: s.body, source: cur?.source ?? "user" }) } };
  });
  r.add("deleteSkill", "DELETE", "/skills/:name", (ctx) => {
    if (!docs.del("skill", ctx.params.name!)) throw notFound();
  });
  r.add("previewSkill", "POST", "/skills/preview", (ctx) => {
    const v = new Reader(ctx.body);
    const text = v.str("text", { max: 200_000 });
    const url = v.str("url", { max: 4096 });
    v.done();
    if (text === undefined) {
      if (url !== undefined) throw invalid("The bundled server does not fetch addresses; paste the skill's text instead.");
      throw invalid("text or url is required");
    }
    const skill = parseSkillText(text);
    return { json: { skill, exists: Boolean(docs.get("skill", skill.name)) } };
  });
  r.add("importSkill", "POST", "/skills/import", (ctx) => {
    const v = new Reader(ctx.body);
    const s = readSkill(v, true);
    v.done();
    return { json: { skill: docs.put<Skill>("skill", s.name!, { name: s.name!, description: s.description, body: s.body, source: "import" }) } };
  });
  r.add("decideSkill", "POST", "/skills/requests/:messageId", (ctx) => {
    const msg = store.message(ctx.params.messageId!);
    if (!msg || msg.card?.type !== "skill") throw notFound();
    const v = new Reader(ctx.body);
    const approve = v.bool("approve", { required: true });
    v.done();
    const card = msg.card;
    if (card.status !== "pending") throw new HttpError(409, "already_resolved");
    if (approve) docs.put<Skill>("skill", card.name, { name: card.name, description: card.description, body: card.body, source: "bot" });
    store.patchMessage(msg.id, { card: { ...card, status: approve ? "approved" : "rejected" } });
    return { json: { ok: true } };
  });

  // --- plugins ---

  const pluginState = (ref: string): PluginState =>
    docs.get<PluginState>("plugin", ref) ?? { ref, installed: false, status: "available" };
  const summary = (ref: string): PluginSummary => {
    const p = PLUGIN_CATALOG.find((x) => x.ref === ref)!;
    const s = pluginState(ref);
    return { ref, name: p.name, label: p.label, description: p.description, category: p.category, tags: p.tags, installed: s.installed, status: p.auth === "unsupported" ? "unsupported" : s.status };
  };
  const plugins = () => ({
    marketplaces: [BUILT_IN_MARKETPLACE, ...docs.list<{ name: string; repo: string; builtIn: boolean; error?: string }>("marketplace")],
    plugins: PLUGIN_CATALOG.map((p) => summary(p.ref)),
  });
  const pluginRef = (ctx: Ctx) => {
    const v = new Reader(ctx.body);
    const ref = v.str("ref", { required: true, max: 200 });
    v.done();
    if (!PLUGIN_CATALOG.some((p) => p.ref === ref)) throw notFound("unknown_plugin");
    return PLUGIN_CATALOG.find((p) => p.ref === ref)!;
  };
  const setPlugin = (ref: string, patch: Partial<PluginState>) => docs.put<PluginState>("plugin", ref, { ...pluginState(ref), ...patch });
  const disconnected = (auth: string): PluginStatus => (auth === "none" ? "connected" : auth === "token" ? "needs_token" : "disconnected");
  const marketplaceRepo = (ctx: Ctx) => {
    const v = new Reader(ctx.body);
    const repo = v.str("repo", { required: true, max: 200, trim: true });
    v.done();
    if (!/^[A-Za-z0-9_.-]+\/[A-Za-z0-9_.-]+$/.test(repo!)) throw invalid("repo must be owner/repository");
    return repo!;
  };
  r.add("plugins", "GET", "/plugins", () => ({ json: plugins() }));
  r.add("refreshPlugins", "POST", "/plugins/refresh", () => ({ json: plugins() }));
  r.add("addMarketplace", "POST", "/plugins/marketplaces", (ctx) => {
    const repo = marketplaceRepo(ctx);
    if (repo !== BUILT_IN_MARKETPLACE.repo && !docs.get("marketplace", repo)) {
      docs.put("marketplace", repo, { name: repo.split("/")[1]!, repo, builtIn: false, error: "The bundled server does not fetch marketplaces; no plugins were listed." });
    }
    return { json: plugins() };
  });
  r.add("removeMarketplace", "DELETE", "/plugins/marketplaces", (ctx) => {
    const repo = marketplaceRepo(ctx);
    if (repo === BUILT_IN_MARKETPLACE.repo) throw new HttpError(400, "built_in");
    if (!docs.del("marketplace", repo)) throw notFound();
    return { json: plugins() };
  });
  r.add("addPlugin", "POST", "/plugins/add", (ctx) => {
    const p = pluginRef(ctx);
    if (p.auth === "unsupported") throw new HttpError(400, "unsupported");
    if (!pluginState(p.ref).installed) setPlugin(p.ref, { installed: true, status: disconnected(p.auth) });
    return { json: { plugin: summary(p.ref) } };
  });
  r.add("removePlugin", "POST", "/plugins/remove", (ctx) => {
    const p = pluginRef(ctx);
    docs.del("plugin", p.ref);
    for (const b of store.list("bot")) if (b.plugins.includes(p.ref)) store.save("bot", { ...b, plugins: b.plugins.filter((x) => x !== p.ref) });
    return { json: plugins() };
  });
  registerConsent(app, "plugin", (ref) => PLUGIN_CATALOG.find((p) => p.ref === ref)?.label ?? null, (ref, _extra, ok) => {
    setPlugin(ref, { status: ok ? "connected" : "disconnected" });
  });
  r.add("connectPlugin", "POST", "/plugins/connect", (ctx) => {
    const p = pluginRef(ctx);
    if (!pluginState(p.ref).installed) throw new HttpError(400, "not_installed");
    if (p.auth === "oauth") {
      setPlugin(p.ref, { status: "authorizing" });
      return { json: { status: "authorizing", authUrl: consentUrl(app, ctx, "plugin", p.ref, {}), plugin: summary(p.ref) } };
    }
    const status = p.auth === "token" && !pluginState(p.ref).token ? "needs_token" : "connected";
    setPlugin(p.ref, { status });
    return { json: { status, plugin: summary(p.ref) } };
  });
  r.add("setPluginToken", "POST", "/plugins/token", (ctx) => {
    const v = new Reader(ctx.body);
    const ref = v.str("ref", { required: true, max: 200 });
    const token = v.str("token", { required: true, max: 8192, nonEmpty: true });
    v.done();
    const p = PLUGIN_CATALOG.find((x) => x.ref === ref);
    if (!p) throw notFound("unknown_plugin");
    if (p.auth !== "token") throw new HttpError(400, "no_token_needed");
    setPlugin(p.ref, { installed: true, token: token!.trim(), status: "connected" });
    return { json: { plugin: summary(p.ref) } };
  });
  r.add("disconnectPlugin", "POST", "/plugins/disconnect", (ctx) => {
    const p = pluginRef(ctx);
    setPlugin(p.ref, { status: disconnected(p.auth), token: undefined });
    return { json: { plugin: summary(p.ref) } };
  });

  // --- voices ---

  const providers = (): VoiceProviderStatus[] => [
    { id: "elevenlabs", label: "ElevenLabs", available: false, reason: "The bundled server does not call outside voice services." },
    { id: "fish", label: "Fish Audio", available: false, reason: "The bundled server does not call outside voice services." },
    { id: "xai", label: "xAI", available: false, reason: "The bundled server does not call outside voice services." },
    { id: "macos", label: "macOS voices", available: process.platform === "darwin" ? false : false, reason: "System voices are not used by the bundled server." },
    { id: "chatterbox", label: "Bundled tones", available: true },
  ];
  const TONES = [
    { id: "low", name: "Low tone", detail: "220 Hz", hz: 220 },
    { id: "mid", name: "Middle tone", detail: "330 Hz", hz: 330 },
    { id: "high", name: "High tone", detail: "440 Hz", hz: 440 },
  ];
  r.add("voiceProviders", "GET", "/voice", () => ({ json: { providers: providers() } }));
  r.add("voices", "GET", "/voice/:provider/voices", (ctx) => {
    const p = providers().find((x) => x.id === ctx.params.provider);
    if (!p) throw notFound();
    return { json: { voices: p.available ? TONES.map(({ hz: _h, ...t }) => t) : [] } };
  });
  r.add("speak", "POST", "/voice/speak", (ctx) => {
    const v = new Reader(ctx.body);
    const messageId = v.str("messageId", { max: 200 });
    const text = v.str("text", { max: 20_000 });
    const botId = v.str("botId", { max: 200 });
    const voice = v.custom("voice", (x) => (x && typeof x === "object" && typeof (x as { voice?: unknown }).voice === "string" ? (x as { voice: string }) : "must be {provider, voice}"));
    v.done();
    let say = text;
    if (messageId !== undefined) {
      const m = store.message(messageId);
      if (!m) throw notFound();
      say = m.text;
    }
    if (!say?.trim()) throw invalid("nothing to read aloud");
    const chosen = voice?.voice ?? (botId ? store.get("bot", botId)?.voice?.voice : undefined);
    const hz = TONES.find((t) => t.id === chosen)?.hz ?? 330;
    return { raw: wav(say, hz), type: "audio/wav" };
  });

  // --- folders ---

  r.add("chooseFolder", "POST", "/fs/choose-folder", () => {
    throw new HttpError(501, "not_supported");
  });
  r.add("dirs", "GET", "/fs/dirs", (ctx) => ({ json: listDirs(ctx.query.get("path")) }));
}

/** Reads a skill file: optional front matter with name and description, then the body. */
export function parseSkillText(text: string): { name: string; description: string; body: string } {
  const m = /^---\s*\n([\s\S]*?)\n---\s*\n?([\s\S]*)$/.exec(text.replace(/\r\n/g, "\n"));
  const fields: Record<string, string> = {};
  let body = text;
  if (m) {
    for (const line of m[1]!.split("\n")) {
      const kv = /^([A-Za-z_-]+):\s*(.*)$/.exec(line);
      if (kv) fields[kv[1]!.toLowerCase()] = kv[2]!.replace(/^["']|["']$/g, "").trim();
    }
    body = m[2]!;
  }
  const heading = /^#\s+(.+)$/m.exec(body)?.[1] ?? "";
  const name = (fields.name || heading || "imported-skill")
    .toLowerCase()
    .replace(/[^a-z0-9]+/g, "-")
    .replace(/^-+|-+$/g, "")
    .slice(0, 64) || "imported-skill";
  return { name, description: (fields.description ?? "").slice(0, 1024), body: body.trim() };
}

/** The folders below a folder inside the home folder (never outside it). */
export function listDirs(raw: string | null, home = os.homedir()) {
  const homeReal = realpathSync(home);
  let target: string;
  try {
    target = realpathSync(raw ? path.resolve(homeReal, raw) : homeReal);
  } catch {
    throw notFound();
  }
  if (target !== homeReal && !target.startsWith(homeReal + path.sep)) throw new HttpError(403, "outside_home");
  if (!statSync(target).isDirectory()) throw invalid("path is not a folder");
  const dirs = readdirSync(target, { withFileTypes: true })
    .filter((d) => d.isDirectory() && !d.name.startsWith("."))
    .map((d) => ({ name: d.name, path: path.join(target, d.name) }))
    .sort((a, b) => a.name.localeCompare(b.name));
  return { path: target, parent: target === homeReal ? null : path.dirname(target), home: homeReal, dirs };
}
