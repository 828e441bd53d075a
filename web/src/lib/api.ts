// The client's one way to the local server's HTTP API under "/api".
import type {
  AppSettingsPatch,
  SourceInput,
  ThreadPatchInput,
  BotCreateInput,
  BotPatchInput,
  ChannelCreateInput,
  ChannelPatchInput,
  MissionCreateInput,
  MissionPatchInput,
  RequestOutcome,
  RoutineCreateInput,
  RoutinePatchInput,
  SecretName,
  SkillInput,
  SpeakInput,
  TaskCreateInput,
  TaskPatchInput,
  TeamExportInput,
} from "@tolvane/wire";
import {
  operationPath,
  routeOf,
  type OperationAnswer,
  type OperationName,
  type OperationPathValues,
} from "@tolvane/wire";
import { ANSWERS } from "./answers";
import { BAD, decodeOr, type Decoder } from "./decode";
import { injectedApiBase } from "./desktop";
import { isSafeSegment } from "./segments";
import { moduleState } from "./moduleState";

function configuredBase(): string {
  // A base fixed when the client is built, for a client served apart from the server.
  const env = (import.meta as { env?: Record<string, unknown> }).env;
  const base = env?.VITE_TVN_API_BASE;
  return typeof base === "string" ? base.replace(/\/+$/, "") : "";
}

/** The server's origin, fixed once: injected by the shell, else configured, else the page's own. */
export const API_BASE: string = injectedApiBase() ?? configuredBase();

export const CREDENTIALS: RequestCredentials = API_BASE !== "" ? "include" : "same-origin";

const state = moduleState(() => ({ signedOutHandler: (() => {}) as () => void }));

/**
 * Installs what a "signed_out" answer does (the start sets the auth store's
 * flag); it runs before the request rejects. The speech request leaves it out.
 */
export function setSignedOutHandler(handler: () => void): void {
  state.signedOutHandler = handler;
}

export class ApiError extends Error {
  readonly status: number;
  readonly code: string;
  readonly issues: readonly string[];

  constructor(status: number, code: string, issues: readonly string[] = []) {
    super(`${status} ${code}`);
    this.name = "ApiError";
    this.status = status;
    this.code = code;
    this.issues = Object.freeze([...issues]);
  }
}

/**
 * Whether an address is one of the server's own paths under "/api/": no other
 * host, and no dot segment or backslash that would step out of "/api/".
 */
export function isOwnApiPath(path: string): boolean {
  if (!path.startsWith("/api/") || /[\\\s]/.test(path)) return false;
  try {
    const url = new URL(path, "http://server.invalid");
    return url.host === "server.invalid" && url.pathname.startsWith("/api/");
  } catch {
    return false;
  }
}

/** A server path made absolute, for addresses the page loads itself (attachment images). */
export function apiUrl(path: string): string {
  return path.startsWith("/api/") ? API_BASE + path : path;
}

type Json = Record<string, unknown>;

/** Parses an answer body; anything that is not a JSON object counts as an empty object. */
function parseObject(text: string): Json {
  try {
    const v: unknown = JSON.parse(text);
    if (typeof v === "object" && v !== null && !Array.isArray(v)) return v as Json;
  } catch {
    // empty, HTML or cut off
  }
  return {};
}

function errorFrom(status: number, body: Json, fallback: string, withIssues: boolean): ApiError {
  const code = typeof body.error === "string" && body.error !== "" ? body.error : fallback;
  const issues =
    withIssues && Array.isArray(body.issues) ? body.issues.filter((i): i is string => typeof i === "string") : [];
  return new ApiError(status, code, issues);
}

/**
 * A request that the server took but did not begin to answer within its time
 * limit (a server that hangs, or whose process is stopped: its socket still
 * takes connections). The request was given up.
 */
export class NoAnswer extends Error {
  readonly limitMs: number;

  constructor(limitMs: number) {
    super(`no answer within ${Math.round(limitMs / 1000)} s`);
    this.name = "NoAnswer";
    this.limitMs = limitMs;
  }
}

/**
 * How long a request waits for the server's answer to begin (its status and
 * headers; reading the body is not timed) before it gives up with `NoAnswer`:
 * a button pressed while the server hangs leaves its busy state and says so,
 * instead of waiting for ever.
 */
export const ANSWER_LIMIT_MS = 15_000;

/**
 * The operations that may rightly take longer than `ANSWER_LIMIT_MS` before
 * the server answers, and are never cut: the folder chooser waits for the
 * person at the operating system's dialog; team files and kesta templates
 * travel in the request (a big file over a phone's link) and create bots and
 * install their skills before the answer; the skill preview, the plugin
 * marketplaces and plugins fetch from the internet; the engine re-checks
 * probe every engine's program; the computer's start and stop boot and shut
 * down a machine; a mission's evaluation runs one Commander cycle. (The
 * event stream and the speech request do not go through `request`.)
 */
