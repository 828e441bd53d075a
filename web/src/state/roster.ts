// The lists of what a person can open: the bots (the roster) and the
// channels, each with its latest conversation and unread mark, and the one
// way of opening a bot. The sidebar and the command palette share them.
import { useMemo } from "react";
import type { Bot, Channel, Thread, ThreadOwnerKind } from "@tolvane/wire";
import { api } from "../lib/api";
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

const activityAt = (e: RosterEntry) => (e.latest ? e.latest.updatedAt : e.bot.createdAt);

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
  const entries: RosterEntry[] = [];
  // for...in: cheaper than Object.values on a map of a thousand bots.
  for (const id in bots) {
    const bot = bots[id];
    if (bot.missionId !== null || (bot.hidden && !includeHidden)) continue;
    const a = activity.get(bot.id);
    const entry: RosterEntry = { bot, latest: a?.latest ?? null, unread: a?.unread ?? false };
    entries.push(entry);
  }
  return entries.sort((x, y) => Number(y.bot.pinned) - Number(x.bot.pinned) || activityAt(y) - activityAt(x));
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

/**
 * The roster, recomputed only when the store's bots or threads change: a
 * pass over the bots, with each one's activity read from the index.
 */
export function useRoster(includeHidden = false): RosterEntry[] {
  const bots = useApp((s) => s.bots);
  const threads = useApp((s) => s.threads);
  const revision = useApp((s) => `${s.revisions.bots}:${s.revisions.threads}`);
  return useMemo(
    () => buildRoster(bots, activityByOwner(threads, "bot"), includeHidden),
    // The maps change in place: their revision is part of the key.
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [bots, threads, revision, includeHidden],
  );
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
  const threadId = latest ? latest.id : (await api.createThread(bot.id)).thread.id;
  await navigate({ to: "/chat/$threadId", params: { threadId } });
}

/** Opens the channel's `latest` thread, or a new one; rejects like `openBot`. */
export async function openChannel(
  channel: Pick<Channel, "id">,
  latest: Thread | null | undefined,
  navigate: NavigateToThread,
) {
  const threadId = latest ? latest.id : (await api.createChannelThread(channel.id)).thread.id;
  await navigate({ to: "/chat/$threadId", params: { threadId } });
}
