// The client's one way to the local server's HTTP API under "/api".
import type {
  AllowedCommand,
  AppSettings,
  AppSettingsPatch,
  AuthStartAnswer,
  AuthStatus,
  CalendarOccurrence,
  ComputerKindsAnswer,
  ComputerPicture,
  HostedFeatures,
  MissionDetail,
  NotesOverview,
  NotesTopic,
  PairStatus,
  PairingCode,
  RoutinesAnswer,
  SkillPreview,
  SourceInput,
  ThreadPatchInput,
  Bootstrap,
  Bot,
  BotCreateInput,
  BotPatchInput,
  Channel,
  ChannelCreateInput,
  ChannelPatchInput,
  ComputerState,
  ConnectorsState,
  DirListing,
  EngineStatusWire,
  KestaTemplateSummary,
  MemoryEdit,
  Message,
  MessagePage,
  Mission,
  MissionCreateInput,
  MissionPatchInput,
  MissionRun,
  MissionTask,
  PairedDevice,
  PluginConnectResult,
  PluginSummary,
  PluginsState,
  RequestOutcome,
  Routine,
  RoutineCreateInput,
  RoutinePatchInput,
  RoutineRun,
  SecretName,
  SecretStatus,
  Skill,
  SkillInput,
  SpeakInput,
  TaskCreateInput,
  TaskPatchInput,
  TeamExport,
  TeamExportInput,
  TeamImportResult,
  TeamPreview,
  TemplateImportResult,
  Thread,
  Toolkit,
  UsageSummary,
  VoiceOption,
  VoiceProviderStatus,
  WebhookDelivery,
  WebhookSecret,
} from "@tolvane/wire";
import { operationPath, routeOf, type OperationName, type OperationPathValues } from "@tolvane/wire";
import { injectedApiBase } from "./desktop";
import { isSafeSegment } from "./segments";
import { useAuth } from "../state/useAuth";

function configuredBase(): string {
  // A base fixed when the client is built, for a client served apart from the server.
  const env = (import.meta as { env?: Record<string, unknown> }).env;
  const base = env?.VITE_TVN_API_BASE;
  return typeof base === "string" ? base.replace(/\/+$/, "") : "";
}

/** The server's origin, fixed once: injected by the shell, else configured, else the page's own. */
export const API_BASE: string = injectedApiBase() ?? configuredBase();

export const CREDENTIALS: RequestCredentials = API_BASE !== "" ? "include" : "same-origin";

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

/** Where a request goes: an operation, and its path with the values filled in. */
interface Target {
  op: OperationName;
  /** Null when a value cannot travel as one path segment ("", ".", "..", a lone surrogate). */
  path: string | null;
}

/** The target of an operation; the route table says how many path values it takes. */
const to = <O extends OperationName>(op: O, ...values: OperationPathValues<O>): Target => ({
  op,
  path: (values as readonly (string | number)[]).every(isSafeSegment) ? operationPath(op, ...values) : null,
});

/**
 * Sends one operation: the method comes from the route table, and a JSON body
 * travels only when the operation takes one and a body is given. `search` is
 * the query, "?" included, or "".
 */
