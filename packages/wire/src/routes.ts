// The route of every operation of the HTTP API: its method, its path below
// "/api" and whether it sends a JSON body, whose schema `BODIES` holds under
// the operation's name (the types below hold the two together; the client
// reads only this table, so the schema library stays out of its bundle). The
// client builds its requests from this table and the server registers its
// handlers against it, by operation name, so the two cannot disagree on an
// address. Beside it, the answer of every operation, which the client decodes
// to and the server's handlers are typed against.

import type { BODIES } from "./bodies.js";
import type { z } from "zod";
import type {
  AllowedCommand,
  AuthStatus,
  ConnectorsState,
  DirListing,
  KestaTemplateSummary,
  MemoryEdit,
  MessagePage,
  MissionRun,
  PairedDevice,
  PluginConnectResult,
  PluginSummary,
  PluginsState,
  RoutineRun,
  Skill,
  TeamExport,
  TeamImportResult,
  TeamPreview,
  TemplateImportResult,
  Toolkit,
  UsageSummary,
  VoiceOption,
  VoiceProviderStatus,
  WebhookDelivery,
  WebhookSecret,
} from "./answers.js";
import type {
  AuthStartAnswer,
  CalendarOccurrence,
  ComputerKindsAnswer,
  ComputerPicture,
  HostedFeatures,
  MissionDetail,
  NotesOverview,
  NotesTopic,
  PairStatus,
  PairingCode,
  PairingCodeState,
  RoutinesAnswer,
  SkillPreview,
} from "./operations.js";
import type {
  AppSettings,
  Bootstrap,
  Bot,
  Channel,
  ComputerState,
  EngineStatusWire,
  Message,
  Mission,
  MissionTask,
  Routine,
  SecretStatus,
  Thread,
} from "./records.js";

export type HttpMethod = "GET" | "POST" | "PUT" | "PATCH" | "DELETE";

export interface RouteSpec {
  readonly method: HttpMethod;
  /** Below "/api". Each ":name" segment holds one percent-encoded value; a query is not part of the pattern. */
  readonly path: string;
  /**
   * The operation sends a JSON body (when it has one), which the server parses
   * against the operation's schema in `BODIES` before the handler runs; without
   * this, a request never carries one.
   */
  readonly body?: true;
  /** Served by the handler of another operation on the same route, which tells the two apart by the body. */
  readonly sharesRouteOf?: string;
}

