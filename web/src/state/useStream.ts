// The bot turns in progress, kept apart from the snapshot store so that token
// deltas re-render only the streaming bubbles. Deltas are buffered per stream
// key and applied at most once per animation frame, in one store change; a
// long reply's less often, since each change lays its bubble out again and a
// fast stream brings a token every frame or two: its buffered text is applied
// in a frame asked for early enough that the frame still shows its oldest
// delta within `LONG_REPLY_INTERVAL` of that delta's arrival.
import { create } from "zustand";
import type { LiveTurn, StreamKind } from "@tolvane/wire";
import { copyMap, emptyMap, hasKey, withEntry, withoutEntry } from "../lib/guards";
import { moduleState } from "../lib/moduleState";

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
/**
 * Milliseconds a long reply's delta may wait, from its arrival to the frame
 * that shows it drawn. Its text is applied less often than once a frame, but
 * never later than that allows.
 */
export const LONG_REPLY_INTERVAL = 100;
/**
 * How long before `LONG_REPLY_INTERVAL` is over, counted from the oldest
 * buffered delta, a long reply's timer asks for the frame that applies it:
 * up to one frame at 60 Hz to wait for that frame, and the rest for the
 * frame's own render and paint and for a timer or frame that comes late.
 */
const APPLY_LEAD = 30;

interface Pending {
  text: string;
  reasoning: string;
  /** When the oldest of these deltas arrived. */
  since: number;
}

/** The deltas not applied yet, by turn, and when their frame and timer are due. */
const state = moduleState(() => ({
  buffer: new Map<string, Pending>(),
  due: { frame: false, timer: null as ReturnType<typeof setTimeout> | null, at: Infinity },
}));

const now = () => (typeof performance === "object" ? performance.now() : Date.now());

function forget(key: string): void {
  state.buffer.delete(key);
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
    state.buffer.clear();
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
  if (state.due.frame) return;
  state.due.frame = true;
  const onFrame = () => {
    state.due.frame = false;
    flush();
  };
  if (typeof requestAnimationFrame === "function") requestAnimationFrame(onFrame);
  else setTimeout(onFrame, 16);
}

function scheduleAt(at: number): void {
  if (state.due.timer !== null && state.due.at <= at) return;
  if (state.due.timer !== null) clearTimeout(state.due.timer);
  state.due.at = at;
  state.due.timer = setTimeout(() => {
    state.due.timer = null;
    state.due.at = Infinity;
    scheduleFrame();
  }, Math.max(0, at - now()));
}

/**
 * When the frame that applies a turn's buffered text is asked for: at once
 * (null) for a short reply, else `APPLY_LEAD` before its oldest delta has
 * waited `LONG_REPLY_INTERVAL`.
 */
function longDue(pending: Pending, turn: LiveTurn | undefined): number | null {
  if (!turn || turn.text.length < LONG_REPLY) return null;
  return pending.since + LONG_REPLY_INTERVAL - APPLY_LEAD;
}

/** Applies the buffered text of every turn that is due, in one store change. */
function flush(): void {
  if (state.buffer.size === 0) return;
  const at = now();
  const { live: before } = useStream.getState();
  const taken = new Map<string, Pending>();
  let next = Infinity;
  for (const [key, add] of state.buffer) {
    const turn = hasKey(before, key) ? before[key] : undefined;
    const due = longDue(add, turn);
    if (due !== null && due > at) {
      next = Math.min(next, due);
      continue;
    }
    taken.set(key, add);
    state.buffer.delete(key);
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
    }
    return live ? { live } : s;
  });
}

export function pushDelta(key: string, kind: StreamKind, delta: string): void {
  if (typeof delta !== "string" || delta === "") return;
  let pending = state.buffer.get(key);
  if (!pending) {
    pending = { text: "", reasoning: "", since: now() };
    state.buffer.set(key, pending);
  }
  if (kind === "assistant_text") pending.text += delta;
  else pending.reasoning += delta;
  const { live } = useStream.getState();
  const due = longDue(pending, hasKey(live, key) ? live[key] : undefined);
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
