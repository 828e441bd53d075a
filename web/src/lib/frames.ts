// Decodes the live channel's frames at the edge: each kind has one small check
// of its own fields, and the records a frame carries go through the same
// decoders as the snapshot's, so the stores take typed frames as they are.
import {
  RECORD_KINDS,
  type Notification,
  type RecordDeletedKind,
  type RecordKind,
  type ServerFrame,
  type ServerFrameKind,
} from "@tolvane/wire";
import { BAD, type Decoder } from "./decode";
import { hasId, isId, isObj, isText, type Obj } from "./guards";
import {
  decodeBot,
  decodeChannel,
  decodeComputer,
  decodeEngine,
  decodeLiveTurn,
  decodeMessage,
  decodeMission,
  decodeRoutine,
  decodeSecret,
  decodeSettings,
  decodeTask,
  decodeThread,
} from "./records";

/** Whether the frame is usable; a check may replace the frame's fields with their decoded values. */
type Check = (frame: Obj) => boolean;

/** Decodes the frame's field in place; false when it does not decode. */
function field<T>(frame: Obj, key: string, d: Decoder<T>): boolean {
  const got = d(frame[key]);
  if (got === BAD) return false;
  frame[key] = got;
  return true;
}

/** Decodes a list field in place, dropping the items that do not decode. */
function listField<T>(frame: Obj, key: string, d: Decoder<T>): boolean {
  const v = frame[key];
  if (!Array.isArray(v)) return false;
  frame[key] = v.map(d).filter((x): x is T => x !== BAD);
  return true;
}

const RECORD_DECODERS: Record<RecordKind, Decoder<unknown>> = {
  bot: decodeBot,
  channel: decodeChannel,
  routine: decodeRoutine,
  mission: decodeMission,
  task: decodeTask,
  thread: decodeThread,
};

export function isNotification(v: unknown): v is Notification {
  return isObj(v) && isText(v.id) && isText(v.title) && isText(v.body) && (v.threadId === undefined || isText(v.threadId));
}

/** A message the stores can place: it has an id and a thread. */
export const isMessage = (v: unknown): boolean => hasId(v) && isId(v.threadId);

function isRuntimeEvent(v: unknown): boolean {
  if (!isObj(v) || !isText(v.type)) return false;
  if (v.type !== "content.delta") return true; // other events are read by nobody
  return isText(v.threadId) && (v.botId === undefined || isText(v.botId)) && isText(v.delta) &&
    (v.streamKind === "assistant_text" || v.streamKind === "reasoning_text");
}


const recordChecks = {} as Record<RecordKind | RecordDeletedKind, Check>;
for (const row of RECORD_KINDS) {
  recordChecks[row.kind] = (f) => field(f, row.kind, RECORD_DECODERS[row.kind]);
  recordChecks[row.deleted] = (f) => isId(f[row.idField]);
}

const CHECKS: Record<ServerFrameKind, Check> = {
  ...recordChecks,
  hello: (f) => f.resumed === undefined || typeof f.resumed === "boolean",
  notify: (f) => isNotification(f.notification),
  runtime: (f) => isRuntimeEvent(f.event),
  turn: (f) => isText(f.threadId) && isText(f.botId) && (f.live === null || field(f, "live", decodeLiveTurn)),
  engines: (f) => listField(f, "engines", decodeEngine),
  settings: (f) => field(f, "settings", decodeSettings) && listField(f, "secrets", decodeSecret),
  "routine.run": () => true,
  "mission.run": () => true,
  screen: (f) => isText(f.botId) && isText(f.data) && isText(f.mime) && typeof f.at === "number",
  computer: (f) => isText(f.botId) && field(f, "state", decodeComputer),
  message: (f) => field(f, "message", decodeMessage),
  "message.patch": (f) => field(f, "message", decodeMessage),
};

export type Decoded = { frame: ServerFrame } | { dropped: string };

/** The frame in an event's data, or why it was dropped. */
export function decodeFrame(data: unknown): Decoded {
  let v: unknown;
  try {
    v = typeof data === "string" ? JSON.parse(data) : undefined;
  } catch {
    return { dropped: "not JSON" };
  }
  if (!isObj(v) || !isText(v.kind)) return { dropped: "not a frame" };
  if (!Object.hasOwn(CHECKS, v.kind)) return { dropped: `unknown kind "${v.kind}"` };
  if (!CHECKS[v.kind as ServerFrameKind](v)) return { dropped: `malformed "${v.kind}"` };
  return { frame: v as unknown as ServerFrame };
}
