// The decoder of every operation's answer, by operation: `request` runs the
// answer through it, so a view receives the route table's answer type or the
// request fails with "bad_answer". Inside an answer, lists drop the items
// that do not decode and fields get the value a new record would have.
import {
  PLUGIN_STATUSES,
  VOICE_PROVIDER_IDS,
  type AllowedCommand,
  type AuthUser,
  type ComputerAvailability,
  type ConnectedAccount,
  type ConnectedService,
  type DirEntry,
  type KestaTemplateAgent,
  type KestaTemplateSummary,
  type MemoryEdit,
  type MemoryTopic,
  type MissionRun,
  type OperationAnswers,
  type PairedDevice,
  type PluginMarketplace,
  type PluginSummary,
  type PluginsState,
  type RoutineRun,
  type Skill,
  type TeamPreviewBot,
  type TeamPreviewChannel,
  type TeamPreviewConnector,
  type TeamPreviewRoutine,
  type TeamPreviewSkill,
  type Toolkit,
  type UsageRow,
  type VoiceOption,
  type VoiceProviderStatus,
  type WebhookDelivery,
  type WebhookTrigger,
  APPROVAL_MODES,
} from "@tolvane/wire";
import {
  BAD,
  bool,
  checked,
  def,
  defList,
  id,
  list,
  nullable,
  num,
  oneOf,
  opt,
  record,
  req,
  str,
  type Decoder,
} from "./decode";
import { isScreenPicture } from "./guards";
import {
  decodeBootstrap,
  decodeBot,
  decodeChannel,
  decodeComputer,
  decodeEngine,
  decodeMessage,
  decodeMission,
  decodeRoutine,
  decodeSchedule,
  decodeSecret,
  decodeSettings,
  decodeTask,
  decodeThread,
} from "./records";

const texts = list(str, "text");
const nothing: Decoder<undefined> = () => undefined;
const RUN_STATUSES = ["running", "done", "failed", "skipped"] as const;

/** An answer of exactly these fields, each required. */
const answer = <T>(what: string, shape: { [K in keyof T]-?: Decoder<T[K]> }): Decoder<T> =>
  record<T>(
    what,
    Object.fromEntries(Object.entries(shape).map(([k, d]) => [k, req(d as Decoder<unknown>)])) as never,
  );

const ok = answer<{ ok: true }>("answer", { ok: () => true });

const authUser = record<AuthUser>("user", {
  id: req(id),
  email: def(str, ""),
  name: def(str, ""),
  picture: def(nullable(str), null),
});
const authStatus = record<OperationAnswers["authStatus"]>("sign-in status", {
  signedIn: def(bool, false),
  user: def(nullable(authUser), null),
});
const device = record<PairedDevice>("device", {
  id: req(id),
  name: def(str, ""),
  createdAt: def(num, 0),
  lastSeenAt: def(num, 0),
});

const memoryTopic = record<MemoryTopic>("notes topic", { topic: req(str), size: def(num, 0) });
const memoryEdit = record<MemoryEdit>("notes edit", {
  id: req(id),
  actor: def(str, ""),
  topic: def(str, ""),
  chars: def(num, 0),
  at: def(num, 0),
});
const notesTopic = record<OperationAnswers["notesTopic"]>("notes topic", { topic: req(str), content: def(str, "") });
const computerState = answer<OperationAnswers["computer"]>("computer", { state: nullable(decodeComputer) });
const computerAvailability: Decoder<ComputerAvailability> = (v) => {
  if (typeof v !== "object" || v === null) return BAD;
  const o = v as Record<string, unknown>;
  if (o.ok === true) return { ok: true };
  return { ok: false, reason: typeof o.reason === "string" ? o.reason : "" };
};

const engines = answer<OperationAnswers["engines"]>("engines", { engines: list(decodeEngine, "engine") });
const secrets = answer<OperationAnswers["setSecret"]>("key status", { secrets: list(decodeSecret, "key status") });
const allowed = record<AllowedCommand>("allowed command", {
  id: req(id),
  command: req(str),
  botId: def(nullable(id), null),
  cwd: def(nullable(str), null),
});
const usageRow = record<UsageRow>("usage row", {
  key: req(str),
  label: def(str, ""),
  turns: def(num, 0),
  input: def(num, 0),
  output: def(num, 0),
  costUsd: def(num, 0),
});

