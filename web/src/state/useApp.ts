// The snapshot store: every synchronised record by id, the cached message
// pages of the threads a view has loaded, the person's pending sends and the
// connection state. Every change copies only what changed: a record that did
// not change keeps its identity, and views and observers rely on that.
import { create } from "zustand";
import {
  DEFAULT_SETTINGS,
  RECORD_KINDS,
  type AppSettings,
  type Bootstrap,
  type Bot,
  type Channel,
  type ComputerState,
  type EngineStatusWire,
  type LiveTurn,
  type Message,
  type Mission,
  type MissionTask,
  type RecordKind,
  type RecordKindRow,
  type RecordList,
  type Routine,
  type SecretStatus,
  type ServerFrame,
  type Thread,
} from "@tolvane/wire";
import { emptyMap, hasId, hasKey, isObj, isText, withEntry, withoutEntry, type Obj } from "../lib/guards";
import { isMessage } from "../lib/frames";
import { useStream } from "./useStream";

export type Connection = "connecting" | "live" | "offline";

export interface ThreadMessages {
  /** Loaded messages, oldest first. */
  list: Message[];
  /** Cursor for the next older page; null once the whole thread is loaded. */
  nextBefore: number | null;
}

export interface PendingSend {
  sendId: string;
  text: string;
  at: number;
  failed?: boolean;
}

export interface ScreenPicture {
  data: string;
  mime: string;
  at: number;
}

export interface PageInput {
  messages: Message[];
  nextBefore: number | null;
}

export interface AppData {
  connection: Connection;
  serverId: string | null;
  hydrated: boolean;
  bots: Record<string, Bot>;
  channels: Record<string, Channel>;
  routines: Record<string, Routine>;
  runsVersion: number;
  missions: Record<string, Mission>;
  tasks: Record<string, MissionTask>;
  missionRunsVersion: number;
  threads: Record<string, Thread>;
  screens: Record<string, ScreenPicture>;
  computers: Record<string, ComputerState>;
  messages: Record<string, ThreadMessages>;
  pending: Record<string, PendingSend[]>;
  engines: EngineStatusWire[];
  settings: AppSettings;
  secrets: SecretStatus[];
}

export interface AppState extends AppData {
  setConnection(connection: Connection): void;
  hydrate(snapshot: Bootstrap): void;
  applyFrame(frame: ServerFrame): void;
  setPage(threadId: string, page: PageInput, older: boolean): void;
  addPending(threadId: string, send: PendingSend): void;
  /**
   * A send's answer. A failure marks the pending bubble; a success with the
   * stored message puts it in the store in place of the bubble; without it
   * the bubble stays until the message arrives (its frame, or a page load).
   */
  resolvePending(threadId: string, sendId: string, failed?: boolean, stored?: unknown): void;
}

/** The record maps (and every other map of the store) have no prototype: any id is an ordinary key. */
export function initialAppData(): AppData {
  return {
    connection: "connecting",
    serverId: null,
    hydrated: false,
    bots: emptyMap(),
    channels: emptyMap(),
    routines: emptyMap(),
    runsVersion: 0,
    missions: emptyMap(),
    tasks: emptyMap(),
    missionRunsVersion: 0,
    threads: emptyMap(),
    screens: emptyMap(),
    computers: emptyMap(),
    messages: emptyMap(),
    pending: emptyMap(),
    engines: [],
    settings: DEFAULT_SETTINGS,
    secrets: [],
  };
}

export function isUnread(thread: Thread): boolean {
  return thread.updatedAt > thread.lastReadAt;
}

// ---------------------------------------------------------------- helpers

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
const keep = <T>(old: T, next: T): T => (sameJson(old, next) ? old : next);

/** A map by id from a list (the later of two records with one id wins), reusing unchanged records. */
function byId<T extends { id: string }>(list: unknown, previous: Record<string, T>): Record<string, T> {
  const map = emptyMap<T>();
  if (!Array.isArray(list)) return map;
  for (const item of list) {
    if (!hasId(item)) continue;
    const old = hasKey(previous, item.id) ? previous[item.id] : undefined;
    map[item.id] = old !== undefined && sameJson(old, item) ? old : (item as unknown as T);
  }
  return map;
}

/** The map with one record put in; the same map when the record is unchanged. */
function upsert<T extends { id: string }>(map: Record<string, T>, record: T): Record<string, T> {
  if (hasKey(map, record.id) && sameJson(map[record.id], record)) return map;
  return withEntry(map, record.id, record);
}

const validMessage = (v: unknown): v is Message => isMessage(v);

/** A message put into a list: replaced in place (searched from the newest end) or appended. */
function upsertMessage(list: Message[], message: Message): Message[] {
  for (let i = list.length - 1; i >= 0; i--) {
    if (list[i].id === message.id) {
      if (sameJson(list[i], message)) return list;
      const next = list.slice();
      next[i] = message;
      return next;
    }
  }
  return [...list, message];
}

