// The start sequence. Before anything of the application shows, the page
// learns whether this device must pair, claims a sign-in code it was sent
// back with, and asks whether it is signed in; only then does it start the
// live channel, the deep-link listener and (in a browser) the service worker,
// and render the router. While the server gives no answer at all (or none
// in time: a stopped server still takes connections) the page says so and
// keeps trying; when the running app's live stream is refused,
// it asks the same questions again and shows the pairing or sign-in screen
// when that is the reason.
import { StrictMode, type ReactNode } from "react";
import { createRoot, type Root } from "react-dom/client";
import { RouterProvider } from "@tanstack/react-router";
import type { AuthStatus, AuthUser, PairStatus } from "@tolvane/wire";
import { dropParamsFromAddress } from "./lib/address";
import { ApiError, NoAnswer, api, setSignedOutHandler } from "./lib/api";
import { parseDeepLink } from "./lib/deeplink";
import { desktopStartupLinks, isDesktop } from "./lib/desktop";
import { isObj } from "./lib/guards";
import { startLiveEvents } from "./state/live";
import { showNotification } from "./lib/notifications";
import { PairScreen } from "./components/auth/PairScreen";
import { SignInScreen } from "./components/auth/SignInScreen";
import { Unreachable } from "./components/auth/Unreachable";
import { router } from "./router";
import { startFocusGuard } from "./components/ui/successor";
import { useAuth } from "./state/useAuth";
import { isSettingsTab, openOverlay } from "./state/overlays";
import { moduleState } from "./lib/moduleState";

export const DEEP_LINK_EVENT = "tvn-deep-link";
export const SIGNIN_PARAM = "tvn_signin";
export const PAIR_PATH = "/pair";

/**
 * How long the start waits quietly for a server that gives no answer at all
 * before it says so: the desktop window opens while its server starts.
 */
export const QUIET_MS = 1000;
/**
 * How long one attempt of the start waits for an answer before it counts as
 * none: a server that takes connections and never answers (a stopped
 * process) is as unreachable as one that refuses them.
 */
export const ATTEMPT_LIMIT_MS = 5000;
const FIRST_RETRY_MS = 150;
/** The longest wait between attempts while the start cannot reach the server. */
export const MAX_RETRY_MS = 5000;

/** The sessionStorage marker of a reload made because the session was gone. */
export const SIGNED_OUT_RELOAD_KEY = "tvn-signed-out-reload";

/**
 * Whether a request got no answer from the server: the platform's network
 * error, or a proxy in front of it (a private network's HTTPS forwarder)
 * saying that nothing answers behind it. The server's own error answers
 * always carry an error code.
 */
export function noAnswer(e: unknown): boolean {
  if (e instanceof ApiError) return e.code === "request_failed" && (e.status === 502 || e.status === 503 || e.status === 504);
  return e instanceof TypeError || e instanceof NoAnswer;
}

/** Whether a pairing answer says that this device must pair before anything else. */
export function mustPair(pairing: PairStatus | null): boolean {
  return pairing?.remote === true && pairing.paired === false;
}

const state = moduleState(() => ({
  root: null as Root | null,
  started: false,
  phone: false,
  /** Ends the wait before the next attempt at once ("Try again"). */
  attemptNow: null as (() => void) | null,
  /** Ends the running application (the live channel, the link listener and the signed-out watch); set while it runs. */
  leaveApp: null as (() => void) | null,
  checkingGates: false,
}));

function render(node: ReactNode): void {
  if (!state.root) {
    const el = document.getElementById("root");
    if (!el) throw new Error('The page has no element with the id "root"');
    startFocusGuard();
    state.root = createRoot(el);
  }
  state.root.render(<StrictMode>{node}</StrictMode>);
}

function signedInFrom(status: AuthStatus | null): status is AuthStatus {
  return isObj(status) && status.signedIn === true;
}

