// The lists of what a person can open: the bots (the roster) and the
// channels, each with its latest conversation and unread mark, and the one
// way of opening a bot. The sidebar and the command palette share them.
import { useMemo } from "react";
import type { Bot, Channel, Thread, ThreadOwnerKind } from "@tolvane/wire";
import { api } from "../lib/api";
import { singleFlight, type Flights } from "../lib/singleFlight";
import { activityOf, type Activity } from "./owners";
import { threadIndex, useApp } from "./useApp";

export interface RosterEntry {
  bot: Bot;
  /** The bot's most recently updated thread that is not archived. */
  latest: Thread | null;
  /** Any non-archived thread of the bot is unread. */
  unread: boolean;
}

export interface ChannelEntry {
  channel: Channel;
  latest: Thread | null;
  unread: boolean;
}

/**
 * Per owner of the given kind: its latest non-archived thread (the first in
 * the map's order wins a tie) and whether any of them is unread. The store's
 * own threads map keeps this index current frame by frame; any other map
 * gets one made from scratch.
 */
export function activityByOwner(threads: Record<string, Thread>, kind: ThreadOwnerKind): ReadonlyMap<string, Activity> {
  return activityOf(threadIndex(threads), kind);
}

/** A roster with where each of its bots stands in the store's order, for `updateRoster`. */
export interface Roster {
  entries: RosterEntry[];
  rank: ReadonlyMap<string, number>;
}

const activityAt = (e: RosterEntry) => (e.latest ? e.latest.updatedAt : e.bot.createdAt);

/** The roster's order: pinned first, then the latest activity, newest first, then the store's order. */
function order(rank: ReadonlyMap<string, number>, x: RosterEntry, y: RosterEntry): number {
  return (
    Number(y.bot.pinned) - Number(x.bot.pinned) ||
    activityAt(y) - activityAt(x) ||
    rank.get(x.bot.id)! - rank.get(y.bot.id)!
  );
}

/** `buildRoster` with the store order of its bots. */
export function rosterOf(
  bots: Record<string, Bot>,
  activity: ReadonlyMap<string, Activity>,
  includeHidden: boolean,
): Roster {
  const entries: RosterEntry[] = [];
  const rank = new Map<string, number>();
  // for...in: cheaper than Object.values on a map of a thousand bots.
  for (const id in bots) {
    const bot = bots[id];
    if (bot.missionId !== null || (bot.hidden && !includeHidden)) continue;
    const a = activity.get(bot.id);
    rank.set(bot.id, rank.size);
    entries.push({ bot, latest: a?.latest ?? null, unread: a?.unread ?? false });
  }
  entries.sort((x, y) => order(rank, x, y));
  return { entries, rank };
}

/**
 * Every bot of no mission (and, unless `includeHidden`, not hidden) with its
 * latest thread: pinned first, then the latest activity (the thread's
 * `updatedAt`, else the bot's `createdAt`), newest first; ties keep the
 * store's order.
 */
export function buildRoster(
  bots: Record<string, Bot>,
  activity: ReadonlyMap<string, Activity>,
  includeHidden: boolean,
): RosterEntry[] {
  return rosterOf(bots, activity, includeHidden).entries;
}

// Past this many moved entries a full sort is cheaper than moving each one.
const MOVES = 32;

/**
 * The roster of the same bots after their threads changed: the entries whose
 * latest thread or unread mark changed are made anew and moved to their
 * places, the others kept; the same roster when none changed. Equal to a
 * roster built afresh, at the cost of one pass without a sort.
 */
export function updateRoster(prev: Roster, activity: ReadonlyMap<string, Activity>): Roster {
  const list = prev.entries;
  const moved: RosterEntry[] = [];
  const at: number[] = [];
  for (let i = 0; i < list.length; i++) {
    const e = list[i];
    const a = activity.get(e.bot.id);
    const latest = a?.latest ?? null;
    const unread = a?.unread ?? false;
    if (latest === e.latest && unread === e.unread) continue;
    moved.push({ bot: e.bot, latest, unread });
    at.push(i);
  }
  if (moved.length === 0) return prev;
  const { rank } = prev;
  const kept = list.slice();
  for (let j = at.length - 1; j >= 0; j--) kept.splice(at[j], 1);
  if (moved.length > MOVES) return { entries: [...kept, ...moved].sort((x, y) => order(rank, x, y)), rank };
  for (const e of moved) {
    let lo = 0;
    let hi = kept.length;
    while (lo < hi) {
      const mid = (lo + hi) >>> 1;
      if (order(rank, kept[mid], e) < 0) lo = mid + 1;
      else hi = mid;
    }
    kept.splice(lo, 0, e);
  }
  return { entries: kept, rank };
}

