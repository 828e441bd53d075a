// What a live frame, a loaded page or a pending send changes in the snapshot
// store, as functions of their arguments alone: they read a store state and
// return the change, and the store applies it. Nothing here keeps state of
// its own (only a cache of where each message of a list is, by id), so
// every rule can be checked on a plain object.
import {
  RECORD_KINDS,
  type Message,
  type RecordKind,
  type RecordKindRow,
  type RecordList,
  type ServerFrame,
  type Thread,
} from "@tolvane/wire";
import { hasKey, isObj, isText, withEntry, withoutEntry, type Obj } from "../lib/guards";
import type { AppData, PageInput, PendingSend, ThreadMessages } from "./data";

/** Structural equality of JSON values, so that an unchanged record keeps its old object. */
export function sameJson(a: unknown, b: unknown): boolean {
  if (a === b) return true;
  if (typeof a !== "object" || typeof b !== "object" || a === null || b === null) return false;
  if (Array.isArray(a) !== Array.isArray(b)) return false;
  if (Array.isArray(a)) {
    const bb = b as unknown[];
    return a.length === bb.length && a.every((v, i) => sameJson(v, bb[i]));
  }
  const ka = Object.keys(a as Obj);
  const kb = Object.keys(b as Obj);
  if (ka.length !== kb.length) return false;
  return ka.every((k) => Object.prototype.hasOwnProperty.call(b, k) && sameJson((a as Obj)[k], (b as Obj)[k]));
}

/** The old value when the new one is equal to it. */
export const keep = <T>(old: T, next: T): T => (sameJson(old, next) ? old : next);

export function isUnread(thread: Thread): boolean {
  return thread.updatedAt > thread.lastReadAt;
}

// ---------------------------------------------------------------- changes

/** A record put into its map (inserted, or replacing the one with its id), or removed when `record` is undefined. */
export interface RecordEdit {
  list: RecordList;
  id: string;
  record: { id: string } | undefined;
}

/** The fields of the store that a change replaces whole. */
export type Fields = Omit<AppData, RecordList>;

export interface Change {
  /** Record edits, applied in order; each one changes its map's record for that id. */
  edits: RecordEdit[];
  /** Fields replaced by new values; only those that differ from the state's. */
  fields: Partial<Fields>;
}

/** The state a frame is reconciled against. */
export type StoreView = Readonly<AppData>;

// ---------------------------------------------------------------- messages

/**
 * Where each message of a list is, by id (the last one when an id comes
 * twice), found once per list and handed on to the list that replaces it,
 * so that a message put into a long thread costs no walk over it. A cache
 * of the lists' own contents, never mutated while the list it is kept for
 * could still use it.
 */
const positions = new WeakMap<readonly Message[], Map<string, number>>();

function positionsOf(list: readonly Message[]): Map<string, number> {
  let at = positions.get(list);
  if (!at) {
    at = new Map();
    for (let i = 0; i < list.length; i++) at.set(list[i].id, i);
    positions.set(list, at);
  }
  return at;
}

/**
 * Lists made one from the other by `upsertMessage`, each from the newest of
 * them (the line's tip), share a line: a message only ever replaces one of
 * the same id or goes at the end, so a later list of a line holds every
 * earlier one's ids at the same places. A list made from one that is not
 * its line's tip starts a line of its own. The line holds only its tip.
 */
interface Line {
  tip: readonly Message[];
}
const lines = new WeakMap<readonly Message[], Line>();

/** Whether `next` holds each message id of `prev` at the same place, known without a walk (false: not known). */
export function keepsPlaces(prev: readonly Message[], next: readonly Message[]): boolean {
  const line = lines.get(next);
  return line !== undefined && line === lines.get(prev) && prev.length <= next.length;
}

/** A message put into a list: replaced in place (the last of its id) or appended; the same list when unchanged. */
export function upsertMessage(list: Message[], message: Message): Message[] {
  const at = positionsOf(list);
  const i = at.get(message.id);
  if (i !== undefined && sameJson(list[i], message)) return list;
  let next: Message[];
  if (i !== undefined) {
    next = list.slice();
    next[i] = message;
  } else {
    // one copy of the list at its new length (a copy then a push copies it twice)
    at.set(message.id, list.length);
    next = list.concat([message]);
  }
  // The ids keep their places: the positions go to the new list, and the
  // old one finds its own again if it is ever asked.
  positions.delete(list);
  positions.set(next, at);
  let line = lines.get(list);
  if (!line) lines.set(list, (line = { tip: list }));
  if (line.tip === list) line.tip = next;
  else line = { tip: next };
  lines.set(next, line);
  return next;
}