const LONG_RUNNING: ReadonlySet<OperationName> = new Set<OperationName>([
  "chooseFolder",
  "previewTeam",
  "importTeam",
  "importKestaTemplate",
  "previewSkill",
  "importSkill",
  "refreshPlugins",
  "addMarketplace",
  "addPlugin",
  "refreshEngines",
  "refreshEngine",
  "startComputer",
  "stopComputer",
  "evaluateMission",
]);

/**
 * A signal that aborts with `NoAnswer` after `ms`, or as `signal` does;
 * `end` stops the clock once the answer has begun.
 */
function withLimit(ms: number, signal: AbortSignal | undefined): { signal: AbortSignal; expired(): boolean; end(): void } {
  const controller = new AbortController();
  let expired = false;
  const timer = setTimeout(() => {
    expired = true;
    controller.abort(new NoAnswer(ms));
  }, ms);
  const follow = () => controller.abort(signal?.reason);
  if (signal?.aborted) follow();
  else signal?.addEventListener("abort", follow, { once: true });
  return {
    signal: controller.signal,
    expired: () => expired,
    end() {
      clearTimeout(timer);
      signal?.removeEventListener("abort", follow);
    },
  };
}

/** Where a request goes: an operation, and its path with the values filled in. */
interface Target<O extends OperationName> {
  op: O;
  /** Null when a value cannot travel as one path segment ("", ".", "..", a lone surrogate). */
  path: string | null;
}

/** The target of an operation; the route table says how many path values it takes. */
const to = <O extends OperationName>(op: O, ...values: OperationPathValues<O>): Target<O> => ({
  op,
  path: (values as readonly (string | number)[]).every(isSafeSegment) ? operationPath(op, ...values) : null,
});

/**
 * Sends one operation: the method comes from the route table, and a JSON body
 * travels only when the operation takes one and a body is given. `search` is
 * the query, "?" included, or "". The answer is decoded to the operation's
 * answer type of the route table; one that cannot be rejects as "bad_answer".
 * An aborted `signal` rejects with the platform's abort error; an answer
 * that has not begun within `ANSWER_LIMIT_MS` rejects with `NoAnswer`, but
 * for the `LONG_RUNNING` operations.
 */
async function request<O extends OperationName>(
  target: Target<O>,
  body?: unknown,
  search = "",
  signal?: AbortSignal,
): Promise<OperationAnswer<O>> {
  // Refused before anything leaves: URL handling would drop or fold such a segment.
  if (target.path === null) throw new ApiError(400, "invalid");
  const route = routeOf(target.op);
  const limit = LONG_RUNNING.has(target.op) ? null : withLimit(ANSWER_LIMIT_MS, signal);
  const init: RequestInit = { method: route.method, credentials: CREDENTIALS, signal: limit?.signal ?? signal };
  if (route.body && body !== undefined) {
    init.body = JSON.stringify(body);
    init.headers = { "content-type": "application/json" };
  }
  let res: Response;
  try {
    // A network failure rejects here, unchanged: it is not an ApiError.
    res = await fetch(`${API_BASE}/api${target.path}${search}`, init);
  } catch (e) {
    if (limit?.expired()) throw new NoAnswer(ANSWER_LIMIT_MS);
    throw e;
  } finally {
    limit?.end();
  }
  // Nothing to read, whatever the operation answers otherwise.
  if (res.status === 204) return undefined as OperationAnswer<O>;
  let text = "";
  try {
    text = await res.text();
  } catch {
    text = "";
  }
  const parsed = parseObject(text);
  if (res.status < 200 || res.status > 299) {
    const err = errorFrom(res.status, parsed, "request_failed", true);
    if (res.status === 401 && err.code === "signed_out") state.signedOutHandler();
    throw err;
  }
  const decoded = decodeOr(ANSWERS[target.op] as Decoder<OperationAnswer<O>>, parsed, `answer of ${target.op}`);
  if (decoded === BAD) throw new ApiError(res.status, "bad_answer");
  return decoded;
}

/** Text to speech: the answer is audio, so this one bypasses `request`. */
export async function speak(input: SpeakInput, signal?: AbortSignal): Promise<ArrayBuffer> {
  const res = await fetch(`${API_BASE}/api${operationPath("speak")}`, {
    method: routeOf("speak").method,
    credentials: CREDENTIALS,
    headers: { "content-type": "application/json" },
    body: JSON.stringify(input),
    signal,
  });
  if (res.status < 200 || res.status > 299) {
    let text = "";
    try {
      text = await res.text();
    } catch {
      text = "";
    }
    throw errorFrom(res.status, parseObject(text), "speak_failed", false);
  }
  return res.arrayBuffer();
}

