// The bot turns in progress, kept apart from the snapshot store so that token
// deltas re-render only the streaming bubbles. Deltas are buffered per stream
// key and applied at most once per animation frame, in one store change; a
// long reply's at most every `LONG_REPLY_INTERVAL`, since each change lays its
// bubble out again and a fast stream brings a token every frame or two.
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

/** A reply whose shown text has at least this many characters is a long one. */
export const LONG_REPLY = 2_000;
/** Milliseconds between two changes of a long reply's text, about: they fall on animation frames. */
export const LONG_REPLY_INTERVAL = 100;
/**
 * A long reply's text is applied in the first frame at most this much before
 * the interval is over, so that the change falls on the frame that ends it
 * (the sixth at 60 Hz) and is painted in it: no text waits longer than the
 * interval to be shown.
 */
const FRAME_EARLY = 8;

interface Pending {
  text: string;
  reasoning: string;
}

let buffer = new Map<string, Pending>();
/** When each long reply's text was last changed. */
let appliedAt = new Map<string, number>();
let frameScheduled = false;
let timer: ReturnType<typeof setTimeout> | null = null;
let timerDue = Infinity;

const now = () => (typeof performance === "object" ? performance.now() : Date.now());

function forget(key: string): void {
  buffer.delete(key);
  appliedAt.delete(key);
}

function normalise(turn: LiveTurn): LiveTurn {
  return typeof turn.text === "string" && typeof turn.reasoning === "string"
    ? turn
    : { ...turn, text: typeof turn.text === "string" ? turn.text : "", reasoning: typeof turn.reasoning === "string" ? turn.reasoning : "" };
}

export const useStream = create<StreamState>()((set) => ({
  live: emptyMap(),
  setLive: (key, turn) => {
    forget(key);
    set((s) => {
      if (turn) return { live: withEntry(s.live, key, normalise(turn)) };
      const live = withoutEntry(s.live, key);
      return live === s.live ? s : { live };
    });
  },
  reset: (turns) => {
    buffer = new Map();
    appliedAt = new Map();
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

function scheduleFrame(): void {
  if (frameScheduled) return;
  frameScheduled = true;
  const onFrame = () => {
    frameScheduled = false;
    flush();
  };
  if (typeof requestAnimationFrame === "function") requestAnimationFrame(onFrame);
  else setTimeout(onFrame, 16);
}

function scheduleAt(due: number): void {
  if (timer !== null && timerDue <= due) return;
  if (timer !== null) clearTimeout(timer);
  timerDue = due;
  timer = setTimeout(() => {
    timer = null;
    timerDue = Infinity;
    scheduleFrame();
  }, Math.max(0, due - now()));
}

/** Whether a turn's buffered text waits for `LONG_REPLY_INTERVAL`, and until when. */
function longDue(key: string, turn: LiveTurn | undefined): number | null {
  if (!turn || turn.text.length < LONG_REPLY) return null;
  return (appliedAt.get(key) ?? -Infinity) + LONG_REPLY_INTERVAL - FRAME_EARLY;
}

/** Applies the buffered text of every turn that is due, in one store change. */
function flush(): void {
  if (buffer.size === 0) return;
  const at = now();
  const { live: before } = useStream.getState();
  const taken = new Map<string, Pending>();
  let next = Infinity;
  for (const [key, add] of buffer) {
    const turn = hasKey(before, key) ? before[key] : undefined;
    const due = longDue(key, turn);
    if (due !== null && due > at) {
      next = Math.min(next, due);
      continue;
    }
    taken.set(key, add);
    buffer.delete(key);
  }
  if (next < Infinity) scheduleAt(next);
  if (taken.size === 0) return;
  useStream.setState((s) => {
    let live: Record<string, LiveTurn> | null = null;
    for (const [key, add] of taken) {
      const turn = hasKey(s.live, key) ? s.live[key] : undefined;
      if (!turn) continue; // the turn ended: its late text is dropped
      live ??= copyMap(s.live);
      const text = turn.text + add.text;
      live[key] = { ...turn, text, reasoning: turn.reasoning + add.reasoning };
      if (text.length >= LONG_REPLY) appliedAt.set(key, at);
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
  const { live } = useStream.getState();
  const due = longDue(key, hasKey(live, key) ? live[key] : undefined);
  if (due === null || due <= now()) scheduleFrame();
  else scheduleAt(due);
}

/** The reply is stored: drop its streamed copy but keep the turn live until it ends. */
export function commitStream(key: string): void {
  forget(key);
  useStream.setState((s) => {
    const turn = hasKey(s.live, key) ? s.live[key] : undefined;
    if (!turn || (turn.text === "" && turn.reasoning === "")) return s;
    return { live: withEntry(s.live, key, { ...turn, text: "", reasoning: "" }) };
  });
}
