// Live frames of GET /api/events. Each event's data is one JSON `ServerFrame`.
// Every frame that carries a record carries the whole record, so applying the
// same frame twice leaves the same state ("runtime" deltas excepted).

import type {
  AppSettings,
  Bootstrap,
  Bot,
  Channel,
  ComputerState,
  EngineStatusWire,
  LiveTurn,
  Message,
  Millis,
  Mission,
  MissionTask,
  Notification,
  Routine,
  SecretStatus,
  Thread,
} from "./records.js";

/** Which text of a live turn a delta extends. */
export type StreamKind = "assistant_text" | "reasoning_text";

/** A piece of streamed text for the turn (`threadId`, `botId`). */
export interface ContentDeltaEvent {
  type: "content.delta";
  threadId: string;
  /** An event without it is not applied. */
  botId?: string;
  streamKind: StreamKind;
  /** The text to append to that turn. */
  delta: string;
}

/** A raw runtime event of any other type; readers ignore it. */
export interface OtherRuntimeEvent {
  type: string;
  [field: string]: unknown;
}

/**
 * A raw event of a running turn. Only "content.delta" is read; after testing
 * `type === "content.delta"` treat the event as a `ContentDeltaEvent`.
 */
export type RuntimeEvent = ContentDeltaEvent | OtherRuntimeEvent;

/** The first frame of every connection. */
export interface HelloFrame {
  kind: "hello";
  /** True when the server resumed after the client's last event id, so no frame was missed. */
  resumed: boolean;
}

/** Show a system notification. Never held, stored or replayed. */
export interface NotifyFrame {
  kind: "notify";
  notification: Notification;
}

export interface RuntimeFrame {
  kind: "runtime";
  event: RuntimeEvent;
}

/** A bot's turn in a thread began or changed (`live` with the text so far) or ended (null). */
export interface TurnFrame {
  kind: "turn";
  threadId: string;
  botId: string;
  live: LiveTurn | null;
}

/** The whole engine list. */
export interface EnginesFrame {
  kind: "engines";
  engines: EngineStatusWire[];
}

/** Settings or key status changed. */
export interface SettingsFrame {
  kind: "settings";
  settings: AppSettings;
  secrets: SecretStatus[];
}

export interface BotFrame {
  kind: "bot";
  bot: Bot;
}

export interface BotDeletedFrame {
  kind: "bot.deleted";
  botId: string;
}

export interface ChannelFrame {
  kind: "channel";
  channel: Channel;
}

export interface ChannelDeletedFrame {
  kind: "channel.deleted";
  channelId: string;
}

export interface RoutineFrame {
  kind: "routine";
  routine: Routine;
}

export interface RoutineDeletedFrame {
  kind: "routine.deleted";
  routineId: string;
}

/** A run of some routine began or changed. Readers only count these; further fields are free. */
export interface RoutineRunFrame {
  kind: "routine.run";
  [field: string]: unknown;
}

export interface MissionFrame {
  kind: "mission";
  mission: Mission;
}

/** A mission was deleted, and its tasks with it. */
export interface MissionDeletedFrame {
  kind: "mission.deleted";
  missionId: string;
}

export interface TaskFrame {
  kind: "task";
  task: MissionTask;
}

export interface TaskDeletedFrame {
  kind: "task.deleted";
  taskId: string;
}

/** An evaluation cycle of some mission began or changed. Readers only count these; further fields are free. */
export interface MissionRunFrame {
  kind: "mission.run";
  [field: string]: unknown;
}

/** A new picture of a bot computer's screen. */
export interface ScreenFrame {
  kind: "screen";
  botId: string;
  /** Base64 text of the image. */
  data: string;
  /** The image's media type. */
  mime: string;
  at: Millis;
}

export interface ComputerFrame {
  kind: "computer";
  botId: string;
  state: ComputerState;
}

/** A thread was created or changed (read marks, titles and archiving included). */
export interface ThreadFrame {
  kind: "thread";
  thread: Thread;
}

/** A thread was deleted, and its messages with it. */
export interface ThreadDeletedFrame {
  kind: "thread.deleted";
  threadId: string;
}

/** A message was stored. */
export interface MessageFrame {
  kind: "message";
  message: Message;
}

/** A stored message changed (a card's status, a tool's outcome); carries the whole record. */
export interface MessagePatchFrame {
  kind: "message.patch";
  message: Message;
}

/** One live event, tagged by `kind`. Readers ignore kinds they do not know. */
export type ServerFrame =
  | HelloFrame
  | NotifyFrame
  | RuntimeFrame
  | TurnFrame
  | EnginesFrame
  | SettingsFrame
  | BotFrame
  | BotDeletedFrame
  | ChannelFrame
  | ChannelDeletedFrame
  | RoutineFrame
  | RoutineDeletedFrame
  | RoutineRunFrame
  | MissionFrame
  | MissionDeletedFrame
  | TaskFrame
  | TaskDeletedFrame
  | MissionRunFrame
  | ScreenFrame
  | ComputerFrame
  | ThreadFrame
  | ThreadDeletedFrame
  | MessageFrame
  | MessagePatchFrame;

/** Every frame kind, in the order of the frame table. */
export const SERVER_FRAME_KINDS = [
  "hello",
  "notify",
  "runtime",
  "turn",
  "engines",
  "settings",
  "bot",
  "bot.deleted",
  "channel",
  "channel.deleted",
  "routine",
  "routine.deleted",
  "routine.run",
  "mission",
  "mission.deleted",
  "task",
  "task.deleted",
  "mission.run",
  "screen",
  "computer",
  "thread",
  "thread.deleted",
  "message",
  "message.patch",
] as const satisfies readonly ServerFrame["kind"][];

export type ServerFrameKind = (typeof SERVER_FRAME_KINDS)[number];

/** The frame record of one kind. */
export type FrameOf<K extends ServerFrameKind> = Extract<ServerFrame, { kind: K }>;

// Compiles only while the list above names every kind of the union.
const listsEveryKind: Exclude<ServerFrame["kind"], ServerFrameKind> extends never ? true : never = true;
void listsEveryKind;

/**
 * The synchronised records, one row per kind: the frame that carries a whole
 * record (in its field named like the kind), the snapshot list of such
 * records, and the frame that removes one by the id in `idField`.
 */
export const RECORD_KINDS = [
  { kind: "bot", list: "bots", deleted: "bot.deleted", idField: "botId" },
  { kind: "channel", list: "channels", deleted: "channel.deleted", idField: "channelId" },
  { kind: "routine", list: "routines", deleted: "routine.deleted", idField: "routineId" },
  { kind: "mission", list: "missions", deleted: "mission.deleted", idField: "missionId" },
  { kind: "task", list: "tasks", deleted: "task.deleted", idField: "taskId" },
  { kind: "thread", list: "threads", deleted: "thread.deleted", idField: "threadId" },
] as const satisfies readonly {
  kind: ServerFrameKind;
  list: keyof Bootstrap;
  deleted: ServerFrameKind;
  idField: string;
}[];

export type RecordKindRow = (typeof RECORD_KINDS)[number];
export type RecordKind = RecordKindRow["kind"];
export type RecordDeletedKind = RecordKindRow["deleted"];
/** The snapshot list (and the client's map) of the records of one kind. */
export type RecordList = RecordKindRow["list"];
