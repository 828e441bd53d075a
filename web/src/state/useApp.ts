// The snapshot store: every synchronised record by id, the cached message
// pages of the threads a view has loaded, the person's pending sends and the
// connection state. A record that did not change keeps its identity, and
// views and observers rely on that.
//
// The record maps (bots, threads, ...) hold thousands of entries, so a frame
// changes its record in the map in place, in time independent of the number
// of other records, and counts a new revision of that map (`revisions`): a
// selector of one record (`s.threads[id]`) sees the new record object, and a
// view that reads a whole map takes it through `useRecords`, a copy made at
// most once per revision. The other maps and lists are replaced on change.
// What a frame changes is worked out by the functions of ./reconcile.
import { create } from "zustand";
import {
  DEFAULT_SETTINGS,
  RECORD_KINDS,
  type AppSettings,
  type Bootstrap,
  type EngineStatusWire,
  type LiveTurn,
  type Message,
  type RecordList,
  type SecretStatus,
  type ServerFrame,
  type Thread,
} from "@tolvane/wire";
import { copyMap, emptyMap, hasId, hasKey, isObj, isText, withEntry, type Obj } from "../lib/guards";
import { isMessage } from "../lib/frames";
import { moduleState } from "../lib/moduleState";
import { initialAppData, type AppData, type Connection, type PageInput, type PendingSend } from "./data";
import { noteThread, ownerIndex, type OwnerIndex } from "./owners";
import {
  forgetRecent,
  frameChange,
  keep,
  pageChange,
  pendingAfterPage,
  rememberRecent,
  resolvedPending,
  sameJson,
  validPage,
  withPending,
  type Change,
  type RecentMessages,
} from "./reconcile";
import { useStream } from "./useStream";

export { isUnread, sameJson } from "./reconcile";
export { initialAppData };
export type { AppData, Connection, PageInput, PendingSend } from "./data";

export interface AppState extends AppData {
  setConnection(connection: Connection): void;
  hydrate(snapshot: Bootstrap): void;
  applyFrame(frame: ServerFrame): void;
  /** The frames applied in their order, as one change of the store. */
  applyFrames(frames: readonly ServerFrame[]): void;
  setPage(threadId: string, page: PageInput, older: boolean): void;
  addPending(threadId: string, send: PendingSend): void;
  /**
   * A send's answer. A failure marks the pending bubble; a success with the
   * stored message puts it in the store in place of the bubble; without it
   * the bubble stays until the message arrives (its frame, or a page load).
   */
  resolvePending(threadId: string, sendId: string, failed?: boolean, stored?: unknown): void;
}

// ---------------------------------------------------------------- record maps

const validMessage = (v: unknown): v is Message => isMessage(v);

type AnyRecordMap = Record<string, { id: string }>;

// The record maps this store made, and so may change in place. A map put
// into the store from outside (a test's or a benchmark's setState) is copied
// the first time a frame changes it and stays as it was given.
const owned = new WeakSet<object>();

function ownedMap<T>(map: Record<string, T>): Record<string, T> {
  owned.add(map);
  return map;
}

// The threads by owner of a threads map: made on first use, then kept up to
// date by the frames that change the map in place.
const indexes = new WeakMap<object, OwnerIndex>();

/** The per-owner index of a threads map (the store's or any other). */
export function threadIndex(threads: Readonly<Record<string, Thread>>): OwnerIndex {
  let index = indexes.get(threads);
  if (!index) {
    index = ownerIndex(threads);
    indexes.set(threads, index);
  }
  return index;
}

/** A map by id from a list (the later of two records with one id wins), reusing unchanged records. */
function byId<T extends { id: string }>(list: unknown, previous: Record<string, T>): Record<string, T> {
  const map = ownedMap(emptyMap<T>());
  if (!Array.isArray(list)) return map;
  for (const item of list) {
    if (!hasId(item)) continue;
    const old = hasKey(previous, item.id) ? previous[item.id] : undefined;
    map[item.id] = old !== undefined && sameJson(old, item) ? old : (item as unknown as T);
  }
  return map;
}

/** The map of a record list that the store may change in place: its own, or a copy of one put in from outside. */
function writable(map: AnyRecordMap): AnyRecordMap {
  if (owned.has(map)) return map;
  const copy = ownedMap(copyMap(map));
  const index = indexes.get(map);
  if (index) {
    // The copy lists its keys in the same order, so the index serves it.
    indexes.delete(map);
    indexes.set(copy, index);
  }
  return copy;
}

