// The composer's draft and keys: the text kept per thread, the caret, the
// "@" mention list of a channel with its highlight, and what Enter, Tab, the
// arrows and Escape do in the field.
import {
  useEffect,
  useLayoutEffect,
  useRef,
  useState,
  type ChangeEvent,
  type KeyboardEvent,
  type SyntheticEvent,
} from "react";
import { useShallow } from "zustand/react/shallow";
import type { Bot } from "@tolvane/wire";
import { api } from "../../lib/api";
import { mentionQuery, mentionSuggestions } from "../../lib/mentions";
import { sendMessage } from "../../state/send";
import { useApp } from "../../state/useApp";
import { moduleState } from "../../lib/moduleState";

/** Unsent texts by thread id, for the page's lifetime. */
const state = moduleState(() => ({ drafts: new Map<string, string>() }));

/** The unsent texts by thread id. */
export const unsentDrafts = (): ReadonlyMap<string, string> => state.drafts;

/** An input method is composing: its keys belong to it. */
const composing = (e: KeyboardEvent) => e.nativeEvent.isComposing || e.keyCode === 229;

export interface ComposerInput {
  threadId: string;
  running: boolean;
  disabled: boolean;
  /** A channel's member bot ids; absent in a bot's chat. */
  mentionables?: readonly string[];
}

export function useComposer({ threadId, running, disabled, mentionables }: ComposerInput) {
  const field = useRef<HTMLTextAreaElement>(null);
  const [served, setServed] = useState(threadId);
  const [text, setText] = useState(() => state.drafts.get(threadId) ?? "");
  const [caret, setCaret] = useState(0);
  const [highlight, setHighlight] = useState(0);
  const [lastQuery, setLastQuery] = useState<string | null>(null);

  // Given another thread without being made anew: show that thread's draft.
  if (served !== threadId) {
    setServed(threadId);
    setText(state.drafts.get(threadId) ?? "");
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
    state.drafts.set(threadId, value);
  };

  const send = () => {
    if (disabled || sendMessage(threadId, text) === null) return;
    change("");
    setCaret(0);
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

  const onChange = (e: ChangeEvent<HTMLTextAreaElement>) => {
    change(e.target.value);
    setCaret(e.target.selectionStart);
  };
  const onSelect = (e: SyntheticEvent<HTMLTextAreaElement>) => setCaret(e.currentTarget.selectionStart);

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

  return { field, text, suggestions, showing, highlight, send, stop, insert, onChange, onSelect, onKeyDown };
}
