// A bot's computer panel, its state and actions: the computer's state, asked
// for on opening and followed by live frames, with the current screen; start,
// stop and taking over control, one at a time; the link that opens its
// desktop; and the panel's hold on the focus.
import { useEffect, useRef, useState } from "react";
import type { Bot, ComputerState } from "@tolvane/wire";
import { api } from "../../lib/api";
import { openExternal } from "../../lib/openExternal";
import { useApp } from "../../state/useApp";
import { usePanelFocus } from "../ui";
import { computerActions, NO_DESKTOP_LINK, viewerUrl } from "./computer";

export function useComputerPanel(bot: Bot) {
  const live = useApp((s) => (Object.hasOwn(s.computers, bot.id) ? s.computers[bot.id] : undefined));
  const [state, setState] = useState<ComputerState | null>(() => live ?? null);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<unknown>(null);
  const out = useRef(false);
  // Like the other panels beside the chat, it holds the focus while open and
  // gives it back to the control that opened it when it closes. It opens on
  // its close button: a second press of the key that opened it closes it
  // again, rather than starting or stopping the computer.
  const panel = useRef<HTMLElement>(null);
  usePanelFocus(panel, true);

  // The state and the current screen, on opening and whenever the bot's computer setting changes.
  useEffect(() => {
    let current = true;
    // An answer is older than any frame that arrived while it travelled: such a frame wins.
    const asked = useApp.getState();
    const computerAsked = asked.computers[bot.id];
    const screenAsked = asked.screens[bot.id];
    api
      .computer(bot.id)
      .then((a) => {
        if (current && useApp.getState().computers[bot.id] === computerAsked) setState(a.state);
      })
      .catch(() => {});
    api
      .computerFrame(bot.id)
      .then((a) => {
        if (current && useApp.getState().screens[bot.id] === screenAsked && a.frame) {
          useApp.getState().applyFrame({ kind: "screen", botId: bot.id, ...a.frame, at: Date.now() });
        }
      })
      .catch(() => {});
    return () => {
      current = false;
    };
  }, [bot.id, bot.computer]);

  // Live frames win over what was shown.
  useEffect(() => {
    if (live) setState(live);
  }, [live]);

  const act = (request: () => Promise<{ state: ComputerState | null }>) => {
    if (out.current) return;
    out.current = true;
    setBusy(true);
    setError(null);
    request()
      .then((a) => setState(a.state))
      .catch((e: unknown) => setError(e))
      .finally(() => {
        out.current = false;
        setBusy(false);
      });
  };

  // Inside the click: in a browser the new tab must open before anything is awaited.
  const openDesktop = () => {
    setError(null);
    openExternal(async () => {
      const { url } = await api.computerViewer(bot.id);
      if (typeof url !== "string" || url === "") throw new Error(NO_DESKTOP_LINK);
      return viewerUrl(url);
    }).catch((e: unknown) => setError(e));
  };

  const actions = computerActions(state);
  const held = state?.heldByUser === true;
  const start = () => act(() => api.startComputer(bot.id));
  const stop = () => act(() => api.stopComputer(bot.id));
  const toggleControl = () => act(() => api.controlComputer(bot.id, !held));

  return { panel, state, busy, error, actions, held, start, stop, toggleControl, openDesktop };
}
