// Records of the synchronised model: what the bootstrap snapshot holds and the
// live frames keep current.
//
// Conventions: keys are camel case; ids are texts made by the server (the one
// id the client makes is a message's `sendId`); times are integer
// milliseconds since the Unix epoch. A `?:` field may be missing; a `T | null`
// field is always present and its null means something. A record may carry
// extra keys, which readers ignore.

import type {
  ApprovalMode,
  BotActivity,
  BotColor,
  ComputerKind,
  MissionStatus,
  SecretName,
  TaskAutonomy,
  TaskStatus,
  Theme,
  VoiceProviderId,
} from "./constants.js";

/** Milliseconds since the Unix epoch. */
export type Millis = number;

/**
 * A text enumeration whose listed values are the ones readers tell apart;
 * any other text is allowed and read as the record's documented fallback.
 */
export type OrOther<T extends string> = T | (string & {});

/**
 * A reasoning-effort level. The levels a model accepts are listed in its
 * `efforts`; the client passes them through as listed and never names one.
 */
export type EffortLevel = string;

/** The engine and model a bot thinks with. */
export interface ModelSelection {
  /** An `EngineStatusWire` id. */
  engineId: string;
  /** A model id of that engine, or "default" for an engine that lists no models. */
  model: string;
  /** Absent means no level is sent to the engine. */
  effort?: EffortLevel;
}

/** A bot's voice. */
export interface BotVoice {
  provider: VoiceProviderId;
  /** The provider's voice id; may be empty while none is chosen. */
  voice: string;
}

/** An AI agent contact. */
export interface Bot {
  id: string;
  /** Display name; the avatar's initial is its first letter after trimming, upper-cased. */
  name: string;
  /** The bot's role, shown under its name; may be empty. */
  title: string;
  /** Carried when a bot is duplicated; not shown. */
  description: string;
  /** Personality and standing instructions. */
  soul: string;
  color: BotColor;
  /** An image address; when present the avatar shows it instead of the initial. */
  avatarUrl?: string;
  activity: BotActivity;
  /** Null when no model is chosen. */
  model: ModelSelection | null;
  approvalMode: ApprovalMode;
  /** Which computer the bot may use. */
  computer: ComputerKind;
  /** Working folder for the bot's commands; null means the bot's own private workspace. */
  cwd: string | null;
  /** The kesta (named group of bots) the bot belongs to; null for none. */
  section: string | null;
  /** The bot plans work and delegates it to its kesta. */
  chiefOfStaff: boolean;
  /** Slugs of the connected-app services the bot may use; null means all, an empty list none. */
  connectors: string[] | null;
  /** Null means automatic: the first voice provider that is set up. */
  voice: BotVoice | null;
  /** New replies are read aloud while the bot's chat is open. */
  speakReplies: boolean;
  /** The person is notified when this bot replies. */
  notifications: boolean;
  /** Names of the library skills switched on for this bot. */
  skills: string[];
  /** Refs of the plugins switched on for this bot. */
  plugins: string[];
  /** Pinned bots sort first in the roster. */
  pinned: boolean;
  /** Hidden bots are left out of the sidebar roster and of the channel, routine and kesta pickers. */
  hidden: boolean;
  /**
   * The mission id on a mission's Commander bot, null for every other bot.
   * Always present: lists that show only ordinary bots test it for null.
   */
  missionId: string | null;
  createdAt: Millis;
}

export type ThreadOwnerKind = "bot" | "channel";

/** One conversation, owned by a bot or by a channel. */
export interface Thread {
  id: string;
  ownerKind: ThreadOwnerKind;
  /** The owning bot's or channel's id. */
  ownerId: string;
  /** May be empty. */
  title: string;
  /** Archived threads are left out of thread lists, latest-thread choice and unread marks. */
  archived: boolean;
  createdAt: Millis;
  /** Last activity. */
  updatedAt: Millis;
  /** When the person last read it; the thread is unread while `updatedAt` is later. */
  lastReadAt: Millis;
}

/**
 * Who answers the person's messages in a channel: "mentions" (bots mentioned
 * by name after an at sign, otherwise the Chief of Staff or the first member),
 * "everyone" (every member), or "member" (one lead member, unless others are
 * mentioned).
 */
export type Responder =
  | { kind: "mentions" }
  | { kind: "everyone" }
  | { kind: "member"; botId: string };

/** A group conversation of several bots. */
export interface Channel {
  id: string;
  name: string;
  /** The channel's purpose; may be empty. */
  description: string;
  /** Shared instructions every member follows in this channel. */
  instructions: string;
  /** The kesta the channel belongs to; null for none. */
  section: string | null;
  /** Working folder for members' commands in this channel. */
  cwd: string | null;
  /** Member bot ids, in order. */
  members: string[];
  responder: Responder;
  /** The mission id on a mission's channel, null for every other channel; always present. */
  missionId: string | null;
}