/** The store's part of a change: record edits made in place, the revisions of their maps counted. */
function applyChange(s: AppData, change: Change): Partial<AppData> {
  const next: Partial<AppData> = { ...change.fields };
  if (change.edits.length === 0) return next;
  const revisions = { ...s.revisions };
  const maps = new Map<RecordList, AnyRecordMap>();
  for (const { list, id, record } of change.edits) {
    let map = maps.get(list);
    if (!map) {
      map = writable(s[list] as AnyRecordMap);
      maps.set(list, map);
      revisions[list]++;
    }
    const before = hasKey(map, id) ? map[id] : undefined;
    if (record) map[id] = record;
    else delete map[id];
    if (list === "threads") {
      const index = indexes.get(map);
      if (index) noteThread(index, id, before as Thread | undefined, record as Thread | undefined);
    }
  }
  // A map changed in place stays the same object: its revision tells the change.
  for (const [list, map] of maps) if (map !== s[list]) (next as Record<RecordList, AnyRecordMap>)[list] = map;
  next.revisions = revisions;
  return next;
}

const snapshots = new WeakMap<object, { revision: number; copy: object }>();

/** A record map as of now: the store's own maps copied once per revision, a map put in from outside as it is. */
function recordsAsOf<L extends RecordList>(s: AppData, list: L): AppData[L] {
  const map = s[list];
  if (!owned.has(map)) return map;
  const revision = s.revisions[list];
  const seen = snapshots.get(map);
  if (seen?.revision === revision) return seen.copy as AppData[L];
  const copy = copyMap(map as Record<string, unknown>) as AppData[L];
  snapshots.set(map, { revision, copy });
  return copy;
}

/**
 * A whole record map for a view that lists or counts its records: a map
 * that is a new object exactly when one of its records changed, so it can
 * key a memo. Views that look up one record select it instead
 * (`useApp((s) => s.bots[id])`), which costs no copy.
 */
export function useRecords<L extends RecordList>(list: L): AppData[L] {
  return useApp((s) => recordsAsOf(s, list));
}

// The latest copy of each message that arrived as a frame, per thread, for
// the pages that were requested before it (see mergeRecent). Emptied on
// every snapshot, which starts the pages over.
const state = moduleState(() => ({ recentMessages: new Map() as RecentMessages }));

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
    state.recentMessages = new Map();
    set((s) => {
      const records = {} as Record<RecordList, AnyRecordMap>;
      const revisions = { ...s.revisions };
      for (const row of RECORD_KINDS) {
        records[row.list] = byId(b[row.list], s[row.list] as AnyRecordMap);
        revisions[row.list]++;
      }
      return {
        engines: keep(s.engines, Array.isArray(b.engines) ? (b.engines as EngineStatusWire[]) : []),
        settings: keep(s.settings, isObj(b.settings) ? (b.settings as unknown as AppSettings) : DEFAULT_SETTINGS),
        secrets: keep(s.secrets, Array.isArray(b.secrets) ? (b.secrets as SecretStatus[]) : []),
        serverId: isText(b.serverId) ? b.serverId : null,
        hydrated: true,
        ...(records as Pick<AppData, RecordList>),
        revisions,
        messages: emptyMap(),
      };
    });
  },

  applyFrame: (frame) => get().applyFrames([frame]),

  applyFrames: (frames) => {
    // Each frame is reconciled against the state the frames before it left,
    // and the store changes once, by what they changed together.
    let s: AppData = get();
    let next: Partial<AppData> | null = null;
    for (const frame of frames) {
      const change = frameChange(s, frame);
      if (frame.kind === "message" || frame.kind === "message.patch") state.recentMessages = rememberRecent(state.recentMessages, frame.message);
      else if (frame.kind === "thread.deleted") state.recentMessages = forgetRecent(state.recentMessages, frame.threadId);
      if (!change) continue;
      const part = applyChange(s, change);
      next = next ? Object.assign(next, part) : part;
      s = { ...s, ...part };
    }
    if (next) set(next);
  },

  setPage: (threadId, page, older) => {
    if (!validPage(page)) return;
    const messages = page.messages.filter(validMessage);
    const cached = hasKey(get().messages, threadId) ? get().messages[threadId] : undefined;
    const next = pageChange(cached, messages, page.nextBefore, older, state.recentMessages.get(threadId));
    // The bubbles whose stored messages this page holds are done.
    set((s) => ({ messages: withEntry(s.messages, threadId, next), pending: pendingAfterPage(s.pending, threadId, next.list) }));
  },

  addPending: (threadId, send) => set((s) => ({ pending: withPending(s.pending, threadId, send) })),

  resolvePending: (threadId, sendId, failed, stored) => {
    const all = get().pending;
    const list = hasKey(all, threadId) ? all[threadId] : undefined;
    if (!list?.some((p) => p.sendId === sendId)) return;
    if (failed) {
      set({ pending: resolvedPending(all, threadId, sendId, true) });
      return;
    }
    // Never a gap: the bubble goes only when the stored message is there to
    // take its place, as when its frame arrives.
    if (validMessage(stored) && stored.threadId === threadId && stored.sendId === sendId) {
      get().applyFrame({ kind: "message", message: stored });
    }
  },
}));

/** Puts the store and its private buffers back to their first state (tests, sign-out). */
export function resetApp(): void {
  state.recentMessages = new Map();
  useApp.setState(initialAppData());
  useStream.getState().reset([]);
}
