// The composer at the bottom of a conversation: sends the person's text with
// a send id of its own (shown at once as a pending bubble), stops a running
// turn, keeps a draft per thread and completes "@" mentions in channels.
import { useEffect, useLayoutEffect, useRef, useState, type KeyboardEvent } from "react";
import { useShallow } from "zustand/react/shallow";
import { ArrowUp, Square } from "lucide-react";
import type { Bot } from "@tolvane/wire";
import { api } from "../../lib/api";
import { mentionQuery, mentionSuggestions } from "../../lib/mentions";
import { requestNotificationPermission } from "../../lib/notifications";
import { useApp } from "../../state/useApp";
import { BotAvatar } from "../ui";

/** Unsent texts by thread id, for the page's lifetime. */
export const drafts = new Map<string, string>();

/** An input method is composing: its keys belong to it. */
const composing = (e: KeyboardEvent) => e.nativeEvent.isComposing || e.keyCode === 229;

export interface ComposerProps {
  threadId: string;
  running?: boolean;
  disabled?: boolean;
  /** A channel's member bot ids; absent in a bot's chat. */
  mentionables?: readonly string[];
}

export function Composer({ threadId, running = false, disabled = false, mentionables }: ComposerProps) {
  const field = useRef<HTMLTextAreaElement>(null);
  const [served, setServed] = useState(threadId);
  const [text, setText] = useState(() => drafts.get(threadId) ?? "");
  const [caret, setCaret] = useState(0);
  const [highlight, setHighlight] = useState(0);
  const [lastQuery, setLastQuery] = useState<string | null>(null);

  // Given another thread without being made anew: show that thread's draft.
  if (served !== threadId) {
    setServed(threadId);
    setText(drafts.get(threadId) ?? "");
    setCaret(0);
  }

  const mention = mentionables ? mentionQuery(text, caret) : null;
  const suggestions = useApp(
    useShallow((s) => (mention && mentionables ? mentionSuggestions(mentionables, s.bots, mention.query) : [])),
  );
  const query = mention?.query ?? null;
  if (query !== lastQuery) {
    setLastQuery(query);
    setHighlight(0);
  }
  const showing = suggestions.length > 0;

  // The field takes the focus when its chat opens, but not from a tab the
  // arrow keys moved to: the focus stays on that tab.
  useEffect(() => {
    const at = document.activeElement;
    if (at instanceof HTMLElement && at.getAttribute("role") === "tab" && at.dataset.arrowed === "true") return;
    field.current?.focus();
  }, [threadId]);

  useLayoutEffect(() => {
    // One line at first, growing with the text up to its maximum height.
    const el = field.current;
    if (!el) return;
    el.style.height = "auto";
    el.style.height = `${el.scrollHeight}px`;
  }, [text]);

  const change = (value: string) => {
    setText(value);
    drafts.set(threadId, value);
  };

  const send = () => {
    const trimmed = text.trim();
    if (trimmed === "" || disabled) return;
    const id = threadId;
    const sendId = crypto.randomUUID();
    const store = useApp.getState();
    store.addPending(id, { sendId, text: trimmed, at: Date.now() });
    change("");
    setCaret(0);
    requestNotificationPermission();
    api.send(id, trimmed, sendId).then(
      (answer) => useApp.getState().resolvePending(id, sendId, false, answer?.message),
      () => useApp.getState().resolvePending(id, sendId, true),
    );
    field.current?.focus();
  };

  const stop = () => {
    api.interrupt(threadId).catch(() => {});
  };

  const insert = (bot: Bot) => {
    if (!mention) return;
    const next = `${text.slice(0, mention.start)}@${bot.name} ${text.slice(caret)}`;
    const at = mention.start + bot.name.length + 2;
    change(next);
    setCaret(at);
    requestAnimationFrame(() => {
      const el = field.current;
      if (el) el.setSelectionRange(at, at);
    });
  };

  const onKeyDown = (e: KeyboardEvent<HTMLTextAreaElement>) => {
    if (composing(e)) return;
    if (showing) {
      if (e.key === "ArrowDown" || e.key === "ArrowUp") {
        e.preventDefault();
        const step = e.key === "ArrowDown" ? 1 : -1;
        setHighlight((h) => (h + step + suggestions.length) % suggestions.length);
        return;
      }
      if ((e.key === "Enter" || e.key === "Tab") && !e.shiftKey) {
        e.preventDefault();
        insert(suggestions[Math.min(highlight, suggestions.length - 1)]!);
        return;
      }
    }
    if (e.key === "Enter" && !e.shiftKey) {
      e.preventDefault();
      send();
      return;
    }
    if (e.key === "Escape" && running) {
      // Taken: nothing around the composer closes on this key too.
      e.preventDefault();
      stop();
    }
  };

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
                <span className="truncate text-sm">{bot.name}</span>
                {bot.title && <span className="truncate text-xs text-muted">{bot.title}</span>}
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
          onChange={(e) => {
            change(e.target.value);
            setCaret(e.target.selectionStart);
          }}
          onSelect={(e) => setCaret(e.currentTarget.selectionStart)}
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
