// The sidebar's own logic: its two stored lists, the search filter, the
// kesta groups and the names it makes.
import type { Bot, Channel } from "@tolvane/wire";
import type { ChannelEntry, RosterEntry } from "../../state/roster";

export const COLLAPSED_KEY = "tvn.sidebar.collapsedKestas";
export const EMPTY_KESTAS_KEY = "tvn.sidebar.emptyKestas";
export const BOT_DRAG_TYPE = "application/x-tolvane-bot";
export const KESTA_NAME_MAX = 80;
export const BOT_NAME_MAX = 80;

/** A stored list of names: missing, unreadable or not an array gives []; entries that are not texts are dropped. */
export function loadList(key: string, storage: Pick<Storage, "getItem"> | undefined = globalThis.localStorage): string[] {
  try {
    const raw = storage?.getItem(key);
    if (raw == null) return [];
    const value: unknown = JSON.parse(raw);
    return Array.isArray(value) ? value.filter((v): v is string => typeof v === "string") : [];
  } catch {
    return [];
  }
}

/** Writes the whole list; a storage that refuses (private mode, blocked) is ignored. */
export function saveList(
  key: string,
  list: readonly string[],
  storage: Pick<Storage, "setItem"> | undefined = globalThis.localStorage,
): void {
  try {
    storage?.setItem(key, JSON.stringify(list));
  } catch {
    // forgotten at the next start
  }
}

/** The search text as it is matched: trimmed and lower-cased. */
export const searchKey = (text: string) => text.trim().toLowerCase();

export function botMatches(bot: Bot, q: string): boolean {
  return `${bot.name} ${bot.title} ${bot.section ?? ""}`.toLowerCase().includes(q);
}

export function channelMatches(channel: Channel, q: string): boolean {
  return `${channel.name} ${channel.description}`.toLowerCase().includes(q);
}

export interface KestaGroupData {
  name: string;
  entries: RosterEntry[];
  open: boolean;
  /** Only in the stored empty-kesta list, with no listed bot. */
  stored: boolean;
}

export interface SidebarLists {
  channels: ChannelEntry[];
  groups: KestaGroupData[];
  /** The listed bots without a kesta, in roster order. */
  loose: RosterEntry[];
  /** How many bots are listed. */
  listed: number;
}

/**
 * What the sidebar lists for a search text `q` (already trimmed and
 * lower-cased): the matching channels and bots, the bots grouped by kesta in
 * name order (stored empty kestas added when no search is set), and the bots
 * of no kesta. Every group is open during a search.
 */
export function sidebarLists(
  roster: readonly RosterEntry[],
  channels: readonly ChannelEntry[],
  q: string,
  collapsed: readonly string[],
  emptyKestas: readonly string[],
): SidebarLists {
  const searching = q !== "";
  const bots = searching ? roster.filter((e) => botMatches(e.bot, q)) : roster;
  const byName = new Map<string, RosterEntry[]>();
  const loose: RosterEntry[] = [];
  for (const e of bots) {
    const section = e.bot.section;
    if (section) {
      const list = byName.get(section);
      if (list) list.push(e);
      else byName.set(section, [e]);
    } else loose.push(e);
  }
  const stored = new Set<string>();
  if (!searching) {
    for (const name of emptyKestas) {
      if (name !== "" && !byName.has(name)) {
        byName.set(name, []);
        stored.add(name);
      }
    }
  }
  const closed = new Set(collapsed);
  const groups = [...byName]
    .map(([name, entries]) => ({ name, entries, open: searching || !closed.has(name), stored: stored.has(name) }))
    .sort((a, b) => a.name.localeCompare(b.name));
  return {
    channels: searching ? channels.filter((c) => channelMatches(c.channel, q)) : [...channels],
    groups,
    loose,
    listed: bots.length,
  };
}

/** A new kesta name is taken when it equals, ignoring case, any bot's section (hidden bots and Commanders too) or a stored kesta. */
export function kestaTaken(name: string, bots: Record<string, Bot>, emptyKestas: readonly string[]): boolean {
  const key = name.toLowerCase();
  if (emptyKestas.some((n) => n.toLowerCase() === key)) return true;
  for (const bot of Object.values(bots)) if (bot.section && bot.section.toLowerCase() === key) return true;
  return false;
}

/**
 * Text cut to at most `max` UTF-16 code units (the unit the server counts),
 * never leaving half of a surrogate pair at the end.
 */
export function cutUnits(text: string, max: number): string {
  if (text.length <= max) return text;
  const end = max > 0 && /[\uD800-\uDBFF]/.test(text[max - 1]) ? max - 1 : max;
  return text.slice(0, end);
}

/** The name of a bot's duplicate: "<name> copy", cut to the name limit. */
export const copyName = (name: string) => cutUnits(`${name} copy`, BOT_NAME_MAX);