const account = record<ConnectedAccount>("account", {
  id: req(id),
  alias: def(nullable(str), null),
  status: def(str, ""),
});
const service = record<ConnectedService>("connected app", {
  slug: req(id),
  name: def(str, ""),
  logo: opt(str),
  accounts: defList(account, "account"),
});
const toolkit = record<Toolkit>("app", {
  slug: req(id),
  name: def(str, ""),
  logo: opt(str),
  description: opt(str),
  noAuth: opt(bool),
});
const skill = record<Skill>("skill", {
  name: req(id),
  description: def(str, ""),
  body: def(str, ""),
  source: def(str, ""),
});
const skillAnswer = answer<{ skill: Skill }>("skill", { skill });
const skillInput = record<OperationAnswers["previewSkill"]["skill"]>("skill", {
  name: req(str),
  description: def(str, ""),
  body: def(str, ""),
});
const pluginStatus = oneOf(PLUGIN_STATUSES);
const plugin = record<PluginSummary>("plugin", {
  ref: req(id),
  name: def(str, ""),
  label: def(str, ""),
  description: def(str, ""),
  category: def(str, ""),
  tags: defList(str, "tag"),
  installed: def(bool, false),
  status: def(pluginStatus, "error"),
  error: opt(str),
});
const marketplace = record<PluginMarketplace>("marketplace", {
  name: def(str, ""),
  repo: req(id),
  builtIn: def(bool, false),
  error: opt(str),
});
const pluginsState = record<PluginsState>("plugins", {
  marketplaces: defList(marketplace, "marketplace"),
  plugins: defList(plugin, "plugin"),
});
const pluginAnswer = answer<{ plugin: PluginSummary }>("plugin", { plugin });

const routineAnswer = answer<OperationAnswers["createRoutine"]>("routine", { routine: decodeRoutine });
const runStatus = oneOf(RUN_STATUSES);
const routineRun = record<RoutineRun>("run", {
  id: req(id),
  status: def(runStatus, "failed"),
  startedAt: def(num, 0),
  trigger: def(str, ""),
  // Empty for a run that opened no conversation (one skipped because its target is gone).
  threadId: def(str, ""),
  summary: def(str, ""),
});
const webhook = record<WebhookTrigger>("webhook", {
  id: req(id),
  routineId: req(id),
  deliveries: def(num, 0),
  lastDeliveryAt: def(nullable(num), null),
});
const webhookSecret = answer<OperationAnswers["createWebhook"]>("webhook", { url: str, secret: str });
const delivery = record<WebhookDelivery>("delivery", {
  id: req(id),
  receivedAt: def(num, 0),
  status: def(str, ""),
  detail: opt(str),
});

const previewBot = record<TeamPreviewBot>("team bot", {
  key: def(str, ""),
  name: def(str, ""),
  title: opt(str),
  chiefOfStaff: opt(bool),
  approvalMode: def(oneOf(APPROVAL_MODES), "ask"),
  connectors: def(nullable(texts), []),
});
const previewChannel = record<TeamPreviewChannel>("team channel", {
  key: def(str, ""),
  name: def(str, ""),
  members: defList(str, "member"),
});
const previewRoutine = record<TeamPreviewRoutine>("team routine", {
  name: def(str, ""),
  target: def(str, ""),
  schedule: req(decodeSchedule),
});
const previewSkill = record<TeamPreviewSkill>("team skill", { name: req(str), status: def(str, "") });
const previewConnector = record<TeamPreviewConnector>("team app", {
  slug: req(str),
  name: def(str, ""),
  connected: def(bool, false),
});
const templateAgent = record<KestaTemplateAgent>("template agent", {
  key: req(id),
  name: def(str, ""),
  title: def(str, ""),
  description: def(str, ""),
  skills: defList(str, "skill ref"),
  plugins: opt(texts),
});
const template = record<KestaTemplateSummary>("template", {
  id: req(id),
  name: def(str, ""),
  description: def(str, ""),
  category: def(str, ""),
  icon: def(str, ""),
  agents: defList(templateAgent, "template agent"),
  requires: opt(list(oneOf(["treg", "vapi"]), "service")),
  plugins: opt(list(plugin, "plugin")),
});
const voiceProvider = record<VoiceProviderStatus>("voice provider", {
  id: req(oneOf(VOICE_PROVIDER_IDS)),
  label: def(str, ""),
  available: def(bool, false),
  reason: opt(str),
});
const voice = record<VoiceOption>("voice", { id: req(str), name: def(str, ""), detail: opt(str) });
const dirEntry = record<DirEntry>("folder", { name: def(str, ""), path: req(str) });

