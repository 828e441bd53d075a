// The threads by owner: for every bot and every channel, its threads that
// are not archived, the latest of them and whether any is unread. Built once
// from a threads map and then kept current one thread at a time, so a thread
// frame costs the work of one owner's threads, never of all threads.
import type { Thread, ThreadOwnerKind } from "@tolvane/wire";
import { isUnread } from "./reconcile";

export interface Activity {
  /** The owner's most recently updated thread that is not archived (of equal ones, the first in the map's order). */
  latest: Thread;
  /** Any of the owner's threads that are not archived is unread. */
  unread: boolean;
}

export interface OwnerActivity extends Activity {
  /** The owner's threads that are not archived, by id. */
  threads: Map<string, Thread>;
  unreadCount: number;
}

export interface OwnerIndex {
  bot: Map<string, OwnerActivity>;
  channel: Map<string, OwnerActivity>;
  /** The insertion rank of every thread id of the map, for its key order. */
  rank: Map<string, number>;
  nextRank: number;
}

// A plain object lists the keys that are array indices first, in ascending
// order, then the others in insertion order; the index follows the same order.
const MAX_INDEX = 2 ** 32 - 2;
function arrayIndex(key: string): number {
  if (!/^(?:0|[1-9]\d{0,9})$/.test(key)) return -1;
  const n = Number(key);
  return n <= MAX_INDEX ? n : -1;
}

/** Negative when thread id `a` comes before `b` in the threads map's key order. */
export function keyOrder(index: OwnerIndex, a: string, b: string): number {
  const ia = arrayIndex(a);
  const ib = arrayIndex(b);
  if (ia >= 0 || ib >= 0) return ia < 0 ? 1 : ib < 0 ? -1 : ia - ib;
  return (index.rank.get(a) ?? 0) - (index.rank.get(b) ?? 0);
}

/** `a` is the later of two threads for the latest mark. */
function later(index: OwnerIndex, a: Thread, b: Thread): boolean {
  return a.updatedAt > b.updatedAt || (a.updatedAt === b.updatedAt && keyOrder(index, a.id, b.id) < 0);
}

function ownersOf(index: OwnerIndex, t: Thread | undefined): Map<string, OwnerActivity> | undefined {
  if (!t || t.archived) return undefined;
  return t.ownerKind === "bot" ? index.bot : t.ownerKind === "channel" ? index.channel : undefined;
}

function latestOf(index: OwnerIndex, threads: Map<string, Thread>): Thread {
  let best: Thread | undefined;
  for (const t of threads.values()) if (!best || later(index, t, best)) best = t;
  return best!;
}

function add(index: OwnerIndex, owners: Map<string, OwnerActivity>, t: Thread): void {
  const seen = owners.get(t.ownerId);
  const unread = isUnread(t);
  if (!seen) {
    owners.set(t.ownerId, { threads: new Map([[t.id, t]]), latest: t, unreadCount: unread ? 1 : 0, unread });
    return;
  }
  seen.threads.set(t.id, t);
  if (unread) seen.unreadCount++;
  seen.unread = seen.unreadCount > 0;
  if (later(index, t, seen.latest)) seen.latest = t;
}

function remove(index: OwnerIndex, owners: Map<string, OwnerActivity>, t: Thread): void {
  const seen = owners.get(t.ownerId);
  if (!seen?.threads.delete(t.id)) return;
  if (seen.threads.size === 0) {
    owners.delete(t.ownerId);
    return;
  }
  if (isUnread(t)) seen.unreadCount--;
  seen.unread = seen.unreadCount > 0;
  if (seen.latest.id === t.id) seen.latest = latestOf(index, seen.threads);
}

/** The index of a threads map, from scratch. */
export function ownerIndex(threads: Readonly<Record<string, Thread>>): OwnerIndex {
  const index: OwnerIndex = { bot: new Map(), channel: new Map(), rank: new Map(), nextRank: 0 };
  // for...in: far cheaper than Object.values on a record of many thousand keys.
  for (const id in threads) {
    index.rank.set(id, index.nextRank++);
    const t = threads[id];
    const owners = ownersOf(index, t);
    if (owners) add(index, owners, t);
  }
  return index;
}

/**
 * Brings the index up to date after the map's thread `id` went from `before`
 * to `after` (undefined: absent). Changes the index in place.
 */
export function noteThread(index: OwnerIndex, id: string, before: Thread | undefined, after: Thread | undefined): void {
  if (before === after) return;
  if (!before) index.rank.set(id, index.nextRank++);
  else if (!after) index.rank.delete(id);
  const was = ownersOf(index, before);
  const is = ownersOf(index, after);
  if (was && is === was && before!.ownerId === after!.ownerId) {
    // The common case, a thread of one owner that changed: no scan of its
    // threads unless it was the latest and is no longer.
    const seen = was.get(after!.ownerId)!;
    seen.threads.set(id, after!);
    seen.unreadCount += Number(isUnread(after!)) - Number(isUnread(before!));
    seen.unread = seen.unreadCount > 0;
    if (seen.latest.id === id) seen.latest = after!.updatedAt >= before!.updatedAt ? after! : latestOf(index, seen.threads);
    else if (later(index, after!, seen.latest)) seen.latest = after!;
    return;
  }
  if (was) remove(index, was, before!);
  if (is) add(index, is, after!);
}

/** Per owner of the kind: its latest thread that is not archived and whether any is unread. */
export function activityOf(index: OwnerIndex, kind: ThreadOwnerKind): ReadonlyMap<string, Activity> {
  return kind === "channel" ? index.channel : index.bot;
}

/** The owner's threads that are not archived, most recently updated first (equal ones in the map's order). */
export function threadsOf(index: OwnerIndex, kind: ThreadOwnerKind, ownerId: string): Thread[] {
  const seen = (kind === "channel" ? index.channel : index.bot).get(ownerId);
  if (!seen) return [];
  return [...seen.threads.values()].sort((a, b) => b.updatedAt - a.updatedAt || keyOrder(index, a.id, b.id));
}
