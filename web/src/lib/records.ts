// Decoders of the synchronised records (the snapshot's and the live frames'),
// so the stores and views only ever hold records of the right shape. The ids
// a record is found and placed by are required; any other field that is
// wrong gets the value a new record would have (for a bot and a channel,
// the wire's `newBotFields` and `newChannelFields`), except where
// `BOT_FALLBACK` says otherwise.
import {
  APPROVAL_MODES,
  BOT_ACTIVITIES,
  BOT_COLORS,
  COMPUTER_KINDS,
  DEFAULT_SETTINGS,
  MISSION_STATUSES,
  TASK_AUTONOMIES,
  TASK_STATUSES,
  SECRET_NAMES,
  THEMES,
  VOICE_PROVIDER_IDS,
  newBotFields,
  newChannelFields,
  type AppSettings,
  type Bootstrap,
  type Bot,
  type BotVoice,
  type Card,
  type Channel,
  type ComputerState,
  type EngineModel,
  type EngineStatusWire,
  type LiveTurn,
  type Message,
  type MessageAttachment,
  type Mission,
  type MissionTask,
  type ModelSelection,
  type Responder,
  type Routine,
  type RoutineSchedule,
  type RoutineTarget,
  type SecretStatus,
  type Thread,
  type ToolCall,
} from "@tolvane/wire";
import { cardFallback, isWellFormedCard } from "./cards";
import { isObj } from "./guards";
import {
  BAD,
  bool,
  checked,
  def,
  defList,
  id,
  list,
  literal,
  nullable,
  num,
  oneOf,
  opt,
  record,
  req,
  str,
  tagged,
  type Decoder,
} from "./decode";

const texts = list(str, "text");

export const decodeSchedule: Decoder<RoutineSchedule> = tagged<RoutineSchedule>("kind", {
  manual: record("schedule", { kind: req(literal("manual")) }),
  once: record("schedule", { kind: req(literal("once")), at: req(num) }),
  interval: record("schedule", {
    kind: req(literal("interval")),
    everyMinutes: req((v) => (typeof v === "number" && Number.isInteger(v) && v > 0 ? v : BAD)),
    startAt: def(num, 0),
  }),
  cron: record("schedule", { kind: req(literal("cron")), expr: req(str) }),
  weekly: record("schedule", {
    kind: req(literal("weekly")),
    days: req(list((v) => (typeof v === "number" && Number.isInteger(v) && v >= 0 && v <= 6 ? v : BAD), "weekday")),
    time: req((v) => (typeof v === "string" && /^\d\d:\d\d$/.test(v) ? v : BAD)),
  }),
});

const decodeModel: Decoder<ModelSelection> = record<ModelSelection>("model", {
  engineId: req(id),
  model: req(str),
  effort: opt(str),
});

const decodeVoice: Decoder<BotVoice> = record<BotVoice>("voice", {
  provider: req(oneOf(VOICE_PROVIDER_IDS)),
  voice: def(str, ""),
});

// What a bot's bad field becomes: what a new bot has, but never less care
// than the server may apply. A bad approval mode reads as the most asking
// one, and a bad app list allows no app rather than every app.
const BOT_FALLBACK = { ...newBotFields(), approvalMode: APPROVAL_MODES[0], connectors: [] as string[] };

export const decodeBot: Decoder<Bot> = record<Bot>("bot", {
  id: req(id),
  name: def(str, ""),
  title: def(str, BOT_FALLBACK.title),
  description: def(str, BOT_FALLBACK.description),
  soul: def(str, BOT_FALLBACK.soul),
  color: def(oneOf(BOT_COLORS), BOT_COLORS[0]),
  avatarUrl: opt(id),
  activity: def(oneOf(BOT_ACTIVITIES), BOT_FALLBACK.activity),
  model: def(nullable(decodeModel), BOT_FALLBACK.model),
  approvalMode: def(oneOf(APPROVAL_MODES), BOT_FALLBACK.approvalMode),
  computer: def(oneOf(COMPUTER_KINDS), BOT_FALLBACK.computer),
  cwd: def(nullable(str), BOT_FALLBACK.cwd),
  section: def(nullable(str), BOT_FALLBACK.section),
  chiefOfStaff: def(bool, BOT_FALLBACK.chiefOfStaff),
  connectors: def(nullable(texts), BOT_FALLBACK.connectors),
  voice: def(nullable(decodeVoice), BOT_FALLBACK.voice),
  speakReplies: def(bool, BOT_FALLBACK.speakReplies),
  notifications: def(bool, BOT_FALLBACK.notifications),
  skills: defList(str, "skill name"),
  plugins: defList(str, "plugin ref"),
  pinned: def(bool, BOT_FALLBACK.pinned),
  hidden: def(bool, BOT_FALLBACK.hidden),
  missionId: def(nullable(id), BOT_FALLBACK.missionId),
  createdAt: def(num, 0),
});