export type MessageRole = "user" | "bot";

/** "text" a chat message, "activity" a tool call, "card" an interactive card, "system" a system note (an error). */
export type MessageKind = "text" | "activity" | "card" | "system";

export interface MessageAttachment {
  /** "image" is the kind the client shows; others are ignored. */
  kind: OrOther<"image">;
  /** A server path beginning "/api/", as a rule under "/api/attachments/". */
  url: string;
  /** The image's alternative text. */
  name?: string;
}

/** The tool call of an "activity" message. */
export interface ToolCall {
  /** The tool's name as the engine gave it. */
  name: string;
  /** One line. */
  summary?: string;
  input?: string;
  output?: string;
  /** Absent while the tool runs, then true or false. */
  ok?: boolean;
}

/** "auto" when a saved command was allowed automatically, "timeout" when the request timed out. */
export type ResolvedBy = OrOther<"auto" | "timeout">;

/** A tool asks for permission. */
export interface ApprovalCard {
  type: "approval";
  requestId: string;
  /** The tool asking; "shell" means a command. */
  tool: string;
  /** What the tool wants to do. */
  summary: string;
  /** The exact command and its folder. */
  command?: { command: string; cwd?: string };
  /** The answer "Allow for this chat" may be offered. */
  allowSession: boolean;
  status: "pending" | "allowed" | "denied" | "expired";
  resolvedBy?: ResolvedBy;
}

export interface QuestionOption {
  label: string;
  description?: string;
}

export interface Question {
  header?: string;
  question: string;
  options: QuestionOption[];
  multiSelect?: boolean;
}

/** A bot asks the person questions. */
export interface QuestionCard {
  type: "question";
  requestId: string;
  questions: Question[];
  /** One list of answer texts per question; present once answered. */
  answers?: string[][];
  status: "pending" | "answered" | "expired";
  resolvedBy?: ResolvedBy;
}

/** A bot asks to connect an outside app. */
export interface ConnectorCard {
  type: "connector";
  /** The connected-app service. */
  slug: string;
  name: string;
  /** The account label. */
  alias?: string;
  /** An image address. */
  logo?: string;
  /** Any other value: a card not yet acted on. */
  status: OrOther<"connecting" | "connected" | "failed">;
  error?: string;
}

/** A bot proposes a library skill. */
export interface SkillCard {
  type: "skill";
  name: string;
  description: string;
  /** Markdown. */
  body: string;
  /** Present and true when the proposal updates an existing library skill. */
  replaces?: boolean;
  /** Any other value: rejected. */
  status: OrOther<"pending" | "approved">;
}

/** A bot handed a task to another bot. */
export interface DelegationCard {
  type: "delegation";
  toBotId: string;
  toName: string;
  task: string;
  status: "working" | "done" | "failed";
  /** The conversation the task went to. */
  threadId: string;
}

/** A bot proposes a routine. */
export interface RoutineCard {
  type: "routine";
  name: string;
  schedule: RoutineSchedule;
  timezone: string;
  prompt: string;
  /** Any other value: declined. */
  status: OrOther<"pending" | "approved">;
}

/** Status of a routine or mission run. */
export type RunStatus = "running" | "done" | "failed" | "skipped";

/** A routine run reported in a thread. */
export interface RoutineRunCard {
  type: "routine.run";
  routineName: string;
  /** Any other value: a run started by hand. */
  trigger: OrOther<"schedule" | "webhook">;
  status: RunStatus;
}

/** Carried by "system" messages that report an error. */
export interface ErrorCard {
  type: "error";
  /** True when the error is an engine set-up problem, so the note offers the engine settings. */
  setup?: boolean;
}

/** The card types a "card" message (and a "system" note) carries. */
export type MessageCard =
  | ApprovalCard
  | QuestionCard
  | ConnectorCard
  | SkillCard
  | DelegationCard
  | RoutineCard
  | RoutineRunCard
  | ErrorCard;

/**
 * Marks a mission control note (a kickoff, a review notice or an evaluation
 * prompt), shown as such whatever the message's `kind`. No fields are read.
 */
export interface MissionPromptCard {
  type: "mission.prompt";
}

/**
 * Any card object a message may carry. A reader that meets a `type` not
 * listed here shows the message as a system note.
 */
export type Card = MessageCard | MissionPromptCard;
export type CardType = Card["type"];