const byName = (a: ChannelEntry, b: ChannelEntry) => a.channel.name.localeCompare(b.channel.name);

/** Every channel of no mission with its latest thread, sorted by name. */
export function buildChannels(channels: Record<string, Channel>, activity: ReadonlyMap<string, Activity>): ChannelEntry[] {
  const out: ChannelEntry[] = [];
  for (const channel of Object.values(channels)) {
    if (channel.missionId !== null) continue;
    const a = activity.get(channel.id);
    out.push({ channel, latest: a?.latest ?? null, unread: a?.unread ?? false });
  }
  return out.sort(byName);
}

// The last roster made over a bots map, per revision of the map and per
// choice of hidden bots, so that a thread frame moves entries in it instead
// of sorting every bot again.
const rosters = new WeakMap<object, { revision: number; hidden: Roster | undefined; shown: Roster | undefined }>();

/**
 * The roster, recomputed only when the store's bots or threads change: a
 * pass over the bots, with each one's activity read from the index; after a
 * change of threads alone, only the bots whose activity changed move.
 */
export function useRoster(includeHidden = false): RosterEntry[] {
  const bots = useApp((s) => s.bots);
  const threads = useApp((s) => s.threads);
  const revision = useApp((s) => s.revisions.bots);
  const threadsRevision = useApp((s) => s.revisions.threads);
  return useMemo(() => {
    const activity = activityByOwner(threads, "bot");
    let last = rosters.get(bots);
    if (last?.revision !== revision) {
      last = { revision, hidden: undefined, shown: undefined };
      rosters.set(bots, last);
    }
    const key = includeHidden ? "hidden" : "shown";
    const prev = last[key];
    const next = prev ? updateRoster(prev, activity) : rosterOf(bots, activity, includeHidden);
    last[key] = next;
    return next.entries;
    // The maps change in place: their revisions are part of the key.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [bots, threads, revision, threadsRevision, includeHidden]);
}

/** The channel list, recomputed only when the store's channels or threads change. */
export function useChannels(): ChannelEntry[] {
  const channels = useApp((s) => s.channels);
  const threads = useApp((s) => s.threads);
  const revision = useApp((s) => `${s.revisions.channels}:${s.revisions.threads}`);
  return useMemo(
    () => buildChannels(channels, activityByOwner(threads, "channel")),
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [channels, threads, revision],
  );
}

/** The router's navigate function, as far as opening a conversation needs it. */
export type NavigateToThread = (options: { to: "/chat/$threadId"; params: { threadId: string } }) => unknown;

/**
 * Opens the bot's `latest` thread, or a new one when it has none. Rejects
 * when the new thread cannot be made; nothing navigates then.
 */
export async function openBot(bot: Pick<Bot, "id">, latest: Thread | null | undefined, navigate: NavigateToThread) {
  if (latest) {
    await navigate({ to: "/chat/$threadId", params: { threadId: latest.id } });
    return;
  }
  // One new thread per owner at a time: a second press (the row, the palette) joins the first.
  return singleFlight(opening, `bot:${bot.id}`, async () => {
    const threadId = (await api.createThread(bot.id)).thread.id;
    await navigate({ to: "/chat/$threadId", params: { threadId } });
  });
}

const opening: Flights = new Map();

/** Opens the channel's `latest` thread, or a new one; rejects like `openBot`. */
export async function openChannel(
  channel: Pick<Channel, "id">,
  latest: Thread | null | undefined,
  navigate: NavigateToThread,
) {
  if (latest) {
    await navigate({ to: "/chat/$threadId", params: { threadId: latest.id } });
    return;
  }
  return singleFlight(opening, `channel:${channel.id}`, async () => {
    const threadId = (await api.createChannelThread(channel.id)).thread.id;
    await navigate({ to: "/chat/$threadId", params: { threadId } });
  });
}
