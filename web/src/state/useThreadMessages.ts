import { useEffect } from "react";
import type { Message } from "@tolvane/wire";
import { useApp } from "./useApp";

function byIdOf(list: readonly Message[] | undefined): Map<string, Message> {
  return new Map((list ?? []).map((m) => [m.id, m]));
}

/**
 * Calls `onMessage` for every message of the thread's cached page that is
 * added or changed (by object identity) after the view began watching.
 */
export function useThreadMessages(threadId: string, onMessage: (m: Message) => void, enabled = true): void {
  useEffect(() => {
    if (!enabled) return;
    let seen = byIdOf(useApp.getState().messages[threadId]?.list);
    return useApp.subscribe((s) => {
      const list = s.messages[threadId]?.list;
      if (!list) return;
      for (const m of list) if (seen.get(m.id) !== m) onMessage(m);
      seen = byIdOf(list);
    });
  }, [threadId, onMessage, enabled]);
}