export const ROUTES = {
  // Sign-in and pairing
  authStatus: { method: "GET", path: "/auth/status" },
  authStart: { method: "POST", path: "/auth/start", body: true },
  authSession: { method: "POST", path: "/auth/session", body: true },
  authLogout: { method: "POST", path: "/auth/logout" },
  pairStatus: { method: "GET", path: "/pair/status" },
  pair: { method: "POST", path: "/pair", body: true },
  unpair: { method: "POST", path: "/pair/logout" },
  createPairingCode: { method: "POST", path: "/pairing" },
  cancelPairingCode: { method: "DELETE", path: "/pairing" },
  devices: { method: "GET", path: "/devices" },
  revokeDevice: { method: "DELETE", path: "/devices/:id" },

  // The snapshot, bots, threads, channels and messages
  bootstrap: { method: "GET", path: "/bootstrap" },
  createBot: { method: "POST", path: "/bots", body: true },
  patchBot: { method: "PATCH", path: "/bots/:id", body: true },
  deleteBot: { method: "DELETE", path: "/bots/:id" },
  createThread: { method: "POST", path: "/bots/:botId/threads", body: true },
  createChannel: { method: "POST", path: "/channels", body: true },
  patchChannel: { method: "PATCH", path: "/channels/:id", body: true },
  deleteChannel: { method: "DELETE", path: "/channels/:id" },
  createChannelThread: { method: "POST", path: "/channels/:id/threads", body: true },
  markRead: { method: "PATCH", path: "/threads/:threadId", body: true, sharesRouteOf: "patchThread" },
  patchThread: { method: "PATCH", path: "/threads/:threadId", body: true },
  messages: { method: "GET", path: "/threads/:threadId/messages" },
  send: { method: "POST", path: "/threads/:threadId/messages", body: true },
  interrupt: { method: "POST", path: "/threads/:threadId/interrupt" },
  respond: { method: "POST", path: "/threads/:threadId/requests/:requestId", body: true },
  search: { method: "GET", path: "/search" },

  // A bot's notes and computer
  notes: { method: "GET", path: "/bots/:botId/memory" },
  notesTopic: { method: "GET", path: "/bots/:botId/memory/:topic" },
  saveNotes: { method: "PUT", path: "/bots/:botId/memory/:topic", body: true },
  notesHistory: { method: "GET", path: "/bots/:botId/memory/history" },
  computer: { method: "GET", path: "/bots/:botId/computer" },
  startComputer: { method: "POST", path: "/bots/:botId/computer/start" },
  stopComputer: { method: "POST", path: "/bots/:botId/computer/stop" },
  controlComputer: { method: "POST", path: "/bots/:botId/computer/control", body: true },
  computerViewer: { method: "POST", path: "/bots/:botId/computer/viewer" },
  computerFrame: { method: "GET", path: "/bots/:botId/computer/frame" },
  computerKinds: { method: "GET", path: "/computers" },

  // Engines, settings, keys, allowed commands and usage
  engines: { method: "GET", path: "/engines" },
  refreshEngines: { method: "POST", path: "/engines/refresh" },
  refreshEngine: { method: "POST", path: "/engines/:id/refresh" },
  settings: { method: "GET", path: "/settings" },
  patchSettings: { method: "PATCH", path: "/settings", body: true },
  hosted: { method: "GET", path: "/hosted" },
  setSecret: { method: "PUT", path: "/secrets/:name", body: true },
  clearSecret: { method: "DELETE", path: "/secrets/:name" },
  allowlist: { method: "GET", path: "/allowlist" },
  removeAllowed: { method: "DELETE", path: "/allowlist/:id" },
  usage: { method: "GET", path: "/usage" },

  // Connected apps, skills and plugins
  connectors: { method: "GET", path: "/connectors" },
  catalog: { method: "GET", path: "/connectors/catalog" },
  authorizeConnector: { method: "POST", path: "/connectors/:slug/authorize", body: true },
  disconnectAccount: { method: "DELETE", path: "/connectors/accounts/:id" },
  skills: { method: "GET", path: "/skills" },
  saveSkill: { method: "PUT", path: "/skills/:name", body: true },
  deleteSkill: { method: "DELETE", path: "/skills/:name" },
  previewSkill: { method: "POST", path: "/skills/preview", body: true },
  importSkill: { method: "POST", path: "/skills/import", body: true },
  decideSkill: { method: "POST", path: "/skills/requests/:messageId", body: true },
  plugins: { method: "GET", path: "/plugins" },
  refreshPlugins: { method: "POST", path: "/plugins/refresh" },
  addMarketplace: { method: "POST", path: "/plugins/marketplaces", body: true },
  removeMarketplace: { method: "DELETE", path: "/plugins/marketplaces", body: true },
  addPlugin: { method: "POST", path: "/plugins/add", body: true },
  removePlugin: { method: "POST", path: "/plugins/remove", body: true },
  connectPlugin: { method: "POST", path: "/plugins/connect", body: true },
  setPluginToken: { method: "POST", path: "/plugins/token", body: true },
  disconnectPlugin: { method: "POST", path: "/plugins/disconnect", body: true },

  // Routines and webhooks
  routines: { method: "GET", path: "/routines" },
  createRoutine: { method: "POST", path: "/routines", body: true },
  patchRoutine: { method: "PATCH", path: "/routines/:id", body: true },
  deleteRoutine: { method: "DELETE", path: "/routines/:id" },
  runRoutine: { method: "POST", path: "/routines/:id/run" },
  routineRuns: { method: "GET", path: "/routines/:id/runs" },
  calendar: { method: "GET", path: "/routines/calendar" },
  decideRoutine: { method: "POST", path: "/routines/requests/:messageId", body: true },
  createWebhook: { method: "POST", path: "/routines/:routineId/webhooks", body: true },
  rotateWebhook: { method: "POST", path: "/routines/webhooks/:id/rotate" },
  deleteWebhook: { method: "DELETE", path: "/routines/webhooks/:id" },
  webhookDeliveries: { method: "GET", path: "/routines/webhooks/:id/deliveries" },

  // Teams, templates, voices and folders
  exportTeam: { method: "POST", path: "/teams/export", body: true },
  previewTeam: { method: "POST", path: "/teams/preview", body: true },
  importTeam: { method: "POST", path: "/teams/import", body: true },
  kestaTemplates: { method: "GET", path: "/templates" },
  importKestaTemplate: { method: "POST", path: "/templates/:id/import", body: true },
  voiceProviders: { method: "GET", path: "/voice" },
  voices: { method: "GET", path: "/voice/:provider/voices" },
  speak: { method: "POST", path: "/voice/speak", body: true },
  chooseFolder: { method: "POST", path: "/fs/choose-folder", body: true },
  dirs: { method: "GET", path: "/fs/dirs" },

  // Missions and tasks
  missions: { method: "GET", path: "/missions" },
  mission: { method: "GET", path: "/missions/:id" },
  createMission: { method: "POST", path: "/missions", body: true },
  patchMission: { method: "PATCH", path: "/missions/:id", body: true },
  deleteMission: { method: "DELETE", path: "/missions/:id" },
  evaluateMission: { method: "POST", path: "/missions/:id/evaluate" },
  missionRuns: { method: "GET", path: "/missions/:id/runs" },
  createTask: { method: "POST", path: "/missions/:missionId/tasks", body: true },
  patchTask: { method: "PATCH", path: "/missions/:missionId/tasks/:taskId", body: true },
  deleteTask: { method: "DELETE", path: "/missions/:missionId/tasks/:taskId" },
  taskThread: { method: "POST", path: "/missions/:missionId/tasks/:taskId/thread" },
} as const satisfies Record<string, RouteSpec>;