/** One entry of a thread. A thread's messages are ordered oldest first. */
export interface Message {
  id: string;
  threadId: string;
  role: MessageRole;
  kind: MessageKind;
  /** Markdown for bot text; may be empty. */
  text: string;
  /**
   * The bot that wrote it. A "user" message with a `botId` was written by that
   * bot (a delegation or its result); the person's own messages carry none.
   */
  botId?: string;
  at: Millis;
  /** The client's `sendId`, echoed on the stored copy of a message the person sent. */
  sendId?: string;
  attachments: MessageAttachment[];
  /** Present on "activity" messages. */
  tool?: ToolCall;
  /**
   * One on "card" messages; a "system" message may carry an "error" card and
   * a message of any kind a "mission.prompt" card; null otherwise.
   */
  card: Card | null;
}

/** A bot's reply in progress in one thread, identified by (`threadId`, `botId`). */
export interface LiveTurn {
  threadId: string;
  botId: string;
  /** Turns of one thread are shown in this order. */
  startedAt: Millis;
  /** The answer text streamed so far. */
  text: string;
  /** The reasoning text streamed so far. */
  reasoning: string;
}

/** What a `notify` frame asks the client to show; never stored. */
export interface Notification {
  id: string;
  title: string;
  body: string;
  /** The thread to open when the notification is clicked. */
  threadId?: string;
}

export type EngineAvailability = "ready" | "needs-auth" | "missing" | "error";

export interface EngineModel {
  id: string;
  label: string;
  /** The engine's default model. */
  default?: boolean;
  /** The levels this model accepts. */
  efforts?: EffortLevel[];
}

/** One engine: an agent program installed on the computer, or an API endpoint. */
export interface EngineStatusWire {
  /** "local" serves local OpenAI-compatible model servers. */
  id: string;
  label: string;
  /** Shown as "v" and the version. */
  version?: string;
  availability: EngineAvailability;
  /** An explanation of several lines, shown when the engine is not ready (and as a hint for "local"). */
  detail?: string;
  models: EngineModel[];
}

/** The user's application settings. */
export interface AppSettings {
  /** What the bots call the person. */
  profileName: string;
  theme: Theme;
  /** US dollars, or null for no cap; bots pause when the month's spend reaches it. */
  monthlyCapUsd: number | null;
  /** Bots may use this computer. */
  hostComputer: boolean;
}

/** A bot's fields that every new bot starts with: all but its id, name, colour and creation time. */
export type NewBotFields = Omit<Bot, "id" | "name" | "color" | "createdAt">;

/**
 * What a new bot has unless its creator says otherwise: the server's new
 * bots, the client's fallbacks for a bot's bad fields and the tests' bots
 * start from here. A new object each call, so no two bots share a list.
 */
export function newBotFields(): NewBotFields {
  return {
    title: "",
    description: "",
    soul: "",
    activity: "idle",
    model: null,
    approvalMode: "full",
    computer: "off",
    cwd: null,
    section: null,
    chiefOfStaff: false,
    connectors: null,
    voice: null,
    speakReplies: false,
    notifications: true,
    skills: [],
    plugins: [],
    pinned: false,
    hidden: false,
    missionId: null,
  };
}

/** A channel's fields that every new channel starts with: all but its id and name. */
export type NewChannelFields = Omit<Channel, "id" | "name">;

/**
 * What a new channel has unless its creator says otherwise: the server's new
 * channels, the client's fallbacks for a channel's bad fields and the channel
 * dialog's empty form start from here. A new object each call.
 */
export function newChannelFields(): NewChannelFields {
  return {
    description: "",
    instructions: "",
    section: null,
    cwd: null,
    members: [],
    responder: { kind: "mentions" },
    missionId: null,
  };
}

/** The client's settings before the first snapshot arrives. */
export const DEFAULT_SETTINGS: Readonly<AppSettings> = Object.freeze({
  profileName: "",
  theme: "system",
  monthlyCapUsd: null,
  hostComputer: false,
});

/** "app" when saved through the client, "env" when taken from the server's environment file, null when not set. */
export type SecretSource = "app" | "env" | null;

/** Whether one managed key is set. A key's value never reaches the client. */
export interface SecretStatus {
  name: SecretName;
  configured: boolean;
  source: SecretSource;
}

export interface RoutineTarget {
  kind: "bot" | "channel";
  id: string;
}

