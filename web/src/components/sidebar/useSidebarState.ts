// The sidebar's state: the search, the kesta input it has open, the bot
// context menu, the lists it shows (from the roster and the channels it is
// given), the open conversation's owner, and the openers.
import { useCallback, useMemo, useState } from "react";
import { useRouterState } from "@tanstack/react-router";
import type { Bot, Thread } from "@tolvane/wire";
import { decodeSegment } from "../../lib/segments";
import type { ChannelEntry, RosterEntry } from "../../state/roster";
import { useApp, useRecords } from "../../state/useApp";
import { searchKey, sidebarLists } from "./kestas";
import { WHOLE_ROSTER_MAX } from "./RosterRows";
import { useKestaLists, useOpeners } from "./useSidebar";

interface Menu {
  bot: Bot;
  x: number;
  y: number;
}

export function useSidebarState(roster: readonly RosterEntry[], channels: readonly ChannelEntry[]) {
  const pathname = useRouterState({ select: (s) => s.location.pathname });
  const bots = useRecords("bots");
  // Until the first snapshot arrives nothing is known to be empty.
  const loaded = useApp((s) => s.hydrated);

  const [search, setSearch] = useState("");
  const [addingKesta, setAddingKesta] = useState(false);
  const [menu, setMenu] = useState<Menu | null>(null);
  const { collapsed, emptyKestas, toggleKesta, addKesta, removeKesta } = useKestaLists();

  const q = searchKey(search);
  const lists = sidebarLists(roster, channels, q, collapsed, emptyKestas);
  const hiddenCount = useMemo(() => Object.values(bots).filter((b) => b.hidden).length, [bots]);

  const openThreadId = pathname.startsWith("/chat/") ? decodeSegment(pathname.slice(6)) : null;
  const openOwner: Thread | undefined = useApp((s) => (openThreadId ? s.threads[openThreadId] : undefined));

  const { failure, onOpenBot, onOpenChannel, onSettings } = useOpeners(roster);
  const onMenu = useCallback((bot: Bot, x: number, y: number) => setMenu({ bot, x, y }), []);
  // State, not a ref: the lists need the column once it is mounted, and a
  // parent's ref is set only after its children's effects ran.
  const [nav, setNav] = useState<HTMLElement | null>(null);
  const windowed = lists.listed > WHOLE_ROSTER_MAX;

  return {
    pathname, bots, loaded, search, setSearch, addingKesta, setAddingKesta, menu, setMenu,
    emptyKestas, toggleKesta, addKesta, removeKesta, q, lists, hiddenCount, openOwner,
    failure, onOpenBot, onOpenChannel, onSettings, onMenu, nav, setNav, windowed,
  };
}
