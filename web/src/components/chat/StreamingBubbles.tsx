// The bubbles of the bot replies still streaming in a thread. The set of
// bubbles follows the list of stream keys only; each bubble follows its own
// live turn, so a delta redraws that one bubble.
import { memo } from "react";
import { useShallow } from "zustand/react/shallow";
import { liveIn, streamKey, useStream } from "../../state/useStream";
import { useApp } from "../../state/useApp";
import { BotAvatar, RichText } from "../ui";
import { SenderName } from "./MessageItem";
import { useThreadView } from "./ThreadView";

/** Past this many characters a streaming text is shown plain. */
export const STREAM_MARKDOWN_LIMIT = 20_000;

/** Milliseconds of one blink of the caret: shown for the first half, hidden for the second. */
export const CARET_BLINK = 1_000;

/** Blinks a caret (`.caret`) while it is shown, by its `data-caret-off` attribute. */
export function blinkCaret(node: HTMLElement | null): (() => void) | undefined {
  if (!node) return undefined;
  const timer = setInterval(() => node.toggleAttribute("data-caret-off"), CARET_BLINK / 2);
  return () => clearInterval(timer);
}

export function StreamingBubbles({ threadId }: { threadId: string }) {
  const keys = useStream(useShallow((s) => liveIn(s.live, threadId).map((t) => streamKey(t.threadId, t.botId))));
  if (keys.length === 0) return null;
  return (
    <div aria-live="off" className="flex flex-col gap-3">
      {keys.map((key) => (
        <StreamingBubble key={key} streamKey={key} />
      ))}
    </div>
  );
}

const StreamingBubble = memo(function StreamingBubble({ streamKey: key }: { streamKey: string }) {
  const turn = useStream((s) => s.live[key]);
  const view = useThreadView();
  const bot = useApp((s) => (turn ? s.bots[turn.botId] : undefined));
  if (!turn) return null;
  const sender = view.kind === "channel" && bot ? bot : null;
  return (
    <div className="flex items-end gap-2" data-stream-key={key}>
      {sender && <BotAvatar bot={{ ...sender, activity: "idle" }} size="xs" />}
      {/* Laid out and painted apart (`contain: content`): a change of the text redraws the bubble alone. */}
      <div className="max-w-[85%] min-w-0 rounded-2xl rounded-bl-md border border-line bg-bubble-bot px-3.5 py-2 text-[15px] leading-relaxed [contain:content]">
        {sender && <SenderName bot={sender} />}
        {turn.text !== "" ? (
          <div className="caret" ref={blinkCaret}>
            <RichText text={turn.text} plain={turn.text.length > STREAM_MARKDOWN_LIMIT} streaming />
          </div>
        ) : (
          <div className="flex h-6 items-center gap-2">
            <span role="img" aria-label="Working" className="flex items-center gap-1">
              {[0, 120, 240].map((delay) => (
                <span
                  key={delay}
                  className="size-1.5 animate-bounce rounded-full bg-muted"
                  style={{ animationDelay: `${delay}ms` }}
                />
              ))}
            </span>
            {turn.reasoning !== "" && <span className="text-xs text-muted">thinking…</span>}
          </div>
        )}
      </div>
    </div>
  );
});
