// The sidebar's actions: opening a bot or a channel (one failure line for
// the last that failed), and the kesta lists it keeps in the page's storage
// (the collapsed kestas, and the kestas made before any bot joined them).
import { useCallback, useState } from "react";
import { useNavigate } from "@tanstack/react-router";
import type { Bot, Channel, Thread } from "@tolvane/wire";
import { openBot, openChannel, type RosterEntry } from "../../state/roster";
import { openOverlay } from "../../state/overlays";
import { COLLAPSED_KEY, EMPTY_KESTAS_KEY, loadList, saveList } from "./kestas";

/** The last failed opening: what it tried to open, and why it failed. */
export interface OpenFailure {
  name: string;
  error: unknown;
}

const openFailure = (name: string, error: unknown): OpenFailure => ({ name, error });

export function useOpeners(roster: readonly RosterEntry[]) {
  const navigate = useNavigate();
  const [failure, setFailure] = useState<OpenFailure | null>(null);

  const onOpenBot = useCallback(
    (bot: Bot, latest: Thread | null) => {
      setFailure(null);
      openBot(bot, latest, navigate).catch((e: unknown) => setFailure(openFailure(bot.name, e)));
    },
    [navigate],
  );
  const onOpenChannel = (channel: Channel, latest: Thread | null) => {
    setFailure(null);
    openChannel(channel, latest, navigate).catch((e: unknown) => setFailure(openFailure(`#${channel.name}`, e)));
  };
  const onSettings = (bot: Bot) => {
    const latest = roster.find((e) => e.bot.id === bot.id)?.latest ?? null;
    setFailure(null);
    openBot(bot, latest, navigate).then(
      () => openOverlay("botSettings", { botId: bot.id }),
      (e: unknown) => setFailure(openFailure(bot.name, e)),
    );
  };

  return { failure, onOpenBot, onOpenChannel, onSettings };
}

export function useKestaLists() {
  const [collapsed, setCollapsed] = useState(() => loadList(COLLAPSED_KEY));
  const [emptyKestas, setEmptyKestas] = useState(() => loadList(EMPTY_KESTAS_KEY));

  const toggleKesta = (name: string) => {
    const next = collapsed.includes(name) ? collapsed.filter((n) => n !== name) : [...collapsed, name];
    setCollapsed(next);
    saveList(COLLAPSED_KEY, next);
  };
  const addKesta = (name: string) => {
    const next = [...emptyKestas, name];
    setEmptyKestas(next);
    saveList(EMPTY_KESTAS_KEY, next);
  };
  const removeKesta = (name: string) => {
    const next = emptyKestas.filter((n) => n !== name);
    setEmptyKestas(next);
    saveList(EMPTY_KESTAS_KEY, next);
  };

  return { collapsed, emptyKestas, toggleKesta, addKesta, removeKesta };
}