// The latest copy of each message that arrived as a frame, per thread. A
// view's page request may have been answered by the server before some of
// these were stored or changed (while the thread had no cached page, the
// frames had nowhere to go): setPage merges them into a newest page, so no
// message is lost and none goes back to an older copy. Bounded; emptied on
// every snapshot, which starts the pages over.
const RECENT_PER_THREAD = 200;
const RECENT_THREADS = 100;
let recent = new Map<string, Message[]>();

function rememberRecent(message: Message): void {
  const list = recent.get(message.threadId) ?? [];
  recent.delete(message.threadId); // re-insert: the map's order is the recency order
  let next = upsertMessage(list, message);
  if (next.length > RECENT_PER_THREAD) next = next.slice(next.length - RECENT_PER_THREAD);
  recent.set(message.threadId, next);
  while (recent.size > RECENT_THREADS) recent.delete(recent.keys().next().value as string);
}

/** A newest page merged with the messages that arrived for the thread as frames. */
function mergeRecent(page: PageInput, arrived: Message[]): Message[] {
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

function validPage(page: unknown): page is PageInput {
  return isObj(page) && Array.isArray(page.messages) && (page.nextBefore === null || typeof page.nextBefore === "number");
}

// ---------------------------------------------------------------- frames

type RecordMaps = Pick<AppData, RecordList>;
type AnyRecordMap = Record<string, { id: string }>;

const RECORD_BY_KIND = new Map<string, RecordKindRow>(RECORD_KINDS.map((row) => [row.kind, row]));
const RECORD_BY_DELETED = new Map<string, RecordKindRow>(RECORD_KINDS.map((row) => [row.deleted, row]));

/** What else goes with a removed record, beyond its own entry. */
const REMOVED_WITH: Partial<Record<RecordKind, (s: AppData, id: string) => Partial<AppData>>> = {
  // A mission's tasks go with it.
  mission: (s, id) => {
    let tasks = s.tasks;
    for (const t of Object.values(s.tasks)) {
      if (t.missionId === id) tasks = withoutEntry(tasks, t.id);
    }
    return { tasks };
  },
  // A thread's cached page goes with it.
  thread: (s, id) => {
    recent.delete(id);
    return { messages: withoutEntry(s.messages, id) };
  },
};

/** The message frame's change: the cached page's copy and the pending send it confirms. */
function messageChange(s: AppData, message: Message): Partial<AppData> {
  const change: Partial<AppData> = {};
  const threadId = message.threadId;
  const cached = hasKey(s.messages, threadId) ? s.messages[threadId] : undefined;
  if (cached) {
    const list = upsertMessage(cached.list, message);
    if (list !== cached.list) change.messages = withEntry(s.messages, threadId, { ...cached, list });
  }
  rememberRecent(message);
  const sendId = message.sendId;
  const waiting = hasKey(s.pending, threadId) ? s.pending[threadId] : undefined;
  if (isText(sendId) && sendId !== "" && waiting?.some((p) => p.sendId === sendId)) {
    const left = waiting.filter((p) => p.sendId !== sendId);
    change.pending = left.length ? withEntry(s.pending, threadId, left) : withoutEntry(s.pending, threadId);
  }
  return change;
}

/**
 * The snapshot-store part of a decoded frame: a partial state, or null when
 * nothing changes. Streamed text is not the snapshot store's: the live
 * channel hands "runtime" and "turn" frames to the streaming store.
 */
function frameChange(s: AppData, frame: ServerFrame): Partial<AppData> | null {
  const f = frame as unknown as Obj;
  const stored = RECORD_BY_KIND.get(frame.kind);
  if (stored) {
    const map = s[stored.list] as AnyRecordMap;
    return { [stored.list]: upsert(map, f[stored.kind] as { id: string }) } as Partial<RecordMaps>;
  }
  const removed = RECORD_BY_DELETED.get(frame.kind);
  if (removed) {
    const id = f[removed.idField] as string;
    const own = { [removed.list]: withoutEntry(s[removed.list] as AnyRecordMap, id) } as Partial<RecordMaps>;
    return { ...own, ...REMOVED_WITH[removed.kind]?.(s, id) };
  }
  switch (frame.kind) {
    case "engines":
      return { engines: keep(s.engines, frame.engines) };
    case "settings":
      return { settings: keep(s.settings, frame.settings), secrets: keep(s.secrets, frame.secrets) };
    case "routine.run":
      return { runsVersion: s.runsVersion + 1 };
    case "mission.run":
      return { missionRunsVersion: s.missionRunsVersion + 1 };
    case "screen":
      return { screens: withEntry(s.screens, frame.botId, { data: frame.data, mime: frame.mime, at: frame.at }) };
    case "computer":
      if (hasKey(s.computers, frame.botId) && sameJson(s.computers[frame.botId], frame.state)) return null;
      return { computers: withEntry(s.computers, frame.botId, frame.state) };
    case "message":
    case "message.patch":
      return messageChange(s, frame.message);
    default:
      return null;
  }
}

/** Drops the keys whose value did not change, so an idle frame notifies nobody. */
function changedOnly(s: AppData, change: Partial<AppData> | null): Partial<AppData> | null {
  if (!change) return null;
  const out: Partial<AppData> = {};
  let any = false;
  for (const k of Object.keys(change) as (keyof AppData)[]) {
    if (change[k] !== s[k]) {
      (out as Obj)[k] = change[k];
      any = true;
    }
  }
  return any ? out : null;
}

// ---------------------------------------------------------------- the store

export const useApp = create<AppState>()((set, get) => ({
  ...initialAppData(),

  setConnection: (connection) => {
    if (get().connection !== connection) set({ connection });
  },

  hydrate: (snapshot) => {
    const b = snapshot as unknown as Obj;
    const live = Array.isArray(b.live)
      ? (b.live as unknown[]).filter((t): t is LiveTurn => isObj(t) && isText(t.threadId) && isText(t.botId))
      : [];
    useStream.getState().reset(live);
    recent = new Map();
    set((s) => {
      const records = {} as RecordMaps;
      for (const row of RECORD_KINDS) {
        (records as Record<RecordList, AnyRecordMap>)[row.list] = byId(b[row.list], s[row.list] as AnyRecordMap);
      }
      return {
        engines: keep(s.engines, Array.isArray(b.engines) ? (b.engines as EngineStatusWire[]) : []),
        settings: keep(s.settings, isObj(b.settings) ? (b.settings as unknown as AppSettings) : DEFAULT_SETTINGS),
        secrets: keep(s.secrets, Array.isArray(b.secrets) ? (b.secrets as SecretStatus[]) : []),
        serverId: isText(b.serverId) ? b.serverId : null,
        hydrated: true,
        ...records,
        messages: emptyMap(),
      };
    });
  },

  applyFrame: (frame) => {
    const change = changedOnly(get(), frameChange(get(), frame));
    if (change) set(change);
  },

  setPage: (threadId, page, older) => {
    if (!validPage(page)) return;
    const messages = page.messages.filter(validMessage);
    const cached = hasKey(get().messages, threadId) ? get().messages[threadId] : undefined;
    let next: ThreadMessages;
    if (older && cached) {
      const known = new Set(cached.list.map((m) => m.id));
      const front = messages.filter((m) => !known.has(m.id));
      next = { list: front.length ? [...front, ...cached.list] : cached.list, nextBefore: page.nextBefore };
    } else {
      const arrived = recent.get(threadId);
      const base = { messages, nextBefore: page.nextBefore };
      next = { list: arrived ? mergeRecent(base, arrived) : messages, nextBefore: page.nextBefore };
    }
    set((s) => {
      // The bubbles whose stored messages this page holds are done.
      const waiting = hasKey(s.pending, threadId) ? s.pending[threadId] : undefined;
      if (!waiting) return { messages: withEntry(s.messages, threadId, next) };
      const stored = new Set(next.list.map((m) => m.sendId).filter((id) => typeof id === "string"));
      const left = waiting.filter((p) => !stored.has(p.sendId));
      if (left.length === waiting.length) return { messages: withEntry(s.messages, threadId, next) };
      return {
        messages: withEntry(s.messages, threadId, next),
        pending: left.length ? withEntry(s.pending, threadId, left) : withoutEntry(s.pending, threadId),
      };
    });
  },

  addPending: (threadId, send) =>
    set((s) => ({
      pending: withEntry(s.pending, threadId, [...(hasKey(s.pending, threadId) ? s.pending[threadId] : []), send]),
    })),

  resolvePending: (threadId, sendId, failed, stored) => {
    const all = get().pending;
    const list = hasKey(all, threadId) ? all[threadId] : undefined;
    if (!list?.some((p) => p.sendId === sendId)) return;
    if (failed) {
      set({ pending: withEntry(all, threadId, list.map((p) => (p.sendId === sendId ? { ...p, failed: true } : p))) });
      return;
    }
    // Never a gap: the bubble goes only when the stored message is there to take its place.
    if (validMessage(stored) && stored.threadId === threadId && stored.sendId === sendId) {
      const change = changedOnly(get(), messageChange(get(), stored));
      if (change) set(change);
    }
  },
}));

/** Puts the store and its private buffers back to their first state (tests, sign-out). */
export function resetApp(): void {
  recent = new Map();
  useApp.setState(initialAppData());
  useStream.getState().reset([]);
}