// A lone surrogate in a query value becomes U+FFFD, as a browser's form does, instead of throwing.
const query = (name: string, v: string | number) =>
  `?${name}=${encodeURIComponent(String(v).replace(/\p{Cs}/gu, "\uFFFD"))}`;

export const api = {
  // Sign-in and pairing
  // The start's questions take a signal, so that it can give up on a server that never answers.
  authStatus: (signal?: AbortSignal) => request(to("authStatus"), undefined, "", signal),
  authStart: (returnTo?: string) => request(to("authStart"), { returnTo }),
  authSession: (code: string, signal?: AbortSignal) => request(to("authSession"), { code }, "", signal),
  authLogout: () => request(to("authLogout")),
  pairStatus: (signal?: AbortSignal) => request(to("pairStatus"), undefined, "", signal),
  pair: (code: string, name: string) => request(to("pair"), { code, name }),
  unpair: () => request(to("unpair")),
  createPairingCode: () => request(to("createPairingCode")),
  cancelPairingCode: () => request(to("cancelPairingCode")),
  devices: () => request(to("devices")),
  revokeDevice: (id: string) => request(to("revokeDevice", id)),

  // Snapshot, bots, threads and channels
  bootstrap: () => request(to("bootstrap")),
  createBot: (input: BotCreateInput) => request(to("createBot"), input),
  patchBot: (id: string, patch: BotPatchInput) => request(to("patchBot", id), patch),
  deleteBot: (id: string) => request(to("deleteBot", id)),
  createThread: (botId: string, title?: string) => request(to("createThread", botId), { title }),
  createChannel: (input: ChannelCreateInput) =>
    request(to("createChannel"), input),
  patchChannel: (id: string, patch: ChannelPatchInput) => request(to("patchChannel", id), patch),
  deleteChannel: (id: string) => request(to("deleteChannel", id)),
  createChannelThread: (id: string, title?: string) =>
    request(to("createChannelThread", id), { title }),
  markRead: (threadId: string) => request(to("markRead", threadId), { read: true }),
  patchThread: (threadId: string, patch: ThreadPatchInput) =>
    request(to("patchThread", threadId), patch),
  messages: (threadId: string, before?: number) =>
    request(to("messages", threadId), undefined, before ? query("before", before) : ""),
  send: (threadId: string, text: string, sendId: string) =>
    request(to("send", threadId), { text, sendId }),
  interrupt: (threadId: string) => request(to("interrupt", threadId)),
  respond: (threadId: string, requestId: string, outcome: RequestOutcome) =>
    request(to("respond", threadId, requestId), outcome),
  search: (q: string) => request(to("search"), undefined, query("q", q)),

  // A bot's notes and computer
  notes: (botId: string) => request(to("notes", botId)),
  notesTopic: (botId: string, topic: string) => request(to("notesTopic", botId, topic)),
  saveNotes: (botId: string, topic: string, content: string) =>
    request(to("saveNotes", botId, topic), { content }),
  notesHistory: (botId: string) => request(to("notesHistory", botId)),
  computer: (botId: string) => request(to("computer", botId)),
  startComputer: (botId: string) => request(to("startComputer", botId)),
  stopComputer: (botId: string) => request(to("stopComputer", botId)),
  controlComputer: (botId: string, held: boolean) =>
    request(to("controlComputer", botId), { held }),
  computerViewer: (botId: string) => request(to("computerViewer", botId)),
  computerFrame: (botId: string) => request(to("computerFrame", botId)),
  computerKinds: () => request(to("computerKinds")),

  // Engines, settings, keys, allowed commands and usage
  engines: () => request(to("engines")),
  refreshEngines: () => request(to("refreshEngines")),
  refreshEngine: (id: string) => request(to("refreshEngine", id)),
  settings: () => request(to("settings")),
  patchSettings: (patch: AppSettingsPatch) => request(to("patchSettings"), patch),
  hosted: () => request(to("hosted")),
  setSecret: (name: SecretName, value: string) =>
    request(to("setSecret", name), { value }),
  clearSecret: (name: SecretName) => request(to("clearSecret", name)),
  allowlist: () => request(to("allowlist")),
  removeAllowed: (id: string) => request(to("removeAllowed", id)),
  // The month ("2026-01") goes in as it is.
  usage: (month?: string) => request(to("usage"), undefined, month ? `?month=${month}` : ""),

  // Connected apps, skills and plugins
  connectors: () => request(to("connectors")),
  catalog: (q = "") => request(to("catalog"), undefined, q ? query("q", q) : ""),
  authorizeConnector: (slug: string, body: { alias?: string; cardId?: string }) =>
    request(to("authorizeConnector", slug), body),
  disconnectAccount: (id: string) => request(to("disconnectAccount", id)),
  skills: () => request(to("skills")),
  saveSkill: (name: string, body: { description: string; body: string }) =>
    request(to("saveSkill", name), body),
  deleteSkill: (name: string) => request(to("deleteSkill", name)),
  previewSkill: (input: SourceInput) => request(to("previewSkill"), input),
  importSkill: (skill: SkillInput) => request(to("importSkill"), skill),
  decideSkill: (messageId: string, approve: boolean) => request(to("decideSkill", messageId), { approve }),
  plugins: () => request(to("plugins")),
  refreshPlugins: () => request(to("refreshPlugins")),
  addMarketplace: (repo: string) => request(to("addMarketplace"), { repo }),
  removeMarketplace: (repo: string) => request(to("removeMarketplace"), { repo }),
  addPlugin: (ref: string) => request(to("addPlugin"), { ref }),
  removePlugin: (ref: string) => request(to("removePlugin"), { ref }),
  connectPlugin: (ref: string) => request(to("connectPlugin"), { ref }),
  setPluginToken: (ref: string, token: string) =>
    request(to("setPluginToken"), { ref, token }),
  disconnectPlugin: (ref: string) => request(to("disconnectPlugin"), { ref }),

  // Routines and webhooks
  routines: () => request(to("routines")),
  createRoutine: (input: RoutineCreateInput) => request(to("createRoutine"), input),
  patchRoutine: (id: string, patch: RoutinePatchInput) => request(to("patchRoutine", id), patch),
  deleteRoutine: (id: string) => request(to("deleteRoutine", id)),
  runRoutine: (id: string) => request(to("runRoutine", id)),
  routineRuns: (id: string) => request(to("routineRuns", id)),
  calendar: (from: number, until: number) =>
    request(to("calendar"), undefined, `${query("from", from)}&until=${encodeURIComponent(String(until))}`),
  decideRoutine: (messageId: string, approve: boolean) =>
    request(to("decideRoutine", messageId), { approve }),
  createWebhook: (routineId: string, name: string) => request(to("createWebhook", routineId), { name }),
  rotateWebhook: (id: string) => request(to("rotateWebhook", id)),
  deleteWebhook: (id: string) => request(to("deleteWebhook", id)),
  webhookDeliveries: (id: string) => request(to("webhookDeliveries", id)),

  // Teams, kesta templates, voices and folders
  exportTeam: (input: TeamExportInput) => request(to("exportTeam"), input),
  previewTeam: (source: SourceInput) => request(to("previewTeam"), source),
  importTeam: (text: string) => request(to("importTeam"), { text }),
  kestaTemplates: () => request(to("kestaTemplates")),
  importKestaTemplate: (id: string, agent?: string) =>
    request(to("importKestaTemplate", id), agent !== undefined && agent !== "" ? { agent } : undefined),
  voiceProviders: () => request(to("voiceProviders")),
  voices: (provider: string) => request(to("voices", provider)),
  speak,
  chooseFolder: (start?: string) => request(to("chooseFolder"), { start }),
  dirs: (path?: string) => request(to("dirs"), undefined, path ? query("path", path) : ""),

  // Missions and tasks
  missions: () => request(to("missions")),
  mission: (id: string) => request(to("mission", id)),
  createMission: (input: MissionCreateInput) => request(to("createMission"), input),
  patchMission: (id: string, patch: MissionPatchInput) => request(to("patchMission", id), patch),
  deleteMission: (id: string) => request(to("deleteMission", id)),
  evaluateMission: (id: string) => request(to("evaluateMission", id)),
  missionRuns: (id: string) => request(to("missionRuns", id)),
  createTask: (missionId: string, input: TaskCreateInput) =>
    request(to("createTask", missionId), input),
  patchTask: (missionId: string, taskId: string, patch: TaskPatchInput) =>
    request(to("patchTask", missionId, taskId), patch),
  deleteTask: (missionId: string, taskId: string) => request(to("deleteTask", missionId, taskId)),
  taskThread: (missionId: string, taskId: string) =>
    request(to("taskThread", missionId, taskId)),
} satisfies Record<OperationName, (...args: never[]) => Promise<unknown>>;

export type Api = typeof api;