function nextAttempt(ms: number): Promise<void> {
  return new Promise((resolve) => {
    const timer = setTimeout(go, ms);
    function go(): void {
      clearTimeout(timer);
      state.attemptNow = null;
      resolve();
    }
    state.attemptNow = go;
  });
}

function showUnreachable(trying: boolean): void {
  render(<Unreachable trying={trying} onRetry={() => state.attemptNow?.()} />);
}

/**
 * Runs one request of the start until the server answers it: resolves with
 * the answer, or with null when the server answered with an error (which
 * counts as no answer). While nothing answers at all, or nothing within
 * `ATTEMPT_LIMIT_MS` (the attempt is then aborted through its signal), it
 * tries again, quietly for a moment, then showing that the server cannot be
 * reached, on its own and on that screen's button.
 */
export async function reach<T>(call: (signal: AbortSignal) => Promise<T>): Promise<T | null> {
  const since = Date.now();
  let wait = FIRST_RETRY_MS;
  let shown = false;
  for (;;) {
    if (shown) showUnreachable(true);
    const limit = new AbortController();
    const timer = setTimeout(() => limit.abort(), ATTEMPT_LIMIT_MS);
    try {
      return await Promise.race([call(limit.signal), aborted(limit.signal)]);
    } catch (e) {
      if (!limit.signal.aborted && !noAnswer(e)) return null;
    } finally {
      clearTimeout(timer);
    }
    if (shown || Date.now() - since >= QUIET_MS) {
      shown = true;
      showUnreachable(false);
    }
    await nextAttempt(wait);
    wait = Math.min(wait * 2, MAX_RETRY_MS);
  }
}

/** Rejects once the signal aborts, for a call that does not heed it. */
function aborted(signal: AbortSignal): Promise<never> {
  return new Promise((_, reject) => signal.addEventListener("abort", () => reject(signal.reason), { once: true }));
}

export async function boot(): Promise<void> {
  setSignedOutHandler(() => useAuth.getState().setSignedOut());
  render(null);

  const pairing = await reach((signal) => api.pairStatus(signal));
  state.phone = pairing?.remote === true;
  if (mustPair(pairing)) {
    // Nothing else starts for a device that must pair first. Once it has
    // paired again, a signed-out answer is news again and may reload.
    forgetSignedOutReload();
    render(<PairScreen />);
    return;
  }

  if (window.location.pathname === PAIR_PATH) window.history.replaceState(null, "", "/");

  const code = new URL(window.location.href).searchParams.get(SIGNIN_PARAM);
  if (code !== null) {
    dropParamsFromAddress([SIGNIN_PARAM]);
    if (code !== "") await reach((signal) => api.authSession(code, signal));
  }

  const status = await reach((signal) => api.authStatus(signal));
  if (!signedInFrom(status)) {
    // The server agrees that the session is gone: a later signed-out answer
    // is news again and may reload once more.
    forgetSignedOutReload();
    render(<SignInScreen isPhone={state.phone} onSignedIn={signedIn} onUnpaired={startOver} />);
    return;
  }
  useAuth.getState().setUser(status.user ?? null);
  startApp();
}

/** Runs the start sequence anew, as a fresh page. */
function startOver(): void {
  window.location.reload();
}

function signedIn(user: AuthUser): void {
  useAuth.getState().setUser(user);
  startApp();
}

function openThread(threadId: string): void {
  void router.navigate({ to: "/chat/$threadId", params: { threadId } });
}

/** Acts on one link the desktop shell delivered. */
export function handleDeepLink(raw: unknown): void {
  if (typeof raw !== "string") return;
  const link = parseDeepLink(raw);
  if (!link) return;
  switch (link.kind) {
    case "chat":
      openThread(link.threadId);
      return;
    case "routines":
      void router.navigate({ to: "/routines" });
      return;
    case "settings":
      openOverlay("settings", { tab: isSettingsTab(link.tab) ? link.tab : "general" });
      return;
    case "import-team":
      openOverlay("team", { kind: "import", url: link.url });
      return;
  }
}

