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
import { injectedApiBase } from "./desktop";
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

async function request<T>(method: string, path: string, body?: unknown): Promise<T> {
  const init: RequestInit = { method, credentials: CREDENTIALS };
  if (body !== undefined) {
    init.body = JSON.stringify(body);
    init.headers = { "content-type": "application/json" };
  }
  // A network failure rejects here, unchanged: it is not an ApiError.
  const res = await fetch(`${API_BASE}/api${path}`, init);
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
  const res = await fetch(`${API_BASE}/api/voice/speak`, {
    method: "POST",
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

// Every path argument is one percent-encoded segment, so no id can change the
// route a request reaches.
const seg = (v: string | number) => encodeURIComponent(String(v));
const query = (name: string, v: string | number) => `?${name}=${encodeURIComponent(String(v))}`;

type Ok = { ok: true };

export const api = {
  // Sign-in and pairing
  authStatus: () => request<AuthStatus>("GET", "/auth/status"),
  authStart: (returnTo?: string) => request<AuthStartAnswer>("POST", "/auth/start", { returnTo }),
  authSession: (code: string) => request<AuthStatus>("POST", "/auth/session", { code }),
  authLogout: () => request<void>("POST", "/auth/logout"),
  pairStatus: () =>
    request<PairStatus>("GET", "/pair/status"),
  pair: (code: string, name: string) => request<{ device: PairedDevice }>("POST", "/pair", { code, name }),
  unpair: () => request<void>("POST", "/pair/logout"),
  createPairingCode: () =>
    request<PairingCode>("POST", "/pairing"),
  cancelPairingCode: () => request<void>("DELETE", "/pairing"),
  devices: () => request<{ devices: PairedDevice[] }>("GET", "/devices"),
  revokeDevice: (id: string) => request<void>("DELETE", `/devices/${seg(id)}`),

  // Snapshot, bots, threads and channels
  bootstrap: () => request<Bootstrap>("GET", "/bootstrap"),
  createBot: (input: BotCreateInput) => request<{ bot: Bot; thread: Thread }>("POST", "/bots", input),
  patchBot: (id: string, patch: BotPatchInput) => request<{ bot: Bot }>("PATCH", `/bots/${seg(id)}`, patch),
  deleteBot: (id: string) => request<void>("DELETE", `/bots/${seg(id)}`),
  createThread: (botId: string, title?: string) =>
    request<{ thread: Thread }>("POST", `/bots/${seg(botId)}/threads`, { title }),
  createChannel: (input: ChannelCreateInput) =>
    request<{ channel: Channel; thread: Thread }>("POST", "/channels", input),
  patchChannel: (id: string, patch: ChannelPatchInput) =>
    request<{ channel: Channel }>("PATCH", `/channels/${seg(id)}`, patch),
  deleteChannel: (id: string) => request<void>("DELETE", `/channels/${seg(id)}`),
  createChannelThread: (id: string, title?: string) =>
    request<{ thread: Thread }>("POST", `/channels/${seg(id)}/threads`, { title }),
  markRead: (threadId: string) => request<{ thread: Thread }>("PATCH", `/threads/${seg(threadId)}`, { read: true }),
  patchThread: (threadId: string, patch: ThreadPatchInput) =>
    request<{ thread: Thread }>("PATCH", `/threads/${seg(threadId)}`, patch),
  messages: (threadId: string, before?: number) =>
    request<MessagePage>("GET", `/threads/${seg(threadId)}/messages${before ? query("before", before) : ""}`),
  send: (threadId: string, text: string, sendId: string) =>
    request<{ message: Message }>("POST", `/threads/${seg(threadId)}/messages`, { text, sendId }),
  interrupt: (threadId: string) => request<{ stopped: boolean }>("POST", `/threads/${seg(threadId)}/interrupt`),
  respond: (threadId: string, requestId: string, outcome: RequestOutcome) =>
    request<Ok>("POST", `/threads/${seg(threadId)}/requests/${seg(requestId)}`, outcome),
  search: (q: string) => request<{ messages: Message[] }>("GET", `/search${query("q", q)}`),

  // A bot's notes and computer
  notes: (botId: string) => request<NotesOverview>("GET", `/bots/${seg(botId)}/memory`),
  notesTopic: (botId: string, topic: string) =>
    request<NotesTopic>("GET", `/bots/${seg(botId)}/memory/${seg(topic)}`),
  saveNotes: (botId: string, topic: string, content: string) =>
    request<NotesTopic>("PUT", `/bots/${seg(botId)}/memory/${seg(topic)}`, { content }),
  notesHistory: (botId: string) => request<{ edits: MemoryEdit[] }>("GET", `/bots/${seg(botId)}/memory/history`),
  computer: (botId: string) => request<{ state: ComputerState | null }>("GET", `/bots/${seg(botId)}/computer`),
  startComputer: (botId: string) =>
    request<{ state: ComputerState | null }>("POST", `/bots/${seg(botId)}/computer/start`),
  stopComputer: (botId: string) => request<{ state: ComputerState | null }>("POST", `/bots/${seg(botId)}/computer/stop`),
  controlComputer: (botId: string, held: boolean) =>
    request<{ state: ComputerState | null }>("POST", `/bots/${seg(botId)}/computer/control`, { held }),
  computerViewer: (botId: string) => request<{ url: string | null }>("POST", `/bots/${seg(botId)}/computer/viewer`),
  computerFrame: (botId: string) =>
    request<{ frame: ComputerPicture | null }>("GET", `/bots/${seg(botId)}/computer/frame`),
  computerKinds: () =>
    request<ComputerKindsAnswer>("GET", "/computers"),

  // Engines, settings, keys, allowed commands and usage
  engines: () => request<{ engines: EngineStatusWire[] }>("GET", "/engines"),
  refreshEngines: () => request<{ engines: EngineStatusWire[] }>("POST", "/engines/refresh"),
  refreshEngine: (id: string) => request<{ engines: EngineStatusWire[] }>("POST", `/engines/${seg(id)}/refresh`),
  settings: () => request<{ settings: AppSettings; secrets: SecretStatus[] }>("GET", "/settings"),
  patchSettings: (patch: AppSettingsPatch) => request<{ settings: AppSettings }>("PATCH", "/settings", patch),
  hosted: () => request<HostedFeatures>("GET", "/hosted"),
  setSecret: (name: SecretName, value: string) =>
    request<{ secrets: SecretStatus[] }>("PUT", `/secrets/${seg(name)}`, { value }),
  clearSecret: (name: SecretName) => request<{ secrets: SecretStatus[] }>("DELETE", `/secrets/${seg(name)}`),
  allowlist: () => request<{ commands: AllowedCommand[] }>("GET", "/allowlist"),
  removeAllowed: (id: string) => request<void>("DELETE", `/allowlist/${seg(id)}`),
  // The month ("2026-01") goes in as it is.
  usage: (month?: string) => request<UsageSummary>("GET", `/usage${month ? `?month=${month}` : ""}`),

  // Connected apps, skills and plugins
  connectors: () => request<ConnectorsState>("GET", "/connectors"),
  catalog: (q = "") => request<{ toolkits: Toolkit[] }>("GET", `/connectors/catalog${q ? query("q", q) : ""}`),
  authorizeConnector: (slug: string, body: { alias?: string; cardId?: string }) =>
    request<{ url: string }>("POST", `/connectors/${seg(slug)}/authorize`, body),
  disconnectAccount: (id: string) => request<void>("DELETE", `/connectors/accounts/${seg(id)}`),
  skills: () => request<{ skills: Skill[] }>("GET", "/skills"),
  saveSkill: (name: string, body: { description: string; body: string }) =>
    request<{ skill: Skill }>("PUT", `/skills/${seg(name)}`, body),
  deleteSkill: (name: string) => request<void>("DELETE", `/skills/${seg(name)}`),
  previewSkill: (input: SourceInput) =>
    request<SkillPreview>("POST", "/skills/preview", input),
  importSkill: (skill: SkillInput) => request<{ skill: Skill }>("POST", "/skills/import", skill),
  decideSkill: (messageId: string, approve: boolean) =>
    request<Ok>("POST", `/skills/requests/${seg(messageId)}`, { approve }),
  plugins: () => request<PluginsState>("GET", "/plugins"),
  refreshPlugins: () => request<PluginsState>("POST", "/plugins/refresh"),
  addMarketplace: (repo: string) => request<PluginsState>("POST", "/plugins/marketplaces", { repo }),
  removeMarketplace: (repo: string) => request<PluginsState>("DELETE", "/plugins/marketplaces", { repo }),
  addPlugin: (ref: string) => request<{ plugin: PluginSummary }>("POST", "/plugins/add", { ref }),
  removePlugin: (ref: string) => request<PluginsState>("POST", "/plugins/remove", { ref }),
  connectPlugin: (ref: string) => request<PluginConnectResult>("POST", "/plugins/connect", { ref }),
  setPluginToken: (ref: string, token: string) =>
    request<{ plugin: PluginSummary }>("POST", "/plugins/token", { ref, token }),
  disconnectPlugin: (ref: string) => request<{ plugin: PluginSummary }>("POST", "/plugins/disconnect", { ref }),

  // Routines and webhooks
  routines: () =>
    request<RoutinesAnswer>("GET", "/routines"),
  createRoutine: (input: RoutineCreateInput) => request<{ routine: Routine }>("POST", "/routines", input),
  patchRoutine: (id: string, patch: RoutinePatchInput) =>
    request<{ routine: Routine }>("PATCH", `/routines/${seg(id)}`, patch),
  deleteRoutine: (id: string) => request<void>("DELETE", `/routines/${seg(id)}`),
  runRoutine: (id: string) => request<{ run: RoutineRun }>("POST", `/routines/${seg(id)}/run`),
  routineRuns: (id: string) => request<{ runs: RoutineRun[] }>("GET", `/routines/${seg(id)}/runs`),
  calendar: (from: number, until: number) =>
    request<{ occurrences: CalendarOccurrence[] }>(
      "GET",
      `/routines/calendar${query("from", from)}&until=${encodeURIComponent(String(until))}`,
    ),
  decideRoutine: (messageId: string, approve: boolean) =>
    request<{ routine: Routine | null }>("POST", `/routines/requests/${seg(messageId)}`, { approve }),
  createWebhook: (routineId: string, name: string) =>
    request<WebhookSecret>("POST", `/routines/${seg(routineId)}/webhooks`, { name }),
  rotateWebhook: (id: string) => request<WebhookSecret>("POST", `/routines/webhooks/${seg(id)}/rotate`),
  deleteWebhook: (id: string) => request<void>("DELETE", `/routines/webhooks/${seg(id)}`),
  webhookDeliveries: (id: string) =>
    request<{ deliveries: WebhookDelivery[] }>("GET", `/routines/webhooks/${seg(id)}/deliveries`),

  // Teams, kesta templates, voices and folders
  exportTeam: (input: TeamExportInput) => request<TeamExport>("POST", "/teams/export", input),
  previewTeam: (source: SourceInput) => request<TeamPreview>("POST", "/teams/preview", source),
  importTeam: (text: string) => request<TeamImportResult>("POST", "/teams/import", { text }),
  kestaTemplates: () => request<{ templates: KestaTemplateSummary[] }>("GET", "/templates"),
  importKestaTemplate: (id: string, agent?: string) =>
    request<TemplateImportResult>(
      "POST",
      `/templates/${seg(id)}/import`,
      agent !== undefined && agent !== "" ? { agent } : undefined,
    ),
  voiceProviders: () => request<{ providers: VoiceProviderStatus[] }>("GET", "/voice"),
  voices: (provider: string) => request<{ voices: VoiceOption[] }>("GET", `/voice/${seg(provider)}/voices`),
  speak,
  chooseFolder: (start?: string) => request<{ path: string | null }>("POST", "/fs/choose-folder", { start }),
  dirs: (path?: string) => request<DirListing>("GET", `/fs/dirs${path ? query("path", path) : ""}`),

  // Missions and tasks
  missions: () => request<{ missions: Mission[] }>("GET", "/missions"),
  mission: (id: string) =>
    request<MissionDetail>("GET", `/missions/${seg(id)}`),
  createMission: (input: MissionCreateInput) => request<{ mission: Mission }>("POST", "/missions", input),
  patchMission: (id: string, patch: MissionPatchInput) =>
    request<{ mission: Mission }>("PATCH", `/missions/${seg(id)}`, patch),
  deleteMission: (id: string) => request<void>("DELETE", `/missions/${seg(id)}`),
  evaluateMission: (id: string) => request<{ run: MissionRun }>("POST", `/missions/${seg(id)}/evaluate`),
  missionRuns: (id: string) => request<{ runs: MissionRun[] }>("GET", `/missions/${seg(id)}/runs`),
  createTask: (missionId: string, input: TaskCreateInput) =>
    request<{ task: MissionTask }>("POST", `/missions/${seg(missionId)}/tasks`, input),
  patchTask: (missionId: string, taskId: string, patch: TaskPatchInput) =>
    request<{ task: MissionTask }>("PATCH", `/missions/${seg(missionId)}/tasks/${seg(taskId)}`, patch),
  deleteTask: (missionId: string, taskId: string) =>
    request<void>("DELETE", `/missions/${seg(missionId)}/tasks/${seg(taskId)}`),
  taskThread: (missionId: string, taskId: string) =>
    request<{ thread: Thread; task: MissionTask }>("POST", `/missions/${seg(missionId)}/tasks/${seg(taskId)}/thread`),
};

export type Api = typeof api;