const missionAnswer = answer<OperationAnswers["createMission"]>("mission", { mission: decodeMission });
const missionRun = record<MissionRun>("mission run", {
  id: req(id),
  status: def(runStatus, "failed"),
  trigger: def(str, ""),
  progress: def(nullable(num), null),
  startedAt: def(num, 0),
  summary: def(str, ""),
});
const taskAnswer = answer<OperationAnswers["createTask"]>("task", { task: decodeTask });
const threadAnswer = answer<OperationAnswers["createThread"]>("thread", { thread: decodeThread });

export const ANSWERS: { readonly [O in keyof OperationAnswers]: Decoder<OperationAnswers[O]> } = {
  authStatus,
  authStart: answer("sign-in start", { url: str, claim: str }),
  authSession: authStatus,
  authLogout: nothing,
  pairStatus: record("pairing status", {
    remote: def(bool, false),
    paired: def(bool, false),
    device: def(nullable(device), null),
  }),
  pair: answer("pairing", { device }),
  unpair: nothing,
  createPairingCode: record("pairing code", {
    code: req(str),
    expiresAt: def(num, 0),
    host: def(nullable(str), null),
    url: def(nullable(str), null),
  }),
  cancelPairingCode: nothing,
  devices: record("devices", {
    devices: defList(device, "device"),
    pairing: def(nullable(record("pairing code state", { expiresAt: req(num), spent: def(bool, false) })), null),
  }),
  revokeDevice: nothing,

  bootstrap: decodeBootstrap,
  createBot: answer("new bot", { bot: decodeBot, thread: decodeThread }),
  patchBot: answer("bot", { bot: decodeBot }),
  deleteBot: nothing,
  createThread: threadAnswer,
  createChannel: answer("new channel", { channel: decodeChannel, thread: decodeThread }),
  patchChannel: answer("channel", { channel: decodeChannel }),
  deleteChannel: nothing,
  createChannelThread: threadAnswer,
  markRead: threadAnswer,
  patchThread: threadAnswer,
  messages: record("message page", {
    messages: req(list(decodeMessage, "message")),
    nextBefore: def(nullable(num), null),
  }),
  send: answer("message", { message: decodeMessage }),
  interrupt: record("interrupt", { stopped: def(bool, false) }),
  respond: ok,
  search: record("search", { messages: defList(decodeMessage, "message") }),

  notes: record("notes", { topics: defList(memoryTopic, "notes topic"), core: def(str, "") }),
  notesTopic,
  saveNotes: notesTopic,
  notesHistory: record("notes history", { edits: defList(memoryEdit, "notes edit") }),
  computer: computerState,
  startComputer: computerState,
  stopComputer: computerState,
  controlComputer: computerState,
  computerViewer: record("viewer", { url: def(nullable(str), null) }),
  computerFrame: record("screen", {
    frame: def(nullable(checked<{ data: string; mime: string }>(isScreenPicture)), null),
  }),
  computerKinds: record("computers", {
    availability: req(
      record("computers", {
        vm: req(computerAvailability),
        cloud: req(computerAvailability),
        host: req(computerAvailability),
      }),
    ),
  }),

  engines,
  refreshEngines: engines,
  refreshEngine: engines,
  settings: answer("settings", { settings: decodeSettings, secrets: list(decodeSecret, "key status") }),
  patchSettings: answer("settings", { settings: decodeSettings }),
  hosted: record("hosted", { connectors: def(bool, false), cloudComputers: def(bool, false) }),
  setSecret: secrets,
  clearSecret: secrets,
  allowlist: record("allowed commands", { commands: defList(allowed, "allowed command") }),
  removeAllowed: nothing,
  usage: record("usage", {
    month: def(str, ""),
    totalCostUsd: def(num, 0),
    turns: def(num, 0),
    capUsd: def(nullable(num), null),
    byBot: defList(usageRow, "usage row"),
    byEngine: defList(usageRow, "usage row"),
  }),

  connectors: record("connected apps", {
    configured: def(bool, false),
    error: opt(str),
    services: defList(service, "connected app"),
  }),
  catalog: record("catalogue", { toolkits: defList(toolkit, "app") }),
  authorizeConnector: answer("sign-in address", { url: str }),
  disconnectAccount: nothing,
  skills: record("skills", { skills: defList(skill, "skill") }),
  saveSkill: skillAnswer,
  deleteSkill: nothing,
  previewSkill: record("skill preview", { skill: req(skillInput), exists: def(bool, false) }),
  importSkill: skillAnswer,
  decideSkill: ok,
  plugins: pluginsState,
  refreshPlugins: pluginsState,
  addMarketplace: pluginsState,
  removeMarketplace: pluginsState,
  addPlugin: pluginAnswer,
  removePlugin: pluginsState,
  connectPlugin: record("plugin connection", {
    status: def(pluginStatus, "error"),
    authUrl: opt(str),
    plugin: req(plugin),
  }),
  setPluginToken: pluginAnswer,
  disconnectPlugin: pluginAnswer,

  routines: record("routines", {
    routines: defList(decodeRoutine, "routine"),
    webhooks: defList(webhook, "webhook"),
    defaultTimezone: def(str, "UTC"),
  }),
  createRoutine: routineAnswer,
  patchRoutine: routineAnswer,
  deleteRoutine: nothing,
  runRoutine: answer("run", { run: routineRun }),
  routineRuns: record("runs", { runs: defList(routineRun, "run") }),
  calendar: record("calendar", {
    occurrences: defList(record("planned run", { routineId: req(id), at: req(num) }), "planned run"),
  }),
  decideRoutine: record("routine", { routine: def(nullable(decodeRoutine), null) }),
  createWebhook: webhookSecret,
  rotateWebhook: webhookSecret,
  deleteWebhook: nothing,
  webhookDeliveries: record("deliveries", { deliveries: defList(delivery, "delivery") }),

  exportTeam: record("team export", {
    markdown: req(str),
    filename: def(str, "team.md"),
    counts: def(
      record("counts", { bots: def(num, 0), channels: def(num, 0), routines: def(num, 0), skills: def(num, 0) }),
      { bots: 0, channels: 0, routines: 0, skills: 0 },
    ),
    warnings: defList(str, "warning"),
  }),
  previewTeam: record("team preview", {
    text: req(str),
    name: def(str, ""),
    description: opt(str),
    section: def(str, ""),
    bots: defList(previewBot, "team bot"),
    channels: defList(previewChannel, "team channel"),
    routines: defList(previewRoutine, "team routine"),
    skills: defList(previewSkill, "team skill"),
    connectors: defList(previewConnector, "team app"),
    warnings: defList(str, "warning"),
  }),
  importTeam: record("team import", { threadId: opt(id) }),
  kestaTemplates: record("templates", { templates: defList(template, "template") }),
  importKestaTemplate: record("template import", {
    section: def(str, ""),
    botIds: defList(id, "bot id"),
    threadId: opt(id),
    skills: defList(record("skill", { status: req(oneOf(["installed", "existing"])) }), "skill"),
    failures: defList(
      record("failure", { bot: def(str, ""), skill: def(str, ""), error: def(str, "") }),
      "failure",
    ),
    plugins: opt(
      list(record("plugin", { ref: req(str), status: def(pluginStatus, "error"), error: opt(str) }), "plugin"),
    ),
  }),
  voiceProviders: record("voice providers", { providers: defList(voiceProvider, "voice provider") }),
  voices: record("voices", { voices: defList(voice, "voice") }),
  speak: nothing,
  chooseFolder: record("folder", { path: def(nullable(str), null) }),
  dirs: record("folders", {
    path: req(str),
    parent: def(nullable(str), null),
    home: def(str, ""),
    dirs: defList(dirEntry, "folder"),
  }),

  missions: record("missions", { missions: defList(decodeMission, "mission") }),
  mission: record("mission", {
    mission: req(decodeMission),
    tasks: defList(decodeTask, "task"),
    runs: defList(missionRun, "mission run"),
  }),
  createMission: missionAnswer,
  patchMission: missionAnswer,
  deleteMission: nothing,
  evaluateMission: answer("mission run", { run: missionRun }),
  missionRuns: record("mission runs", { runs: defList(missionRun, "mission run") }),
  createTask: taskAnswer,
  patchTask: taskAnswer,
  deleteTask: nothing,
  taskThread: answer("task thread", { thread: decodeThread, task: decodeTask }),
};