export type OperationName = keyof typeof ROUTES;

/** The values a path pattern needs, one per ":name" segment, in order. */
export type PathValues<P extends string> = P extends `${string}:${string}/${infer Rest}`
  ? [string, ...PathValues<`/${Rest}`>]
  : P extends `${string}:${string}`
    ? [string]
    : [];

/** The path values of an operation. */
export type OperationPathValues<O extends OperationName> = PathValues<(typeof ROUTES)[O]["path"]>;

/** The operations whose requests carry a body. */
export type BodyOperation = {
  [O in OperationName]: (typeof ROUTES)[O] extends { body: true } ? O : never;
}[OperationName];

/**
 * The body schemas, held to the route table: this fails to compile when an
 * operation that carries a body has no schema, or one that carries none has one.
 */
type Bodies = HeldToRoutes<typeof BODIES>;
type HeldToRoutes<T extends Record<BodyOperation, z.ZodType> & Record<Exclude<keyof T, BodyOperation>, never>> = T;

/** The body an operation's handler reads: what its schema gives; none where the operation sends none. */
export type OperationBody<O extends OperationName> = O extends BodyOperation ? z.output<Bodies[O]> : undefined;

/** An operation's route, typed for reading. */
export function routeOf(op: OperationName): RouteSpec {
  return ROUTES[op];
}

/**
 * An operation's path below "/api" with its values filled in, each one
 * percent-encoded as a single segment, so no value can change the route a
 * request reaches.
 */
export function operationPath<O extends OperationName>(op: O, ...values: OperationPathValues<O>): string {
  let i = 0;
  const filled = ROUTES[op].path.replace(/:[A-Za-z]+/g, () => encodeURIComponent(String((values as string[])[i++])));
  if (i !== values.length) throw new Error(`${op} takes ${i} path values, not ${values.length}`);
  return filled;
}

/** What an operation answers when there is nothing to read (204, or a body nobody reads). */
export type NoAnswer = undefined;

/**
 * The answer of every operation, as the client decodes it and the server's
 * handler must produce it. `speak` answers audio bytes, outside `request`.
 */
export interface OperationAnswers {
  authStatus: AuthStatus;
  authStart: AuthStartAnswer;
  authSession: AuthStatus;
  authLogout: NoAnswer;
  pairStatus: PairStatus;
  pair: { device: PairedDevice };
  unpair: NoAnswer;
  createPairingCode: PairingCode;
  cancelPairingCode: NoAnswer;
  /** `pairing`: the newest code still open or spent (null once it was used, cancelled or none was made). */
  devices: { devices: PairedDevice[]; pairing?: PairingCodeState | null };
  revokeDevice: NoAnswer;

