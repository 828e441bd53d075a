import { useEffect } from "react";
import type { Message } from "@tolvane/wire";
import { useApp } from "./useApp";

function byIdOf(list: readonly Message[]): Map<string, Message> {
  const byId = new Map<string, Message>();
  for (const m of list) byId.set(m.id, m);
  return byId;
}

/**
 * Calls `onMessage` for every message of the thread's cached page that is
 * added or changed (by object identity) after the view began watching.
 */
export function useThreadMessages(threadId: string, onMessage: (m: Message) => void, enabled = true): void {
  useEffect(() => {
    if (!enabled) return;
    let last: readonly Message[] = useApp.getState().messages[threadId]?.list ?? [];
    let seen = byIdOf(last);
    return useApp.subscribe((s) => {
      const list = s.messages[threadId]?.list;
      if (!list || list === last) return;
      // A message at the same place as before is the one already seen; the
      // others are looked up by id. A list that only grew or had messages
      // replaced keeps every id, so the map is brought up to date instead of
      // built again.
      let kept = list.length >= last.length;
      for (let i = 0; i < list.length; i++) {
        const m = list[i];
        if (m === last[i]) continue;
        if (i < last.length && last[i].id !== m.id) kept = false;
        if (seen.get(m.id) !== m) onMessage(m);
        if (kept) seen.set(m.id, m);
      }
      if (!kept) seen = byIdOf(list);
      last = list;
    });
  }, [threadId, onMessage, enabled]);
}
