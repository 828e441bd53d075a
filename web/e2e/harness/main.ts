// A page built only for the browser tests: it runs the client's own API
// client, live channel and stores in a real browser and puts them on window,
// so a test can drive them and read the stores.
import { api, ApiError, API_BASE, setSignedOutHandler } from "../../src/lib/api";
import { startLiveEvents } from "../../src/state/live";
import { resetApp, useApp } from "../../src/state/useApp";
import { commitStream, liveIn, pushDelta, streamKey, useStream } from "../../src/state/useStream";
import { useAuth } from "../../src/state/useAuth";
import { ROUTE_CASES } from "../../src/lib/api.routes.testdata";
import type { Notification } from "@tolvane/wire";

// As the start does: a signed-out answer sets the auth store's flag.
setSignedOutHandler(() => useAuth.getState().setSignedOut());

const notifications: Notification[] = [];
/** Every text a live turn showed, by stream key, in order: for no-doubling checks. */
const streamed: Record<string, string[]> = {};

useStream.subscribe((s) => {
  for (const [key, turn] of Object.entries(s.live)) {
    const seen = (streamed[key] ??= []);
    if (seen[seen.length - 1] !== turn.text) seen.push(turn.text);
  }
});

let stopLive: (() => void) | null = null;

const tvn = {
  api,
  ApiError,
  API_BASE,
  useApp,
  useStream,
  useAuth,
  streamKey,
  liveIn,
  pushDelta,
  commitStream,
  resetApp,
  notifications,
  streamed,
  /** Every operation's call with its expected route (the unit test's table). */
  routes: ROUTE_CASES,
  /** Runs every operation of the table; answers each one's status and code. */
  async callEveryRoute(): Promise<{ op: string; status: number; code: string | null }[]> {
    const out: { op: string; status: number; code: string | null }[] = [];
    for (const r of ROUTE_CASES) {
      try {
        await r.call(api);
        out.push({ op: r.op, status: 200, code: null });
      } catch (e) {
        out.push({ op: r.op, status: e instanceof ApiError ? e.status : 0, code: e instanceof ApiError ? e.code : String(e) });
      }
    }
    return out;
  },
  startLive(): void {
    stopLive?.();
    stopLive = startLiveEvents({ onNotify: (n) => notifications.push(n) });
  },
  stopLive(): void {
    stopLive?.();
    stopLive = null;
  },
  /** Loads a thread's newest page into the store, as the chat view does. */
  async loadThread(threadId: string): Promise<void> {
    const page = await api.messages(threadId);
    useApp.getState().setPage(threadId, page, false);
  },
  /** A send as the composer makes it: pending first, resolved by the answer or the frame. */
  async send(threadId: string, text: string): Promise<string> {
    const sendId = crypto.randomUUID();
    useApp.getState().addPending(threadId, { sendId, text, at: Date.now() });
    try {
      const answer = await api.send(threadId, text, sendId);
      useApp.getState().resolvePending(threadId, sendId, false, answer?.message);
    } catch (e) {
      useApp.getState().resolvePending(threadId, sendId, true);
      throw e;
    }
    return sendId;
  },
};

declare global {
  interface Window {
    tvn: typeof tvn;
  }
}

window.tvn = tvn;
document.getElementById("status")!.textContent = "ready";