export const decodeThread: Decoder<Thread> = record<Thread>("thread", {
  id: req(id),
  ownerKind: req(oneOf(["bot", "channel"])),
  ownerId: req(id),
  title: def(str, ""),
  archived: def(bool, false),
  createdAt: def(num, 0),
  updatedAt: def(num, 0),
  lastReadAt: def(num, 0),
});

const CHANNEL_FALLBACK = newChannelFields();
const decodeResponder: Decoder<Responder> = tagged<Responder>("kind", {
  mentions: record("responder", { kind: req(literal("mentions")) }),
  everyone: record("responder", { kind: req(literal("everyone")) }),
  member: record("responder", { kind: req(literal("member")), botId: req(id) }),
});

export const decodeChannel: Decoder<Channel> = record<Channel>("channel", {
  id: req(id),
  name: def(str, ""),
  description: def(str, CHANNEL_FALLBACK.description),
  instructions: def(str, CHANNEL_FALLBACK.instructions),
  section: def(nullable(str), CHANNEL_FALLBACK.section),
  cwd: def(nullable(str), CHANNEL_FALLBACK.cwd),
  members: defList(id, "member id"),
  responder: def(decodeResponder, CHANNEL_FALLBACK.responder),
  missionId: def(nullable(id), CHANNEL_FALLBACK.missionId),
});

const decodeAttachment: Decoder<MessageAttachment> = record<MessageAttachment>("attachment", {
  kind: req(str),
  url: req(str),
  name: opt(str),
});

const decodeTool: Decoder<ToolCall> = record<ToolCall>("tool", {
  name: def(str, ""),
  summary: opt(str),
  input: opt(str),
  output: opt(str),
  ok: opt(bool),
});

/** A card of a known type with its view's fields, or any card of a type without a view. */
const decodeCard: Decoder<Card> = checked<Card>(isWellFormedCard);

const decodeMessageRecord: Decoder<Message> = record<Message>("message", {
  id: req(id),
  threadId: req(id),
  role: req(oneOf(["user", "bot"])),
  kind: def(oneOf(["text", "activity", "card", "system"]), "system"),
  text: def(str, ""),
  botId: opt(id),
  at: def(num, 0),
  sendId: opt(str),
  attachments: defList(decodeAttachment, "attachment"),
  tool: opt(decodeTool),
  // A card that fails its check is dropped: its message shows as the system note.
  card: def(nullable(decodeCard), null),
});

/** A message; one whose card was dropped and that has no text of its own says why in its text. */
export const decodeMessage: Decoder<Message> = (v) => {
  const m = decodeMessageRecord(v);
  if (m === BAD || m.card !== null || m.text.trim() !== "" || !isObj(v) || v.card === undefined || v.card === null) return m;
  return { ...m, text: cardFallback(v.card) };
};

const decodeTarget: Decoder<RoutineTarget> = record<RoutineTarget>("routine target", {
  kind: req(oneOf(["bot", "channel"])),
  id: req(id),
});

export const decodeRoutine: Decoder<Routine> = record<Routine>("routine", {
  id: req(id),
  name: def(str, ""),
  prompt: def(str, ""),
  target: req(decodeTarget),
  schedule: req(decodeSchedule),
  timezone: def(str, "UTC"),
  runLimitMinutes: def(nullable(num), null),
  enabled: def(bool, false),
  nextRunAt: def(nullable(num), null),
  lastRunAt: def(nullable(num), null),
});

