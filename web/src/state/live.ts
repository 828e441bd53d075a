// The live channel: one Server-Sent Events connection to /api/events that
// keeps the stores current. A snapshot is loaded on the first "hello" and
// after every connection the server does not resume; frames that arrive
// while it loads are held and replayed on top of it, in order. A stream
// whose server announced a heartbeat and then misses two of them is taken
// for lost (a stopped server keeps its connections open) and made anew.
import type { Bootstrap, ContentDeltaEvent, Notification, ServerFrame } from "@tolvane/wire";
import { useApp } from "./useApp";
import { commitStream, pushDelta, streamKey, useStream } from "./useStream";
import { API_BASE, api } from "../lib/api";
import { decodeFrame } from "../lib/frames";
import { isObj } from "../lib/guards";
import { moduleState } from "../lib/moduleState";

export const MIN_BACKOFF = 500;
export const MAX_BACKOFF = 10_000;

/**
 * A stream that has carried nothing for this many heartbeat intervals missed
 * two heartbeats (half an interval allowed for their way): its server takes
 * no part any more, though its connection stays open (a stopped process).
 */
export const SILENT_BEATS = 2.5;

/** The interval a heartbeat ("ping" event) announces, in ms; null when it gives none that is usable. */
function heartbeatInterval(data: unknown): number | null {
  let v: unknown;
  try {
    v = typeof data === "string" ? JSON.parse(data) : undefined;
  } catch {
    return null;
  }
  const ms = isObj(v) ? v.everyMs : undefined;
  return typeof ms === "number" && Number.isFinite(ms) && ms >= 50 && ms <= 600_000 ? ms : null;
}

const CLOSED = 2; // EventSource.CLOSED

export interface LiveOptions {
  onNotify?: (notification: Notification) => void;
  /**
   * The stream is refused: the browser gave up on it (the server answered it
   * with an error status, which an event source does not tell), or it failed
   * twice in a row without opening. The owner may ask the server why; the
   * channel keeps reconnecting meanwhile.
   */
  onRefused?: () => void;
}

interface Held {
  id: string;
  frame: ServerFrame;
}

function validSnapshot(v: unknown): v is Bootstrap {
  return isObj(v) && Array.isArray(v.bots) && Array.isArray(v.threads);
}

// Frames the client could not use, counted over the page's life.
const state = moduleState(() => ({ droppedFrames: 0 }));

function decode(data: unknown): ServerFrame | null {
  const decoded = decodeFrame(data);
  if ("frame" in decoded) return decoded.frame;
  state.droppedFrames++;
  console.warn(`Live frame dropped (${decoded.dropped}); ${state.droppedFrames} dropped so far`);
  return null;
}

/**
 * Applies decoded frames in their order: streamed text goes to the
 * streaming store, the rest to the snapshot store in one change. A bot's
 * stored text reply first clears its streamed copy.
 */
export function dispatchFrames(frames: readonly ServerFrame[]): void {
  const stored: ServerFrame[] = [];
  for (const frame of frames) {
    switch (frame.kind) {
      case "runtime": {
        if (frame.event.type !== "content.delta") continue; // other events are read by nobody
        const ev = frame.event as ContentDeltaEvent;
        if (ev.botId) pushDelta(streamKey(ev.threadId, ev.botId), ev.streamKind, ev.delta);
        continue;
      }
      case "turn":
        useStream.getState().setLive(streamKey(frame.threadId, frame.botId), frame.live);
        continue;
      case "message": {
        const m = frame.message;
        if (m.role === "bot" && m.kind === "text" && typeof m.botId === "string" && m.botId !== "") {
          commitStream(streamKey(m.threadId, m.botId));
        }
        break;
      }
    }
    stored.push(frame);
  }
  if (stored.length > 0) useApp.getState().applyFrames(stored);
}

/** Applies one decoded frame at once. */
export function dispatchFrame(frame: ServerFrame): void {
  dispatchFrames([frame]);
}

/**
 * How long frames wait for an animation frame before a timer applies them:
 * a page that was hidden after they were queued gets none. A page already
 * hidden applies them on a short timer instead.
 */
export const FRAME_FALLBACK_MS = 100;
export const HIDDEN_BATCH_MS = 16;

/**
 * A backlog (a resumed stream's replay, a big import) arrives as frames back
 * to back. Applied at every animation frame it would cost a store change and
 * a render each time, and in an engine that gives a slow render the next
 * frame at once, that render would take turns with a handful of frames:
 * dozens of changes over seconds instead of one. So while frames came since
 * the last look and the newest is less than `BACKLOG_QUIET_MS` old, the
 * batch waits for the next look, up to `BACKLOG_MAX_WAIT_MS` after its first
 * frame, so that a stream that never pauses is still shown. A lone frame
 * waits at most one animation frame more.
 */
