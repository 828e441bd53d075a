// A hands-free voice call with a bot, over the chat area. The browser's
// recogniser turns speech into text for the call controller; the controller
// says the replies, the progress lines and the permission questions, and
// turns the microphone on and off between turns.
import { useRef } from "react";
import { Mic, MicOff, PhoneOff } from "lucide-react";
import type { Bot } from "@tolvane/wire";
import { callStatus, type CallStatus } from "../../lib/call";
import { BotAvatar, ErrorLine, usePanelFocus } from "../ui";
import { useCall } from "./useCall";

export const NO_RECOGNITION =
  "This browser can't recognise speech. Try Chrome, Edge or Safari — replies will still be read aloud.";

const RING: Readonly<Record<CallStatus["ring"], string>> = {
  speaking: "ring-accent animate-pulse",
  hearing: "ring-ok",
  still: "ring-line",
};

export interface CallOverlayProps {
  bot: Bot;
  threadId: string;
  onClose(): void;
}

export default function CallOverlay({ bot, threadId, onClose }: CallOverlayProps) {
  // The call has the focus while it is on, and gives it back when it ends.
  const overlay = useRef<HTMLDivElement>(null);
  usePanelFocus(overlay, true);
  const { phase, interim, muted, hearing, micError, speechError, Recognition, toggleMute } = useCall(bot, threadId);

  const status = callStatus(phase, { muted, hearing, micOff: !Recognition || micError !== null });
  const ring = RING[status.ring];
  return (
    <div
      ref={overlay}
      role="dialog"
      aria-label={`Call with ${bot.name}`}
      className="absolute inset-0 z-30 flex flex-col items-center justify-center-safe gap-3 overflow-y-auto bg-bg/95 p-6 text-center backdrop-blur-sm"
    >
      <div data-phase={phase} data-ring={status.ring} className={`rounded-full p-1.5 ring-4 transition-colors ${ring}`}>
        <BotAvatar bot={bot} size="lg" />
      </div>
      <div className="max-w-full min-w-0">
        <div title={bot.name} className="line-clamp-2 text-lg font-semibold wrap-anywhere">
          {bot.name}
        </div>
        {bot.title && (
          <div title={bot.title} className="truncate text-sm text-muted">
            {bot.title}
          </div>
        )}
      </div>
      <div className={`text-sm ${phase === "approval" && !muted ? "font-medium text-accent" : "text-muted"}`}>
        {status.label}
      </div>
      {interim && <div className="max-w-md text-sm text-muted italic">{interim}</div>}
      {!Recognition && <p className="max-w-md text-sm text-danger">{NO_RECOGNITION}</p>}
      <ErrorLine error={micError} className="max-w-md text-sm" />
      <ErrorLine error={speechError} className="max-w-md text-sm" />
      <div className="mt-2 flex items-center gap-3">
        <button
          type="button"
          className="btn btn-secondary"
          aria-pressed={muted}
          disabled={!Recognition}
          onClick={toggleMute}
        >
          {muted ? <MicOff aria-hidden="true" className="size-4" /> : <Mic aria-hidden="true" className="size-4" />}
          {muted ? "Unmute" : "Mute"}
        </button>
        <button type="button" className="btn btn-danger" onClick={onClose}>
          <PhoneOff aria-hidden="true" className="size-4" />
          End call
        </button>
      </div>
    </div>
  );
}
