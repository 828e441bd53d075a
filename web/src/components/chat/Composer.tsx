// The composer at the bottom of a conversation: the text field, the "@"
// mention list over it in channels, the stop button while a turn runs and
// the send button. Its draft, mentions and keys are useComposer's; the send
// itself (a pending bubble at once, then the request) is state/send's.
import { ArrowUp, Square } from "lucide-react";
import { BotAvatar, Name } from "../ui";
import { useComposer } from "./useComposer";

export interface ComposerProps {
  threadId: string;
  running?: boolean;
  disabled?: boolean;
  /** A channel's member bot ids; absent in a bot's chat. */
  mentionables?: readonly string[];
}

export function Composer({ threadId, running = false, disabled = false, mentionables }: ComposerProps) {
  const { field, text, suggestions, showing, highlight, send, stop, insert, onChange, onSelect, onKeyDown } =
    useComposer({ threadId, running, disabled, mentionables });

  const placeholder = running
    ? "Message (sent after this turn)"
    : mentionables
      ? "Message — @mention a bot to bring it in"
      : "Message";
  const blank = text.trim() === "";

  return (
    <div className="border-t border-line px-3 pt-3 pb-[max(0.75rem,env(safe-area-inset-bottom))]">
      <div className="relative mx-auto flex max-w-[760px] items-end gap-2 rounded-2xl border border-line bg-panel-2 px-3 py-2">
        {showing && (
          <ul
            role="listbox"
            aria-label="Mention a member"
            className="surface-float absolute bottom-full left-1/2 mb-2 w-full max-w-[20rem] -translate-x-1/2 rounded-xl p-1"
          >
            {suggestions.map((bot, i) => (
              <li
                key={bot.id}
                role="option"
                aria-selected={i === highlight}
                onPointerDown={(e) => {
                  e.preventDefault();
                  insert(bot);
                }}
                onMouseDown={(e) => e.preventDefault()}
                className={`flex cursor-pointer items-center gap-2 rounded-lg px-2 py-1.5 ${
                  i === highlight ? "row-active" : "hover:bg-hover"
                }`}
              >
                <BotAvatar bot={bot} size="xs" />
                <Name text={bot.name} className="text-sm" />
                {/* The title yields first, down to 5rem; the name keeps at least as much. */}
                {bot.title && <Name text={bot.title} className="shrink-[8] text-xs text-muted" />}
              </li>
            ))}
          </ul>
        )}
        <textarea
          ref={field}
          rows={1}
          value={text}
          aria-label="Message"
          placeholder={placeholder}
          onChange={onChange}
          onSelect={onSelect}
          onKeyDown={onKeyDown}
          className="max-h-48 min-h-6 flex-1 resize-none overflow-y-auto bg-transparent py-1 text-[15px] leading-6 outline-none placeholder:text-muted"
        />
        {running && (
          <button type="button" className="icon-btn shrink-0" aria-label="Stop" title="Stop (Esc)" onClick={stop}>
            <Square aria-hidden="true" className="size-3.5 fill-current" />
          </button>
        )}
        <button
          type="button"
          className="btn btn-primary size-8 shrink-0 rounded-full p-0"
          aria-label="Send"
          disabled={disabled || blank}
          onClick={send}
        >
          <ArrowUp aria-hidden="true" className="size-4" />
        </button>
      </div>
    </div>
  );
}
