// The lists of what a person can open: the bots (the roster) and the
// channels, each with its latest conversation and unread mark, and the one
// way of opening a bot. The sidebar and the command palette share them.
import { useMemo } from "react";
import type { Bot, Channel, Thread, ThreadOwnerKind } from "@tolvane/wire";
import { api } from "../lib/api";
import { singleFlight, type Flights } from "../lib/singleFlight";
import { isUnread, useApp } from "./useApp";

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

interface Activity {
  latest: Thread;
  unread: boolean;
}

interface Activities {
  bot: Map<string, Activity>;
  channel: Map<string, Activity>;
}

// One pass over a threads record serves the roster, the channel list and the
// palette alike; the store replaces the record on every change, so its
// identity is the cache key.
const activityCache = new WeakMap<Record<string, Thread>, Activities>();

/**
 * Per owner: its latest non-archived thread (the first met wins a tie) and
 * whether any of them is unread, for bots and for channels.
 */
export function activities(threads: Record<string, Thread>): Activities {
  const cached = activityCache.get(threads);
  if (cached) return cached;
  const out: Activities = { bot: new Map(), channel: new Map() };
  // for...in: far cheaper than Object.values on a record of many thousand keys.
  for (const id in threads) {
    const t = threads[id];
    if (t.archived) continue;
    const owners = t.ownerKind === "channel" ? out.channel : t.ownerKind === "bot" ? out.bot : undefined;
    if (!owners) continue;
    const seen = owners.get(t.ownerId);
    if (!seen) owners.set(t.ownerId, { latest: t, unread: isUnread(t) });
    else {
      if (t.updatedAt > seen.latest.updatedAt) seen.latest = t;
      if (!seen.unread && isUnread(t)) seen.unread = true;
    }
  }
  activityCache.set(threads, out);
  return out;
}

/** Per owner of the given kind: its latest non-archived thread and whether any is unread. */
export function activityByOwner(threads: Record<string, Thread>, kind: ThreadOwnerKind): Map<string, Activity> {
  return activities(threads)[kind];
}

/**
 * Every bot of no mission (and, unless `includeHidden`, not hidden) with its
 * latest thread: pinned first, then the latest activity (the thread's
 * `updatedAt`, else the bot's `createdAt`), newest first; ties keep the
 * store's order.
 */
export function buildRoster(
  bots: Record<string, Bot>,
  activity: Map<string, Activity>,
  includeHidden: boolean,
): RosterEntry[] {
  const entries: { entry: RosterEntry; key: number }[] = [];
  for (const bot of Object.values(bots)) {
    if (bot.missionId !== null || (bot.hidden && !includeHidden)) continue;
    const a = activity.get(bot.id);
    const entry: RosterEntry = { bot, latest: a?.latest ?? null, unread: a?.unread ?? false };
    entries.push({ entry, key: a ? a.latest.updatedAt : bot.createdAt });
  }
  entries.sort((x, y) => Number(y.entry.bot.pinned) - Number(x.entry.bot.pinned) || y.key - x.key);
  return entries.map((e) => e.entry);
}

const byName = (a: ChannelEntry, b: ChannelEntry) => a.channel.name.localeCompare(b.channel.name);

/** Every channel of no mission with its latest thread, sorted by name. */
export function buildChannels(channels: Record<string, Channel>, activity: Map<string, Activity>): ChannelEntry[] {
  const out: ChannelEntry[] = [];
  for (const channel of Object.values(channels)) {
    if (channel.missionId !== null) continue;
    const a = activity.get(channel.id);
    out.push({ channel, latest: a?.latest ?? null, unread: a?.unread ?? false });
  }
  return out.sort(byName);
}

/** The roster, recomputed only when the store's bots or threads change. */
export function useRoster(includeHidden = false): RosterEntry[] {
  const bots = useApp((s) => s.bots);
  const threads = useApp((s) => s.threads);
  const activity = useMemo(() => activityByOwner(threads, "bot"), [threads]);
  return useMemo(() => buildRoster(bots, activity, includeHidden), [bots, activity, includeHidden]);
}

/** The channel list, recomputed only when the store's channels or threads change. */
export function useChannels(): ChannelEntry[] {
  const channels = useApp((s) => s.channels);
  const threads = useApp((s) => s.threads);
  const activity = useMemo(() => activityByOwner(threads, "channel"), [threads]);
  return useMemo(() => buildChannels(channels, activity), [channels, activity]);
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
