// The snapshot store: every synchronised record by id, the cached message
// pages of the threads a view has loaded, the person's pending sends and the
// connection state. Every change copies only what changed: a record that did
// not change keeps its identity, and views and observers rely on that.
import { create } from "zustand";
import {
  DEFAULT_SETTINGS,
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
  type Routine,
  type SecretStatus,
  type ServerFrame,
  type Thread,
} from "@tolvane/wire";
import { commitStream, pushDelta, streamKey, useStream } from "./useStream";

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
  resolvePending(threadId: string, sendId: string, failed?: boolean): void;
}

export function initialAppData(): AppData {
  return {
    connection: "connecting",
    serverId: null,
    hydrated: false,
    bots: {},
    channels: {},
    routines: {},
    runsVersion: 0,
    missions: {},
    tasks: {},
    missionRunsVersion: 0,
    threads: {},
    screens: {},
    computers: {},
    messages: {},
    pending: {},
    engines: [],
    settings: DEFAULT_SETTINGS,
    secrets: [],
  };
}

export function isUnread(thread: Thread): boolean {
  return thread.updatedAt > thread.lastReadAt;
}

// ---------------------------------------------------------------- helpers

type Obj = Record<string, unknown>;

const isObj = (v: unknown): v is Obj => typeof v === "object" && v !== null && !Array.isArray(v);
const isText = (v: unknown): v is string => typeof v === "string";
const hasId = (v: unknown): v is Obj & { id: string } => isObj(v) && isText(v.id) && v.id !== "";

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
  const map: Record<string, T> = {};
  if (!Array.isArray(list)) return map;
  for (const item of list) {
    if (!hasId(item)) continue;
    const old = previous[item.id];
    map[item.id] = old !== undefined && sameJson(old, item) ? old : (item as unknown as T);
  }
  return map;
}

/** The map with one record put in; the same map when the record is unchanged. */
function upsert<T extends { id: string }>(map: Record<string, T>, record: T): Record<string, T> {
  const old = map[record.id];
  if (old !== undefined && sameJson(old, record)) return map;
  return { ...map, [record.id]: record };
}

function remove<T>(map: Record<string, T>, id: unknown): Record<string, T> {
  if (!isText(id) || !(id in map)) return map;
  const next = { ...map };
  delete next[id];
  return next;
}

function validMessage(v: unknown): v is Message {
  return hasId(v) && isText(v.threadId) && v.threadId !== "";
}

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