async function request<T>(target: Target, body?: unknown, search = ""): Promise<T> {
  // Refused before anything leaves: URL handling would drop or fold such a segment.
  if (target.path === null) throw new ApiError(400, "invalid");
  const route = routeOf(target.op);
  const init: RequestInit = { method: route.method, credentials: CREDENTIALS };
  if (route.body && body !== undefined) {
    init.body = JSON.stringify(body);
    init.headers = { "content-type": "application/json" };
  }
  // A network failure rejects here, unchanged: it is not an ApiError.
  const res = await fetch(`${API_BASE}/api${target.path}${search}`, init);
  if (res.status === 204) return undefined as T;
  let text = "";
  try {
    text = await res.text();
  } catch {
    text = "";
  }
  const parsed = parseObject(text);
  if (res.status < 200 || res.status > 299) {
    const err = errorFrom(res.status, parsed, "request_failed", true);
    if (res.status === 401 && err.code === "signed_out") useAuth.getState().setSignedOut();
    throw err;
  }
  return parsed as T;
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

type Ok = { ok: true };

export const api = {
  // Sign-in and pairing
  authStatus: () => request<AuthStatus>(to("authStatus")),
  authStart: (returnTo?: string) => request<AuthStartAnswer>(to("authStart"), { returnTo }),
  authSession: (code: string) => request<AuthStatus>(to("authSession"), { code }),
  authLogout: () => request<void>(to("authLogout")),
  pairStatus: () => request<PairStatus>(to("pairStatus")),
  pair: (code: string, name: string) => request<{ device: PairedDevice }>(to("pair"), { code, name }),
  unpair: () => request<void>(to("unpair")),
  createPairingCode: () => request<PairingCode>(to("createPairingCode")),
  cancelPairingCode: () => request<void>(to("cancelPairingCode")),
  devices: () => request<{ devices: PairedDevice[] }>(to("devices")),
  revokeDevice: (id: string) => request<void>(to("revokeDevice", id)),

  // Snapshot, bots, threads and channels
  bootstrap: () => request<Bootstrap>(to("bootstrap")),
  createBot: (input: BotCreateInput) => request<{ bot: Bot; thread: Thread }>(to("createBot"), input),
  patchBot: (id: string, patch: BotPatchInput) => request<{ bot: Bot }>(to("patchBot", id), patch),
  deleteBot: (id: string) => request<void>(to("deleteBot", id)),
  createThread: (botId: string, title?: string) => request<{ thread: Thread }>(to("createThread", botId), { title }),
  createChannel: (input: ChannelCreateInput) =>
    request<{ channel: Channel; thread: Thread }>(to("createChannel"), input),
  patchChannel: (id: string, patch: ChannelPatchInput) => request<{ channel: Channel }>(to("patchChannel", id), patch),
  deleteChannel: (id: string) => request<void>(to("deleteChannel", id)),
  createChannelThread: (id: string, title?: string) =>
    request<{ thread: Thread }>(to("createChannelThread", id), { title }),
  markRead: (threadId: string) => request<{ thread: Thread }>(to("markRead", threadId), { read: true }),
  patchThread: (threadId: string, patch: ThreadPatchInput) =>
    request<{ thread: Thread }>(to("patchThread", threadId), patch),
  messages: (threadId: string, before?: number) =>
    request<MessagePage>(to("messages", threadId), undefined, before ? query("before", before) : ""),
  send: (threadId: string, text: string, sendId: string) =>
    request<{ message: Message }>(to("send", threadId), { text, sendId }),
  interrupt: (threadId: string) => request<{ stopped: boolean }>(to("interrupt", threadId)),
  respond: (threadId: string, requestId: string, outcome: RequestOutcome) =>
    request<Ok>(to("respond", threadId, requestId), outcome),
  search: (q: string) => request<{ messages: Message[] }>(to("search"), undefined, query("q", q)),

  // A bot's notes and computer
  notes: (botId: string) => request<NotesOverview>(to("notes", botId)),
  notesTopic: (botId: string, topic: string) => request<NotesTopic>(to("notesTopic", botId, topic)),
  saveNotes: (botId: string, topic: string, content: string) =>
    request<NotesTopic>(to("saveNotes", botId, topic), { content }),
  notesHistory: (botId: string) => request<{ edits: MemoryEdit[] }>(to("notesHistory", botId)),
  computer: (botId: string) => request<{ state: ComputerState | null }>(to("computer", botId)),
  startComputer: (botId: string) => request<{ state: ComputerState | null }>(to("startComputer", botId)),
  stopComputer: (botId: string) => request<{ state: ComputerState | null }>(to("stopComputer", botId)),
  controlComputer: (botId: string, held: boolean) =>
    request<{ state: ComputerState | null }>(to("controlComputer", botId), { held }),
  computerViewer: (botId: string) => request<{ url: string | null }>(to("computerViewer", botId)),
  computerFrame: (botId: string) => request<{ frame: ComputerPicture | null }>(to("computerFrame", botId)),
  computerKinds: () => request<ComputerKindsAnswer>(to("computerKinds")),

  // Engines, settings, keys, allowed commands and usage
  engines: () => request<{ engines: EngineStatusWire[] }>(to("engines")),
  refreshEngines: () => request<{ engines: EngineStatusWire[] }>(to("refreshEngines")),
  refreshEngine: (id: string) => request<{ engines: EngineStatusWire[] }>(to("refreshEngine", id)),
  settings: () => request<{ settings: AppSettings; secrets: SecretStatus[] }>(to("settings")),
  patchSettings: (patch: AppSettingsPatch) => request<{ settings: AppSettings }>(to("patchSettings"), patch),
  hosted: () => request<HostedFeatures>(to("hosted")),
  setSecret: (name: SecretName, value: string) =>
    request<{ secrets: SecretStatus[] }>(to("setSecret", name), { value }),
  clearSecret: (name: SecretName) => request<{ secrets: SecretStatus[] }>(to("clearSecret", name)),
  allowlist: () => request<{ commands: AllowedCommand[] }>(to("allowlist")),
  removeAllowed: (id: string) => request<void>(to("removeAllowed", id)),
  // The month ("2026-01") goes in as it is.
  usage: (month?: string) => request<UsageSummary>(to("usage"), undefined, month ? `?month=${month}` : ""),

  // Connected apps, skills and plugins
  connectors: () => request<ConnectorsState>(to("connectors")),
  catalog: (q = "") => request<{ toolkits: Toolkit[] }>(to("catalog"), undefined, q ? query("q", q) : ""),
  authorizeConnector: (slug: string, body: { alias?: string; cardId?: string }) =>
    request<{ url: string }>(to("authorizeConnector", slug), body),
  disconnectAccount: (id: string) => request<void>(to("disconnectAccount", id)),
  skills: () => request<{ skills: Skill[] }>(to("skills")),
  saveSkill: (name: string, body: { description: string; body: string }) =>
    request<{ skill: Skill }>(to("saveSkill", name), body),
  deleteSkill: (name: string) => request<void>(to("deleteSkill", name)),
  previewSkill: (input: SourceInput) => request<SkillPreview>(to("previewSkill"), input),
  importSkill: (skill: SkillInput) => request<{ skill: Skill }>(to("importSkill"), skill),
  decideSkill: (messageId: string, approve: boolean) => request<Ok>(to("decideSkill", messageId), { approve }),
  plugins: () => request<PluginsState>(to("plugins")),
  refreshPlugins: () => request<PluginsState>(to("refreshPlugins")),
  addMarketplace: (repo: string) => request<PluginsState>(to("addMarketplace"), { repo }),
  removeMarketplace: (repo: string) => request<PluginsState>(to("removeMarketplace"), { repo }),
  addPlugin: (ref: string) => request<{ plugin: PluginSummary }>(to("addPlugin"), { ref }),
  removePlugin: (ref: string) => request<PluginsState>(to("removePlugin"), { ref }),
  connectPlugin: (ref: string) => request<PluginConnectResult>(to("connectPlugin"), { ref }),
  setPluginToken: (ref: string, token: string) =>
    request<{ plugin: PluginSummary }>(to("setPluginToken"), { ref, token }),
  disconnectPlugin: (ref: string) => request<{ plugin: PluginSummary }>(to("disconnectPlugin"), { ref }),

  // Routines and webhooks
  routines: () => request<RoutinesAnswer>(to("routines")),
  createRoutine: (input: RoutineCreateInput) => request<{ routine: Routine }>(to("createRoutine"), input),
  patchRoutine: (id: string, patch: RoutinePatchInput) => request<{ routine: Routine }>(to("patchRoutine", id), patch),
  deleteRoutine: (id: string) => request<void>(to("deleteRoutine", id)),
  runRoutine: (id: string) => request<{ run: RoutineRun }>(to("runRoutine", id)),
  routineRuns: (id: string) => request<{ runs: RoutineRun[] }>(to("routineRuns", id)),
  calendar: (from: number, until: number) =>
    request<{ occurrences: CalendarOccurrence[] }>(to("calendar"), undefined, `${query("from", from)}&until=${encodeURIComponent(String(until))}`),
  decideRoutine: (messageId: string, approve: boolean) =>
    request<{ routine: Routine | null }>(to("decideRoutine", messageId), { approve }),
  createWebhook: (routineId: string, name: string) => request<WebhookSecret>(to("createWebhook", routineId), { name }),
  rotateWebhook: (id: string) => request<WebhookSecret>(to("rotateWebhook", id)),
  deleteWebhook: (id: string) => request<void>(to("deleteWebhook", id)),
  webhookDeliveries: (id: string) => request<{ deliveries: WebhookDelivery[] }>(to("webhookDeliveries", id)),

  // Teams, kesta templates, voices and folders
  exportTeam: (input: TeamExportInput) => request<TeamExport>(to("exportTeam"), input),
  previewTeam: (source: SourceInput) => request<TeamPreview>(to("previewTeam"), source),
  importTeam: (text: string) => request<TeamImportResult>(to("importTeam"), { text }),
  kestaTemplates: () => request<{ templates: KestaTemplateSummary[] }>(to("kestaTemplates")),
  importKestaTemplate: (id: string, agent?: string) =>
    request<TemplateImportResult>(to("importKestaTemplate", id), agent !== undefined && agent !== "" ? { agent } : undefined),
  voiceProviders: () => request<{ providers: VoiceProviderStatus[] }>(to("voiceProviders")),
  voices: (provider: string) => request<{ voices: VoiceOption[] }>(to("voices", provider)),
  speak,
  chooseFolder: (start?: string) => request<{ path: string | null }>(to("chooseFolder"), { start }),
  dirs: (path?: string) => request<DirListing>(to("dirs"), undefined, path ? query("path", path) : ""),

  // Missions and tasks
  missions: () => request<{ missions: Mission[] }>(to("missions")),
  mission: (id: string) => request<MissionDetail>(to("mission", id)),
  createMission: (input: MissionCreateInput) => request<{ mission: Mission }>(to("createMission"), input),
  patchMission: (id: string, patch: MissionPatchInput) => request<{ mission: Mission }>(to("patchMission", id), patch),
  deleteMission: (id: string) => request<void>(to("deleteMission", id)),
  evaluateMission: (id: string) => request<{ run: MissionRun }>(to("evaluateMission", id)),
  missionRuns: (id: string) => request<{ runs: MissionRun[] }>(to("missionRuns", id)),
  createTask: (missionId: string, input: TaskCreateInput) =>
    request<{ task: MissionTask }>(to("createTask", missionId), input),
  patchTask: (missionId: string, taskId: string, patch: TaskPatchInput) =>
    request<{ task: MissionTask }>(to("patchTask", missionId, taskId), patch),
  deleteTask: (missionId: string, taskId: string) => request<void>(to("deleteTask", missionId, taskId)),
  taskThread: (missionId: string, taskId: string) =>
    request<{ thread: Thread; task: MissionTask }>(to("taskThread", missionId, taskId)),
} satisfies Record<OperationName, (...args: never[]) => Promise<unknown>>;

export type Api = typeof api;
