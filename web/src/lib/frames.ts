// Decodes the live channel's frames at the edge: each kind has one small check
// of the fields the client reads, so the stores take typed frames as they are.
import {
  RECORD_KINDS,
  type Notification,
  type RecordDeletedKind,
  type RecordKind,
  type ServerFrame,
  type ServerFrameKind,
} from "@tolvane/wire";
import { hasId, isId, isObj, isText, type Obj } from "./guards";

type Check = (frame: Obj) => boolean;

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

const isLiveTurn = (v: unknown): boolean => isObj(v) && isText(v.threadId) && isText(v.botId);

const recordChecks = {} as Record<RecordKind | RecordDeletedKind, Check>;
for (const row of RECORD_KINDS) {
  recordChecks[row.kind] = (f) => hasId(f[row.kind]);
  recordChecks[row.deleted] = (f) => isId(f[row.idField]);
}

const CHECKS: Record<ServerFrameKind, Check> = {
  ...recordChecks,
  task: (f) => hasId(f.task) && isId(f.task.missionId),
  hello: (f) => f.resumed === undefined || typeof f.resumed === "boolean",
  notify: (f) => isNotification(f.notification),
  runtime: (f) => isRuntimeEvent(f.event),
  turn: (f) => isText(f.threadId) && isText(f.botId) && (f.live === null || isLiveTurn(f.live)),
  engines: (f) => Array.isArray(f.engines),
  settings: (f) => isObj(f.settings) && Array.isArray(f.secrets),
  "routine.run": () => true,
  "mission.run": () => true,
  screen: (f) => isText(f.botId) && isText(f.data) && isText(f.mime) && typeof f.at === "number",
  computer: (f) => isText(f.botId) && isObj(f.state),
  message: (f) => isMessage(f.message),
  "message.patch": (f) => isMessage(f.message),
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