/** The snapshot-store part of a frame: a partial state, or null when nothing changes. */
function frameChange(s: AppData, frame: Obj): Partial<AppData> | null {
  switch (frame.kind) {
    case "engines":
      if (!Array.isArray(frame.engines)) return null;
      return { engines: sameJson(s.engines, frame.engines) ? s.engines : (frame.engines as EngineStatusWire[]) };
    case "settings":
      if (!isObj(frame.settings) || !Array.isArray(frame.secrets)) return null;
      return {
        settings: sameJson(s.settings, frame.settings) ? s.settings : (frame.settings as unknown as AppSettings),
        secrets: sameJson(s.secrets, frame.secrets) ? s.secrets : (frame.secrets as SecretStatus[]),
      };
    case "bot":
      return hasId(frame.bot) ? { bots: upsert(s.bots, frame.bot as unknown as Bot) } : null;
    case "channel":
      return hasId(frame.channel) ? { channels: upsert(s.channels, frame.channel as unknown as Channel) } : null;
    case "routine":
      return hasId(frame.routine) ? { routines: upsert(s.routines, frame.routine as unknown as Routine) } : null;
    case "mission":
      return hasId(frame.mission) ? { missions: upsert(s.missions, frame.mission as unknown as Mission) } : null;
    case "task":
      return hasId(frame.task) && isText(frame.task.missionId)
        ? { tasks: upsert(s.tasks, frame.task as unknown as MissionTask) }
        : null;
    case "thread":
      return hasId(frame.thread) ? { threads: upsert(s.threads, frame.thread as unknown as Thread) } : null;
    case "bot.deleted":
      return { bots: remove(s.bots, frame.botId) };
    case "channel.deleted":
      return { channels: remove(s.channels, frame.channelId) };
    case "routine.deleted":
      return { routines: remove(s.routines, frame.routineId) };
    case "task.deleted":
      return { tasks: remove(s.tasks, frame.taskId) };
    case "mission.deleted": {
      const id = frame.missionId;
      if (!isText(id)) return null;
      let tasks = s.tasks;
      for (const t of Object.values(s.tasks)) {
        if (t.missionId === id) {
          if (tasks === s.tasks) tasks = { ...s.tasks };
          delete tasks[t.id];
        }
      }
      return { missions: remove(s.missions, id), tasks };
    }
    case "thread.deleted": {
      if (!isText(frame.threadId)) return null;
      recent.delete(frame.threadId);
      return { threads: remove(s.threads, frame.threadId), messages: remove(s.messages, frame.threadId) };
    }
    case "routine.run":
      return { runsVersion: s.runsVersion + 1 };
    case "mission.run":
      return { missionRunsVersion: s.missionRunsVersion + 1 };
    case "screen":
      if (!isText(frame.botId) || !isText(frame.data) || !isText(frame.mime) || typeof frame.at !== "number") return null;
      return { screens: { ...s.screens, [frame.botId]: { data: frame.data, mime: frame.mime, at: frame.at } } };
    case "computer":
      if (!isText(frame.botId) || !isObj(frame.state)) return null;
      if (sameJson(s.computers[frame.botId], frame.state)) return null;
      return { computers: { ...s.computers, [frame.botId]: frame.state as unknown as ComputerState } };
    case "message":
    case "message.patch": {
      const message = frame.message;
      if (!validMessage(message)) return null;
      const change: Partial<AppData> = {};
      const cached = s.messages[message.threadId];
      if (cached) {
        const list = upsertMessage(cached.list, message);
        if (list !== cached.list) change.messages = { ...s.messages, [message.threadId]: { ...cached, list } };
      }
      rememberRecent(message);
      const sendId = message.sendId;
      const waiting = s.pending[message.threadId];
      if (isText(sendId) && sendId !== "" && waiting?.some((p) => p.sendId === sendId)) {
        const left = waiting.filter((p) => p.sendId !== sendId);
        const pending = { ...s.pending };
        if (left.length) pending[message.threadId] = left;
        else delete pending[message.threadId];
        change.pending = pending;
      }
      return change;
    }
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

function applyStreamPart(frame: Obj): void {
  if (frame.kind === "runtime") {
    const ev = frame.event;
    if (!isObj(ev) || ev.type !== "content.delta") return;
    if (!isText(ev.threadId) || !isText(ev.botId) || ev.botId === "" || !isText(ev.delta)) return;
    if (ev.streamKind !== "assistant_text" && ev.streamKind !== "reasoning_text") return;
    pushDelta(streamKey(ev.threadId, ev.botId), ev.streamKind, ev.delta);
    return;
  }
  if (frame.kind === "turn") {
    if (!isText(frame.threadId) || !isText(frame.botId)) return;
    const live = frame.live;
    if (live !== null && !(isObj(live) && isText(live.threadId) && isText(live.botId))) return;
    useStream.getState().setLive(streamKey(frame.threadId, frame.botId), live as never);
    return;
  }
  if (frame.kind === "message") {
    const m = frame.message;
    if (validMessage(m) && m.role === "bot" && m.kind === "text" && isText(m.botId) && m.botId !== "") {
      commitStream(streamKey(m.threadId, m.botId));
    }
  }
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
    set((s) => ({
      engines: keep(s.engines, Array.isArray(b.engines) ? (b.engines as EngineStatusWire[]) : []),
      settings: keep(s.settings, isObj(b.settings) ? (b.settings as unknown as AppSettings) : DEFAULT_SETTINGS),
      secrets: keep(s.secrets, Array.isArray(b.secrets) ? (b.secrets as SecretStatus[]) : []),
      serverId: isText(b.serverId) ? b.serverId : null,
      hydrated: true,
      bots: byId(b.bots, s.bots),
      channels: byId(b.channels, s.channels),
      routines: byId(b.routines, s.routines),
      missions: byId(b.missions, s.missions),
      tasks: byId(b.tasks, s.tasks),
      threads: byId(b.threads, s.threads),
      messages: {},
    }));
  },

  applyFrame: (frame) => {
    if (!isObj(frame) || !isText(frame.kind)) return;
    const f = frame as Obj;
    applyStreamPart(f);
    if (f.kind === "runtime" || f.kind === "turn") return;
    const change = changedOnly(get(), frameChange(get(), f));
    if (change) set(change);
  },

  setPage: (threadId, page, older) => {
    if (!validPage(page)) return;
    const messages = page.messages.filter(validMessage);
    const cached = get().messages[threadId];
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
    set((s) => ({ messages: { ...s.messages, [threadId]: next } }));
  },

  addPending: (threadId, send) =>
    set((s) => ({ pending: { ...s.pending, [threadId]: [...(s.pending[threadId] ?? []), send] } })),

  resolvePending: (threadId, sendId, failed) => {
    const list = get().pending[threadId];
    if (!list?.some((p) => p.sendId === sendId)) return;
    const pending = { ...get().pending };
    if (failed) {
      pending[threadId] = list.map((p) => (p.sendId === sendId ? { ...p, failed: true } : p));
    } else {
      const left = list.filter((p) => p.sendId !== sendId);
      if (left.length) pending[threadId] = left;
      else delete pending[threadId];
    }
    set({ pending });
  },
}));

/** Puts the store and its private buffers back to their first state (tests, sign-out). */
export function resetApp(): void {
  recent = new Map();
  useApp.setState(initialAppData());
  useStream.getState().reset([]);
}