/**
 * The latest copy of each message that arrived as a frame, per thread, the
 * least recently touched thread first. A page request may have been answered
 * before some of these were stored or changed: a newest page is merged with
 * them, so no message is lost and none goes back to an older copy.
 */
export type RecentMessages = ReadonlyMap<string, Message[]>;

export const RECENT_PER_THREAD = 200;
export const RECENT_THREADS = 100;

/** The buffer with the message remembered, bounded per thread and in threads. */
export function rememberRecent(recent: RecentMessages, message: Message): RecentMessages {
  const next = new Map(recent);
  const list = next.get(message.threadId) ?? [];
  next.delete(message.threadId); // re-insert: the map's order is the recency order
  // (a short list, searched from its end: no index of its ids is kept, as one
  // would have to be built again each time the list is cut to its bound)
  const i = list.findLastIndex((m) => m.id === message.id);
  let kept: Message[];
  if (i >= 0) {
    kept = list.slice();
    kept[i] = message;
  } else {
    kept = list.length < RECENT_PER_THREAD ? list.concat([message]) : [...list.slice(list.length - RECENT_PER_THREAD + 1), message];
  }
  next.set(message.threadId, kept);
  while (next.size > RECENT_THREADS) next.delete(next.keys().next().value as string);
  return next;
}

/** The buffer without a thread's messages. */
export function forgetRecent(recent: RecentMessages, threadId: string): RecentMessages {
  if (!recent.has(threadId)) return recent;
  const next = new Map(recent);
  next.delete(threadId);
  return next;
}

/** A newest page merged with the messages that arrived for the thread as frames. */
export function mergeRecent(page: PageInput, arrived: readonly Message[]): Message[] {
  let list = page.messages;
  const first = list[0];
  for (const m of arrived) {
    const at = list.findIndex((x) => x.id === m.id);
    if (at >= 0) {
      // The frame is at least as new as the page's copy.
      if (!sameJson(list[at], m)) {
        list = list.slice();
        list[at] = m;
      }
      continue;
    }
    // Older than the page while older pages exist: it comes with those.
    if (page.nextBefore !== null && first !== undefined && m.at < first.at) continue;
    let i = list.length;
    while (i > 0 && list[i - 1].at > m.at) i--;
    list = [...list.slice(0, i), m, ...list.slice(i)];
  }
  return list;
}

/**
 * A thread's cached page after a loaded page: an older page puts the ids not
 * yet cached in front; any other page replaces the cache, merged with the
 * messages that arrived as frames.
 */
export function pageChange(
  cached: ThreadMessages | undefined,
  messages: Message[],
  nextBefore: number | null,
  older: boolean,
  arrived: readonly Message[] | undefined,
): ThreadMessages {
  if (older && cached) {
    const known = new Set(cached.list.map((m) => m.id));
    const front = messages.filter((m) => !known.has(m.id));
    const list = front.length ? [...front, ...cached.list] : cached.list;
    positionsOf(list);
    return { list, nextBefore };
  }
  const list = arrived ? mergeRecent({ messages, nextBefore }, arrived) : messages;
  positionsOf(list); // found with the page, not on the first message after it
  return { list, nextBefore };
}

// ---------------------------------------------------------------- pending sends

/** The pending map with the send appended to its thread's list. */
export function withPending(
  pending: Record<string, PendingSend[]>,
  threadId: string,
  send: PendingSend,
): Record<string, PendingSend[]> {
  return withEntry(pending, threadId, [...(hasKey(pending, threadId) ? pending[threadId] : []), send]);
}

/**
 * The pending map once a send is resolved: its entries removed, or marked
 * failed and kept; the same map when the thread holds no such send.
 */
export function resolvedPending(
  pending: Record<string, PendingSend[]>,
  threadId: string,
  sendId: string,
  failed = false,
): Record<string, PendingSend[]> {
  const list = hasKey(pending, threadId) ? pending[threadId] : undefined;
  if (!list?.some((p) => p.sendId === sendId)) return pending;
  if (failed) return withEntry(pending, threadId, list.map((p) => (p.sendId === sendId ? { ...p, failed: true } : p)));
  const left = list.filter((p) => p.sendId !== sendId);
  return left.length ? withEntry(pending, threadId, left) : withoutEntry(pending, threadId);
}

/** The pending map without the thread's sends whose stored messages a page holds; the same map when none. */
export function pendingAfterPage(
  pending: Record<string, PendingSend[]>,
  threadId: string,
  list: readonly Message[],
): Record<string, PendingSend[]> {
  const waiting = hasKey(pending, threadId) ? pending[threadId] : undefined;
  if (!waiting) return pending;
  const stored = new Set(list.map((m) => m.sendId).filter((id) => typeof id === "string"));
  const left = waiting.filter((p) => !stored.has(p.sendId));
  if (left.length === waiting.length) return pending;
  return left.length ? withEntry(pending, threadId, left) : withoutEntry(pending, threadId);
}