export const decodeMission: Decoder<Mission> = record<Mission>("mission", {
  id: req(id),
  name: def(str, ""),
  description: def(str, ""),
  goal: def(str, ""),
  folder: def(str, ""),
  status: def(oneOf(MISSION_STATUSES), "paused"),
  progress: def(nullable(num), null),
  channelId: req(id),
  commanderId: req(id),
  threadId: req(id),
  autonomous: def(bool, false),
  evalSchedule: def(nullable(decodeSchedule), null),
  autoContinue: def(bool, false),
  maxRunsPerDay: def(num, 1),
  nextEvalAt: def(nullable(num), null),
  createdAt: def(num, 0),
});

export const decodeTask: Decoder<MissionTask> = record<MissionTask>("task", {
  id: req(id),
  missionId: req(id),
  title: def(str, ""),
  description: def(str, ""),
  status: def(oneOf(TASK_STATUSES), "backlog"),
  assigneeId: def(nullable(id), null),
  autonomy: def(oneOf(TASK_AUTONOMIES), "review"),
  position: def(num, 0),
  threadId: def(nullable(id), null),
  result: def(nullable(str), null),
  createdBy: def(str, ""),
  createdAt: def(num, 0),
  updatedAt: def(num, 0),
  startedAt: def(nullable(num), null),
  completedAt: def(nullable(num), null),
});

export const decodeLiveTurn: Decoder<LiveTurn> = record<LiveTurn>("live turn", {
  threadId: req(id),
  botId: req(id),
  startedAt: def(num, 0),
  text: def(str, ""),
  reasoning: def(str, ""),
});

const decodeEngineModel: Decoder<EngineModel> = record<EngineModel>("model", {
  id: req(id),
  label: def(str, ""),
  default: opt(bool),
  efforts: opt(texts),
});

export const decodeEngine: Decoder<EngineStatusWire> = record<EngineStatusWire>("engine", {
  id: req(id),
  label: def(str, ""),
  version: opt(str),
  availability: def(oneOf(["ready", "needs-auth", "missing", "error"]), "error"),
  detail: opt(str),
  models: defList(decodeEngineModel, "model"),
});

export const decodeSettings: Decoder<AppSettings> = record<AppSettings>("settings", {
  profileName: def(str, DEFAULT_SETTINGS.profileName),
  theme: def(oneOf(THEMES), DEFAULT_SETTINGS.theme),
  monthlyCapUsd: def(nullable(num), DEFAULT_SETTINGS.monthlyCapUsd),
  hostComputer: def(bool, DEFAULT_SETTINGS.hostComputer),
});

export const decodeSecret: Decoder<SecretStatus> = record<SecretStatus>("key status", {
  name: req(oneOf(SECRET_NAMES)),
  configured: def(bool, false),
  source: def(nullable(oneOf(["app", "env"])), null),
});

export const decodeComputer: Decoder<ComputerState> = record<ComputerState>("computer", {
  kind: req(oneOf(["vm", "cloud", "host"])),
  status: def(oneOf(["unavailable", "stopped", "starting", "ready", "error"]), "unavailable"),
  heldByUser: def(bool, false),
  detail: opt(str),
});

/** The snapshot: `bots` and `threads` must be lists; any other list or the settings may be missing. */
export const decodeBootstrap: Decoder<Bootstrap> = record<Bootstrap>("snapshot", {
  serverId: def(str, ""),
  version: def(str, ""),
  bots: req(list(decodeBot, "bot")),
  channels: defList(decodeChannel, "channel"),
  routines: defList(decodeRoutine, "routine"),
  missions: defList(decodeMission, "mission"),
  tasks: defList(decodeTask, "task"),
  threads: req(list(decodeThread, "thread")),
  live: defList(decodeLiveTurn, "live turn"),
  engines: defList(decodeEngine, "engine"),
  settings: def(decodeSettings, DEFAULT_SETTINGS),
  secrets: defList(decodeSecret, "key status"),
  lastEventId: opt(str),
});
