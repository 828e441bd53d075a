// The bot turns in progress, kept apart from the snapshot store so that token
// deltas re-render only the streaming bubbles. Deltas are buffered per stream
// key and applied at most once per animation frame, in one store change.
import { create } from "zustand";
import type { LiveTurn, StreamKind } from "@tolvane/wire";
import { copyMap, emptyMap, hasKey, withEntry, withoutEntry } from "../lib/guards";

export interface StreamState {
  /** Live turns by stream key (see `streamKey`). */
  live: Record<string, LiveTurn>;
  setLive(key: string, turn: LiveTurn | null): void;
  reset(turns: readonly LiveTurn[]): void;
}

export function streamKey(threadId: string, botId: string): string {
  return `${threadId}:${botId}`;
}

interface Pending {
  text: string;
  reasoning: string;
}

let buffer = new Map<string, Pending>();
let flushScheduled = false;

function normalise(turn: LiveTurn): LiveTurn {
  return typeof turn.text === "string" && typeof turn.reasoning === "string"
    ? turn
    : { ...turn, text: typeof turn.text === "string" ? turn.text : "", reasoning: typeof turn.reasoning === "string" ? turn.reasoning : "" };
}

export const useStream = create<StreamState>()((set) => ({
  live: emptyMap(),
  setLive: (key, turn) => {
    buffer.delete(key);
    set((s) => {
      if (turn) return { live: withEntry(s.live, key, normalise(turn)) };
      const live = withoutEntry(s.live, key);
      return live === s.live ? s : { live };
    });
  },
  reset: (turns) => {
    buffer = new Map();
    const live = emptyMap<LiveTurn>();
    for (const t of turns) live[streamKey(t.threadId, t.botId)] = normalise(t);
    set({ live });
  },
}));

/** One thread's turns, oldest first. */
export function liveIn(live: Record<string, LiveTurn>, threadId: string): LiveTurn[] {
  return Object.values(live)
    .filter((t) => t.threadId === threadId)
    .sort((a, b) => a.startedAt - b.startedAt);
}

function scheduleFlush(): void {
  if (flushScheduled) return;
  flushScheduled = true;
  if (typeof requestAnimationFrame === "function") requestAnimationFrame(flush);
  else setTimeout(flush, 16);
}

function flush(): void {
  flushScheduled = false;
  if (buffer.size === 0) return;
  const taken = buffer;
  buffer = new Map();
  useStream.setState((s) => {
    let live: Record<string, LiveTurn> | null = null;
    for (const [key, add] of taken) {
      const turn = hasKey(s.live, key) ? s.live[key] : undefined;
      if (!turn) continue; // the turn ended: its late text is dropped
      live ??= copyMap(s.live);
      live[key] = { ...turn, text: turn.text + add.text, reasoning: turn.reasoning + add.reasoning };
    }
    return live ? { live } : s;
  });
}

export function pushDelta(key: string, kind: StreamKind, delta: string): void {
  if (typeof delta !== "string" || delta === "") return;
  let pending = buffer.get(key);
  if (!pending) {
    pending = { text: "", reasoning: "" };
    buffer.set(key, pending);
  }
  if (kind === "assistant_text") pending.text += delta;
  else pending.reasoning += delta;
  scheduleFlush();
}

/** The reply is stored: drop its streamed copy but keep the turn live until it ends. */
export function commitStream(key: string): void {
  buffer.delete(key);
  useStream.setState((s) => {
    const turn = hasKey(s.live, key) ? s.live[key] : undefined;
    if (!turn || (turn.text === "" && turn.reasoning === "")) return s;
    return { live: withEntry(s.live, key, { ...turn, text: "", reasoning: "" }) };
  });
}