/** When a routine runs. */
export type RoutineSchedule =
  /** Only when started by hand or by a webhook. */
  | { kind: "manual" }
  /** One run. */
  | { kind: "once"; at: Millis }
  /** Every `everyMinutes` (an integer) from `startAt`. */
  | { kind: "interval"; everyMinutes: number; startAt: Millis }
  /** A cron expression, read in the routine's time zone. */
  | { kind: "cron"; expr: string }
  /**
   * On the listed weekdays (integers 0 to 6, 0 being Sunday) at `time`
   * ("HH:MM", 24-hour, such as "09:00"), read in the routine's time zone.
   */
  | { kind: "weekly"; days: number[]; time: string };

/** A named prompt sent to a bot or a channel on a schedule or by hand. */
export interface Routine {
  id: string;
  name: string;
  /** What the target is asked each time. */
  prompt: string;
  target: RoutineTarget;
  schedule: RoutineSchedule;
  /** IANA time zone name in which weekly times and cron expressions are read. */
  timezone: string;
  /** A run that takes longer is stopped; null for no limit. */
  runLimitMinutes: number | null;
  /** False while paused. */
  enabled: boolean;
  nextRunAt: Millis | null;
  lastRunAt: Millis | null;
}

/** A goal that a Commander bot pursues with a kesta of bots. */
export interface Mission {
  id: string;
  name: string;
  /** May be empty. */
  description: string;
  /** A measurable outcome. */
  goal: string;
  /** The local folder where the kesta works. */
  folder: string;
  status: MissionStatus;
  /** Percent, 0 to 100; null while the server has no figure yet. */
  progress: number | null;
  /** The mission's channel; its members other than the Commander are the mission's kesta. */
  channelId: string;
  /** The Commander bot; its `model` is the mission's Commander model. */
  commanderId: string;
  /** The mission chat. */
  threadId: string;
  /** Bots run commands, scripts and app tools without asking. */
  autonomous: boolean;
  /** When the Commander evaluates progress; null means off. */
  evalSchedule: RoutineSchedule | null;
  /** Continue when the board is idle. */
  autoContinue: boolean;
  /** Evaluations allowed per day, 1 to 200. */
  maxRunsPerDay: number;
  nextEvalAt: Millis | null;
  /** Missions are listed in this order. */
  createdAt: Millis;
}

/** One card of a mission's board. */
export interface MissionTask {
  id: string;
  missionId: string;
  title: string;
  description: string;
  status: TaskStatus;
  /** A bot of the mission's kesta, or null when unassigned. */
  assigneeId: string | null;
  autonomy: TaskAutonomy;
  /** Order within the board, ascending. */
  position: number;
  /** The task's own conversation, made on first use. */
  threadId: string | null;
  /** The latest result (Markdown). */
  result: string | null;
  /** "user" for the person, else the id of the bot that created it. */
  createdBy: string;
  createdAt: Millis;
  updatedAt: Millis;
  startedAt: Millis | null;
  completedAt: Millis | null;
}

export type ComputerStatus = "unavailable" | "stopped" | "starting" | "ready" | "error";

/** The state of one bot's computer. */
export interface ComputerState {
  kind: Exclude<ComputerKind, "off">;
  status: ComputerStatus;
  /** The person has taken control and the bot's actions are paused. */
  heldByUser: boolean;
  /** An explanation. */
  detail?: string;
}

/**
 * The snapshot answered by GET /api/bootstrap, loaded when the live stream
 * starts and after every connection the server does not resume. `bots` and
 * `threads` are always present; readers treat a missing list as empty and a
 * missing `settings` as `DEFAULT_SETTINGS`.
 */
export interface Bootstrap {
  /** Identity of the server instance; kept by the client, not otherwise used. */
  serverId: string;
  /** The server's version; not read by the client. */
  version: string;
  /** Every bot, Commander bots included. */
  bots: Bot[];
  /** Every channel, mission channels included. */
  channels?: Channel[];
  routines?: Routine[];
  missions?: Mission[];
  /** The tasks of every mission's board. */
  tasks?: MissionTask[];
  /** Every thread, archived ones included. */
  threads: Thread[];
  /** The bot turns in progress at snapshot time, with the text streamed so far. */
  live?: LiveTurn[];
  /** In the server's registry order. */
  engines?: EngineStatusWire[];
  settings?: AppSettings;
  /** One entry per managed key name. */
  secrets?: SecretStatus[];
  /**
   * Stream position of the snapshot: the event id (the SSE `id` on
   * /api/events) of the last frame broadcast to every connection whose effect
   * the snapshot already includes; null when the server had sent no such
   * frame yet. A client that held frames while the snapshot loaded skips
   * those up to and including this id, and, when that frame has not reached
   * it yet, every frame until it does. This matters for "runtime" deltas,
   * which append text and so are not idempotent. Absent when the server does
   * not report it; every held frame is then replayed.
   */
  lastEventId?: string | null;
}