export const BACKLOG_QUIET_MS = 4;
export const BACKLOG_MAX_WAIT_MS = 1000;

const isDelta = (frame: ServerFrame) => frame.kind === "runtime" && frame.event.type === "content.delta";

// Event ids are "<epoch>-<counter>": within one server instance they are
// ordered, so a frame at or before the snapshot's position is already in it.
function eventPosition(id: string): { epoch: string; n: number } | null {
  const m = /^(.+)-(\d+)$/.exec(id);
  if (!m) return null;
  const n = Number(m[2]);
  return Number.isSafeInteger(n) ? { epoch: m[1], n } : null;
}

function atOrBefore(id: string, through: string): boolean {
  if (id === "") return false;
  if (id === through) return true;
  const a = eventPosition(id);
  const b = eventPosition(through);
  return a !== null && b !== null && a.epoch === b.epoch && a.n <= b.n;
}

export function startLiveEvents(options: LiveOptions = {}): () => void {
  let source: EventSource | null = null;
  let lastId: string | null = null;
  let backoff = MIN_BACKOFF;
  let timer: ReturnType<typeof setTimeout> | null = null;
  let hold: Held[] | null = null;
  let stopped = false;
  // The newest rehydrate; an older one's late answer is dropped.
  let generation = 0;
  // Whether the stores still need a snapshot: set until one succeeds, so a
  // gap left by a failed rehydrate is made good on the next connection even
  // when the server resumes it.
  let needSnapshot = true;
  // The stream position of the last snapshot (its lastEventId).
  let snapshotAt: string | null = null;
  // Connection errors since a stream last opened.
  let failures = 0;
  // The heartbeat interval the server last announced; null while none has
  // come (a server without heartbeats is never taken for a silent one).
  let beatMs: number | null = null;
  let silence: ReturnType<typeof setTimeout> | null = null;

  const store = () => useApp.getState();

  // The frames received since the last batch, applied together at the next
  // animation frame: one change of the store and one render for however
  // many arrived.
  let queue: ServerFrame[] = [];
  let frameRequest: number | null = null;
  let fallback: ReturnType<typeof setTimeout> | null = null;
  // Frames queued since the batch was last looked at, when the newest came
  // and when the oldest still queued did.
  let arrived = 0;
  let newestAt = 0;
  let oldestAt = 0;

  function unschedule(): void {
    if (frameRequest !== null) cancelAnimationFrame(frameRequest);
    if (fallback !== null) clearTimeout(fallback);
    frameRequest = null;
    fallback = null;
  }

  function applyQueued(): void {
    unschedule();
    if (queue.length === 0) return;
    const batch = queue;
    queue = [];
    arrived = 0;
    dispatchFrames(batch);
  }

  function schedule(): void {
    if (frameRequest !== null || fallback !== null) return;
    const hidden = globalThis.document?.visibilityState === "hidden";
    if (!hidden && typeof requestAnimationFrame === "function") frameRequest = requestAnimationFrame(applyWhenQuiet);
    fallback = setTimeout(applyWhenQuiet, hidden ? HIDDEN_BATCH_MS : FRAME_FALLBACK_MS);
  }

  /** Applies the batch, unless a backlog is still pouring in (see `BACKLOG_QUIET_MS`). */
  function applyWhenQuiet(): void {
    unschedule();
    const now = performance.now();
    const pouring = arrived > 0 && now - newestAt < BACKLOG_QUIET_MS && now - oldestAt < BACKLOG_MAX_WAIT_MS;
    arrived = 0;
    if (pouring) schedule();
    else applyQueued();
  }

  function enqueue(frame: ServerFrame): void {
    // Streamed text is buffered by its own store until the next animation
    // frame; with no frame ahead of it to keep the order of, it goes there
    // at once rather than a frame later.
    if (queue.length === 0 && isDelta(frame)) {
      dispatchFrames([frame]);
      return;
    }
    newestAt = performance.now();
    if (queue.length === 0) oldestAt = newestAt;
    arrived++;
    queue.push(frame);
    schedule();
  }

  function connect(): void {
    if (stopped) return;
    const url = new URL(`${API_BASE}/api/events`, globalThis.location?.href);
    if (lastId) url.searchParams.set("lastEventId", lastId);
    const es = new EventSource(url.toString(), { withCredentials: API_BASE !== "" });
    source = es;
    es.onopen = () => {
      if (es === source) failures = 0;
    };
    es.onmessage = (ev) => onEvent(es, ev);
    es.onerror = () => onError(es);
    es.addEventListener("ping", (ev) => onHeartbeat(es, ev as MessageEvent));
    listen(es);
  }

  /** Waits for the stream's next event (of any kind) for as long as two heartbeats take. */
  function listen(es: EventSource): void {
    if (silence !== null) clearTimeout(silence);
    silence = beatMs === null ? null : setTimeout(() => onSilent(es), beatMs * SILENT_BEATS);
  }

  function onHeartbeat(es: EventSource, ev: MessageEvent): void {
    if (es !== source || stopped) return;
    const ms = heartbeatInterval(ev.data);
    if (ms !== null) beatMs = ms;
    listen(es);
  }

  /** The stream missed two heartbeats: the server is gone though the connection is not. */
  function onSilent(es: EventSource): void {
    silence = null;
    if (es !== source || stopped) return;
    store().setConnection(store().hydrated ? "offline" : "connecting");
    es.close();
    source = null;
    scheduleReconnect();
  }

  function scheduleReconnect(): void {
    if (stopped) return;
    if (timer !== null) clearTimeout(timer);
    timer = setTimeout(() => {
      timer = null;
      connect();
    }, backoff);
    backoff = Math.min(backoff * 2, MAX_BACKOFF);
  }

  function onEvent(es: EventSource, ev: MessageEvent): void {
    if (es !== source || stopped) return;
    listen(es);
    const id = typeof ev.lastEventId === "string" ? ev.lastEventId : "";
    if (id !== "") lastId = id;
    const frame = decode(ev.data);
    if (!frame) return;

    if (frame.kind === "hello") {
      applyQueued(); // what came before it goes first
      // The back-off starts over only once the channel works again: a resumed
      // stream here, or a snapshot that loaded. A server whose snapshot keeps
      // failing is retried ever more slowly.
      if (frame.resumed === true && store().hydrated && !needSnapshot) {
        backoff = MIN_BACKOFF;
        store().setConnection("live");
      } else rehydrate(es);
      return;
    }
    if (frame.kind === "notify") {
      if (options.onNotify) {
        try {
          options.onNotify(frame.notification);
        } catch {
          // a failing notification never disturbs the channel
        }
      }
      return;
    }
    if (hold) {
      hold.push({ id, frame });
      return;
    }
    if (snapshotAt !== null && atOrBefore(id, snapshotAt)) return; // already in the snapshot
    enqueue(frame);
  }

  function rehydrate(es: EventSource): void {
    const mine = ++generation;
    const held: Held[] = [];
    hold = held;
    needSnapshot = true;
    const current = () => mine === generation && es === source && !stopped;

    api
      .bootstrap()
      .then((snapshot) => {
        if (!current()) return;
        if (!validSnapshot(snapshot)) throw new Error("The server answered the snapshot with an unexpected value");
        store().hydrate(snapshot);
        const at = typeof snapshot.lastEventId === "string" && snapshot.lastEventId !== "" ? snapshot.lastEventId : null;
        snapshotAt = at;
        // Skip what the snapshot already holds: every held frame up to and
        // including its position (found by id even where ids are not ordered).
        const upTo = at === null ? -1 : held.findIndex((h) => h.id === at);
        dispatchFrames(
          held.filter((h, i) => at === null || (i > upTo && !atOrBefore(h.id, at))).map((h) => h.frame),
        );
        needSnapshot = false;
        backoff = MIN_BACKOFF;
        store().setConnection("live");
      })
      .catch(() => {
        if (!current()) return; // a newer rehydrate or connection owns the channel now
        needSnapshot = true;
        es.close();
        source = null;
        scheduleReconnect();
      })
      .finally(() => {
        if (mine === generation) hold = null;
      });
  }

  function onError(es: EventSource): void {
    if (es !== source || stopped) return;
    store().setConnection(store().hydrated ? "offline" : "connecting");
    failures++;
    // While the source is still connecting, the browser retries on its own
    // (with Last-Event-ID); the client takes over once it gives up.
    const refused = es.readyState === CLOSED;
    if (refused) {
      source = null;
      scheduleReconnect();
    }
    if ((refused || failures >= 2) && options.onRefused) {
      try {
        options.onRefused();
      } catch {
        // the channel goes on reconnecting whatever its owner does
      }
    }
  }

  connect();

  return () => {
    stopped = true;
    generation++;
    hold = null;
    unschedule();
    queue = [];
    if (timer !== null) clearTimeout(timer);
    timer = null;
    if (silence !== null) clearTimeout(silence);
    silence = null;
    source?.close();
    source = null;
  };
}