function onDeepLinkEvent(event: Event): void {
  handleDeepLink((event as CustomEvent<unknown>).detail);
}

function registerServiceWorker(): void {
  if (isDesktop() || !import.meta.env.PROD) return;
  if (!("serviceWorker" in navigator) || !window.isSecureContext) return;
  try {
    navigator.serviceWorker.register("/sw.js").catch(() => {
      // the client works without it
    });
  } catch {
    // the client works without it
  }
}

function session(): Storage | null {
  try {
    return window.sessionStorage;
  } catch {
    return null;
  }
}

function forgetSignedOutReload(): void {
  try {
    session()?.removeItem(SIGNED_OUT_RELOAD_KEY);
  } catch {
    // nothing was remembered
  }
}

/** Puts a gate screen in place of the running application, which ends for good. */
function showGate(screen: ReactNode): void {
  state.leaveApp?.();
  render(screen);
}

function signInGate(): ReactNode {
  return (
    <SignInScreen
      isPhone={state.phone}
      onSignedIn={() => {
        forgetSignedOutReload();
        window.location.reload();
      }}
      onUnpaired={startOver}
    />
  );
}

/**
 * The session is gone: reload, so the start sequence checks again. The
 * marker stays until the start sequence stops at a gate (signed out, or a
 * device that must pair) or the person signs in again, so when the status keeps saying signed in while requests
 * say otherwise, the sign-in screen shows here instead of reloading again
 * (however long the page ran before); signing in there reloads the page.
 */
function onSignedOut(): void {
  const store = session();
  if (store && store.getItem(SIGNED_OUT_RELOAD_KEY) === null) {
    try {
      store.setItem(SIGNED_OUT_RELOAD_KEY, String(Date.now()));
    } catch {
      // without the marker the reload still happens once per page
    }
    window.location.reload();
    return;
  }
  // Without a place to remember the reload, or after one that did not help.
  showGate(signInGate());
}

/**
 * The live stream is refused, which an event source does not explain: asks
 * the server, as the start does, whether this device must pair or sign in
 * now (a phone removed from the computer's devices, a session that ended),
 * and shows that screen. A question that gets no answer changes nothing: the
 * channel keeps reconnecting.
 */
export async function checkGates(): Promise<void> {
  if (state.checkingGates || !state.leaveApp) return;
  state.checkingGates = true;
  try {
    const pairing = await api.pairStatus().catch(() => null);
    if (!state.leaveApp) return;
    // As at the start: once the server says so, a later signed-out answer is news again.
    if (mustPair(pairing)) {
      forgetSignedOutReload();
      showGate(<PairScreen />);
      return;
    }
    const status = await api.authStatus().catch(() => null);
    if (!state.leaveApp || !isObj(status) || signedInFrom(status)) return;
    if (pairing) state.phone = pairing.remote === true;
    forgetSignedOutReload();
    showGate(signInGate());
  } finally {
    state.checkingGates = false;
  }
}

/** The second half of the start, once the person is signed in. Runs once. */
export function startApp(): void {
  if (state.started) return;
  state.started = true;

  const stopLive = startLiveEvents({
    onNotify: (n) => showNotification(n, openThread),
    onRefused: () => void checkGates(),
  });
  window.addEventListener(DEEP_LINK_EVENT, onDeepLinkEvent);
  // The links the application was started with came before the listener.
  desktopStartupLinks().then(
    (links) => links.forEach(handleDeepLink),
    () => {},
  );
  registerServiceWorker();

  const offAuth = useAuth.subscribe((s, prev) => {
    if (!s.signedOut || prev.signedOut) return;
    offAuth();
    onSignedOut();
  });
  state.leaveApp = () => {
    state.leaveApp = null;
    stopLive();
    offAuth();
    window.removeEventListener(DEEP_LINK_EVENT, onDeepLinkEvent);
  };

  render(<RouterProvider router={router} />);
}