// ---------------------------------------------------------------- frames

const RECORD_BY_KIND = new Map<string, RecordKindRow>(RECORD_KINDS.map((row) => [row.kind, row]));
const RECORD_BY_DELETED = new Map<string, RecordKindRow>(RECORD_KINDS.map((row) => [row.deleted, row]));

type AnyRecordMap = Readonly<Record<string, { id: string }>>;

/** What else goes with a removed record, beyond its own entry. */
const REMOVED_WITH: Partial<Record<RecordKind, (s: StoreView, id: string, change: Change) => void>> = {
  // A mission's tasks go with it.
  mission: (s, id, change) => {
    for (const t of Object.values(s.tasks)) {
      if (t.missionId === id) change.edits.push({ list: "tasks", id: t.id, record: undefined });
    }
  },
  // A thread's cached page goes with it.
  thread: (s, id, change) => {
    if (hasKey(s.messages, id)) change.fields.messages = withoutEntry(s.messages, id);
  },
};

/** The message frame's fields: the cached page's copy and the pending send it confirms. */
function messageFields(s: StoreView, message: Message): Partial<Fields> {
  const fields: Partial<Fields> = {};
  const threadId = message.threadId;
  const cached = hasKey(s.messages, threadId) ? s.messages[threadId] : undefined;
  if (cached) {
    const list = upsertMessage(cached.list, message);
    if (list !== cached.list) fields.messages = withEntry(s.messages, threadId, { ...cached, list });
  }
  const sendId = message.sendId;
  if (isText(sendId) && sendId !== "") {
    const pending = resolvedPending(s.pending, threadId, sendId);
    if (pending !== s.pending) fields.pending = pending;
  }
  return fields;
}

/** Only the fields whose value differs from the state's. */
function changedFields(s: StoreView, fields: Partial<Fields>): Partial<Fields> {
  const out: Partial<Fields> = {};
  for (const k of Object.keys(fields) as (keyof Fields)[]) {
    if (fields[k] !== s[k]) (out as Obj)[k] = fields[k];
  }
  return out;
}

/**
 * The snapshot-store part of a decoded frame, or null when nothing changes.
 * Its cost is that of the records the frame names, whatever the number of
 * others. Streamed text is not the snapshot store's: the live channel hands
 * "runtime" and "turn" frames to the streaming store.
 */
export function frameChange(s: StoreView, frame: ServerFrame): Change | null {
  const f = frame as unknown as Obj;
  const change: Change = { edits: [], fields: {} };
  const stored = RECORD_BY_KIND.get(frame.kind);
  const removed = RECORD_BY_DELETED.get(frame.kind);
  if (stored) {
    const map = s[stored.list] as AnyRecordMap;
    const record = f[stored.kind] as { id: string };
    if (!(hasKey(map, record.id) && sameJson(map[record.id], record))) {
      change.edits.push({ list: stored.list, id: record.id, record });
    }
  } else if (removed) {
    const id = f[removed.idField] as string;
    if (hasKey(s[removed.list], id)) change.edits.push({ list: removed.list, id, record: undefined });
    REMOVED_WITH[removed.kind]?.(s, id, change);
  } else {
    switch (frame.kind) {
      case "engines":
        change.fields = { engines: keep(s.engines, frame.engines) };
        break;
      case "settings":
        change.fields = { settings: keep(s.settings, frame.settings), secrets: keep(s.secrets, frame.secrets) };
        break;
      case "routine.run":
        change.fields = { runsVersion: s.runsVersion + 1 };
        break;
      case "mission.run":
        change.fields = { missionRunsVersion: s.missionRunsVersion + 1 };
        break;
      case "screen":
        change.fields = {
          screens: withEntry(s.screens, frame.botId, { data: frame.data, mime: frame.mime, at: frame.at }),
        };
        break;
      case "computer":
        if (!(hasKey(s.computers, frame.botId) && sameJson(s.computers[frame.botId], frame.state))) {
          change.fields = { computers: withEntry(s.computers, frame.botId, frame.state) };
        }
        break;
      case "message":
      case "message.patch":
        change.fields = messageFields(s, frame.message);
        break;
      default:
        return null;
    }
  }
  change.fields = changedFields(s, change.fields);
  return change.edits.length || Object.keys(change.fields).length ? change : null;
}

/** A well-formed page answer. */
export function validPage(page: unknown): page is PageInput {
  return isObj(page) && Array.isArray(page.messages) && (page.nextBefore === null || typeof page.nextBefore === "number");
}
