// A bot's computer beside the chat: its live screen, start and stop, a link
// that opens its desktop, and taking over control from the bot.
import { memo, type ReactNode } from "react";
import { ExternalLink, Hand, LoaderCircle, Monitor, Power, X } from "lucide-react";
import type { Bot, ComputerState } from "@tolvane/wire";
import { busyButton, ErrorLine } from "../ui";
import { isScreenPicture } from "../../lib/guards";
import { useApp } from "../../state/useApp";
import { KIND_LABEL, STATUS_LABEL, STATUS_TINT } from "./computer";
import { useComputerPanel } from "./useComputerPanel";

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
  const { panel, state, busy, error, actions, held, start, stop, toggleControl, openDesktop } = useComputerPanel(bot);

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
              onClick={start}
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
              onClick={stop}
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
              onClick={toggleControl}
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
