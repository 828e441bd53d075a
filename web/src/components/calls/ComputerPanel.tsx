// A bot's computer beside the chat: its live screen, start and stop, a link
// that opens its desktop, and taking over control from the bot.
import { memo, useEffect, useRef, useState, type ReactNode } from "react";
import { ExternalLink, Hand, LoaderCircle, Monitor, Power, X } from "lucide-react";
import type { Bot, ComputerState } from "@tolvane/wire";
import { api } from "../../lib/api";
import { ErrorLine, usePanelFocus } from "../ui";
import { isScreenPicture } from "../../lib/guards";
import { openExternal } from "../../lib/openExternal";
import { useApp } from "../../state/useApp";
import {
  KIND_LABEL,
  NO_DESKTOP_LINK,
  STATUS_LABEL,
  STATUS_TINT,
  computerActions,
  viewerUrl,
} from "./computer";
import { busyButton } from "../ui";

const NOTE: Readonly<Record<ComputerState["kind"], ReactNode>> = {
  vm: (
    <>
      An isolated Linux desktop on your machine. Files the bot saves in <code className="font-mono">~/workspace</code>{" "}
      stay with this bot.
    </>
  ),
  cloud: "Stopping pauses billing; the disk is kept for next time.",
  host: "The bot asks before each action on your own computer, unless its approval mode says otherwise.",
};

/** The screen box; it alone draws again when a new picture arrives. */
const Screen = memo(function Screen({ botId, name, status }: { botId: string; name: string; status?: string }) {
  const held = useApp((s) => (Object.hasOwn(s.screens, botId) ? s.screens[botId] : undefined));
  // A live frame's picture is shown only when it is an image.
  const picture = held && isScreenPicture(held) ? held : undefined;
  return (
    <div className="relative grid aspect-[16/10] w-full place-items-center overflow-hidden rounded-lg bg-black">
      {picture ? (
        <img
          src={`data:${picture.mime};base64,${picture.data}`}
          alt={`${name}'s screen`}
          className="size-full object-contain"
        />
      ) : (
        // While it starts, the spinner sits above the text rather than over it.
        <span className="flex flex-col items-center gap-3 px-4 text-center text-sm text-white/60">
          {status === "starting" && <LoaderCircle aria-label="Starting" className="size-8 animate-spin text-white" />}
          {status === "ready" ? "The screen appears when the bot acts." : "No screen yet"}
        </span>
      )}
      {status === "starting" && picture && (
        <span className="absolute inset-0 grid place-items-center bg-black/40">
          <LoaderCircle aria-label="Starting" className="size-8 animate-spin text-white" />
        </span>
      )}
    </div>
  );
});

export interface ComputerPanelProps {
  bot: Bot;
  onClose(): void;
}

export default function ComputerPanel({ bot, onClose }: ComputerPanelProps) {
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
  return (
    <aside
      ref={panel}
      aria-label="Computer"
      className="z-20 flex w-[min(26rem,40vw)] shrink-0 flex-col gap-3 overflow-y-auto border-l border-line bg-panel p-3 max-[64rem]:absolute max-[64rem]:inset-y-0 max-[64rem]:right-0 max-[64rem]:w-[min(26rem,100%)] max-[64rem]:shadow-(--shadow)"
    >
      <header className="flex items-center gap-2">
        <Monitor aria-hidden="true" className="size-4 shrink-0 text-muted" />
        <h2 className="min-w-0 truncate text-sm font-semibold">{state ? KIND_LABEL[state.kind] : "Computer"}</h2>
        {state && (
          <span
            data-status={state.status}
            className={`shrink-0 rounded-full px-2 py-0.5 text-xs font-medium ${STATUS_TINT[state.status]}`}
          >
            {held ? "You're in control" : STATUS_LABEL[state.status]}
          </span>
        )}
        <button
          type="button"
          className="icon-btn ml-auto shrink-0"
          aria-label="Close computer panel"
          data-autofocus=""
          onClick={onClose}
        >
          <X aria-hidden="true" className="size-4" />
        </button>
      </header>
      <Screen botId={bot.id} name={bot.name} status={state?.status} />
      {state?.detail && <p className="text-xs text-muted wrap-anywhere">{state.detail}</p>}
      <ErrorLine error={error} className="text-xs" />
      {actions.length > 0 && (
        <div className="flex flex-wrap gap-2">
          {actions.includes("start") && (
            <button
              type="button"
              className="btn btn-primary"
              {...busyButton(busy)}
              onClick={() => act(() => api.startComputer(bot.id))}
            >
              <Power aria-hidden="true" className="size-4" />
              Start
            </button>
          )}
          {actions.includes("stop") && (
            <button
              type="button"
              className="btn btn-secondary"
              {...busyButton(busy)}
              onClick={() => act(() => api.stopComputer(bot.id))}
            >
              <Power aria-hidden="true" className="size-4" />
              Stop
            </button>
          )}
          {actions.includes("open") && (
            <button type="button" className="btn btn-secondary" onClick={openDesktop}>
              <ExternalLink aria-hidden="true" className="size-4" />
              Open desktop
            </button>
          )}
          {actions.includes("control") && (
            <button
              type="button"
              className={`btn ${held ? "btn-primary" : "btn-secondary"}`}
              aria-pressed={held}
              title={held ? "Let the bot use the computer again" : "Pause the bot's actions while you use it"}
              {...busyButton(busy)}
              onClick={() => act(() => api.controlComputer(bot.id, !held))}
            >
              <Hand aria-hidden="true" className="size-4" />
              {held ? "Hand back" : "Take control"}
            </button>
          )}
        </div>
      )}
      {state && <p className="text-xs text-muted">{NOTE[state.kind]}</p>}
    </aside>
  );
}