  bootstrap: Bootstrap;
  createBot: { bot: Bot; thread: Thread };
  patchBot: { bot: Bot };
  deleteBot: NoAnswer;
  createThread: { thread: Thread };
  createChannel: { channel: Channel; thread: Thread };
  patchChannel: { channel: Channel };
  deleteChannel: NoAnswer;
  createChannelThread: { thread: Thread };
  markRead: { thread: Thread };
  patchThread: { thread: Thread };
  messages: MessagePage;
  send: { message: Message };
  interrupt: { stopped: boolean };
  respond: { ok: true };
  search: { messages: Message[] };

  notes: NotesOverview;
  notesTopic: NotesTopic;
  saveNotes: NotesTopic;
  notesHistory: { edits: MemoryEdit[] };
  computer: { state: ComputerState | null };
  startComputer: { state: ComputerState | null };
  stopComputer: { state: ComputerState | null };
  controlComputer: { state: ComputerState | null };
  computerViewer: { url: string | null };
  computerFrame: { frame: ComputerPicture | null };
  computerKinds: ComputerKindsAnswer;

  engines: { engines: EngineStatusWire[] };
  refreshEngines: { engines: EngineStatusWire[] };
  refreshEngine: { engines: EngineStatusWire[] };
  settings: { settings: AppSettings; secrets: SecretStatus[] };
  patchSettings: { settings: AppSettings };
  hosted: HostedFeatures;
  setSecret: { secrets: SecretStatus[] };
  clearSecret: { secrets: SecretStatus[] };
  allowlist: { commands: AllowedCommand[] };
  removeAllowed: NoAnswer;
  usage: UsageSummary;

  connectors: ConnectorsState;
  catalog: { toolkits: Toolkit[] };
  authorizeConnector: { url: string };
  disconnectAccount: NoAnswer;
  skills: { skills: Skill[] };
  saveSkill: { skill: Skill };
  deleteSkill: NoAnswer;
  previewSkill: SkillPreview;
  importSkill: { skill: Skill };
  decideSkill: { ok: true };
  plugins: PluginsState;
  refreshPlugins: PluginsState;
  addMarketplace: PluginsState;
  removeMarketplace: PluginsState;
  addPlugin: { plugin: PluginSummary };
  removePlugin: PluginsState;
  connectPlugin: PluginConnectResult;
  setPluginToken: { plugin: PluginSummary };
  disconnectPlugin: { plugin: PluginSummary };

  routines: RoutinesAnswer;
  createRoutine: { routine: Routine };
  patchRoutine: { routine: Routine };
  deleteRoutine: NoAnswer;
  runRoutine: { run: RoutineRun };
  routineRuns: { runs: RoutineRun[] };
  calendar: { occurrences: CalendarOccurrence[] };
  decideRoutine: { routine: Routine | null };
  createWebhook: WebhookSecret;
  rotateWebhook: WebhookSecret;
  deleteWebhook: NoAnswer;
  webhookDeliveries: { deliveries: WebhookDelivery[] };

  exportTeam: TeamExport;
  previewTeam: TeamPreview;
  importTeam: TeamImportResult;
  kestaTemplates: { templates: KestaTemplateSummary[] };
  importKestaTemplate: TemplateImportResult;
  voiceProviders: { providers: VoiceProviderStatus[] };
  voices: { voices: VoiceOption[] };
  speak: NoAnswer;
  chooseFolder: { path: string | null };
  dirs: DirListing;

  missions: { missions: Mission[] };
  mission: MissionDetail;
  createMission: { mission: Mission };
  patchMission: { mission: Mission };
  deleteMission: NoAnswer;
  evaluateMission: { run: MissionRun };
  missionRuns: { runs: MissionRun[] };
  createTask: { task: MissionTask };
  patchTask: { task: MissionTask };
  deleteTask: NoAnswer;
  taskThread: { thread: Thread; task: MissionTask };
}

/** The answer of one operation. */
export type OperationAnswer<O extends OperationName> = OperationAnswers[O];
