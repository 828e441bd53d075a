// The start sequence. Before anything of the application shows, the page
// learns whether this device must pair, claims a sign-in code it was sent
// back with, and asks whether it is signed in; only then does it start the
// live channel, the deep-link listener and (in a browser) the service worker,
// and render the router.
import { StrictMode, type ReactNode } from "react";
import { createRoot, type Root } from "react-dom/client";
import { RouterProvider } from "@tanstack/react-router";
import type { AuthStatus, AuthUser, PairStatus } from "@tolvane/wire";
import { dropParamsFromAddress } from "./lib/address";
import { ApiError, api, setSignedOutHandler } from "./lib/api";
import { parseDeepLink } from "./lib/deeplink";
import { desktopStartupLinks, isDesktop } from "./lib/desktop";
import { isObj } from "./lib/guards";
import { startLiveEvents } from "./state/live";
import { showNotification } from "./lib/notifications";
import { PairScreen } from "./components/auth/PairScreen";
import { SignInScreen } from "./components/auth/SignInScreen";
import { router } from "./router";
import { useAuth } from "./state/useAuth";
import { isSettingsTab, useSettingsModal } from "./components/settings/store";
import { useTeamDialog } from "./components/teams/store";

export const DEEP_LINK_EVENT = "tvn-deep-link";
export const SIGNIN_PARAM = "tvn_signin";
export const PAIR_PATH = "/pair";

/**
 * How long the start-up requests keep trying while the server cannot be
 * reached: the desktop window opens before the server listens.
 */
export const STARTUP_RETRY_MS = 6000;
const FIRST_RETRY_MS = 150;
const MAX_RETRY_MS = 1000;

/** The sessionStorage marker of a reload made because the session was gone. */
export const SIGNED_OUT_RELOAD_KEY = "tvn-signed-out-reload";

const sleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

/**
 * Runs `call`, trying again after network failures (never after an answer of
 * the server) until `budgetMs` has passed; then the last failure stands.
 */
export async function retryWhileUnreachable<T>(call: () => Promise<T>, budgetMs = STARTUP_RETRY_MS): Promise<T> {
  const deadline = Date.now() + budgetMs;
  let wait = FIRST_RETRY_MS;
  for (;;) {
    try {
      return await call();
    } catch (e) {
      if (e instanceof ApiError || !(e instanceof TypeError) || Date.now() + wait > deadline) throw e;
    }
    await sleep(wait);
    wait = Math.min(wait * 2, MAX_RETRY_MS);
  }
}

let root: Root | null = null;
let started = false;
let phone = false;

function render(node: ReactNode): void {
  if (!root) {
    const el = document.getElementById("root");
    if (!el) throw new Error('The page has no element with the id "root"');
    root = createRoot(el);
  }
  root.render(<StrictMode>{node}</StrictMode>);
}

function signedInFrom(status: AuthStatus | null): status is AuthStatus {
  return isObj(status) && status.signedIn === true;
}

export async function boot(): Promise<void> {
  setSignedOutHandler(() => useAuth.getState().setSignedOut());
  render(null);

  const pairing: PairStatus | null = await retryWhileUnreachable(() => api.pairStatus()).catch(() => null);
  phone = pairing?.remote === true;
  if (phone && pairing?.paired === false) {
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
    if (code !== "") await retryWhileUnreachable(() => api.authSession(code)).catch(() => undefined);
  }

  const status = await retryWhileUnreachable(() => api.authStatus()).catch(() => null);
  if (!signedInFrom(status)) {
    // The server agrees that the session is gone: a later signed-out answer
    // is news again and may reload once more.
    forgetSignedOutReload();
    render(<SignInScreen isPhone={phone} onSignedIn={signedIn} onUnpaired={startOver} />);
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
      useSettingsModal.getState().open(isSettingsTab(link.tab) ? link.tab : "general");
      return;
    case "import-team":
      useTeamDialog.getState().open({ kind: "import", url: link.url });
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

/**
 * The session is gone: reload, so the start sequence checks again. The
 * marker stays until the start sequence stops at a gate (signed out, or a
 * device that must pair) or the person signs in again, so when the status keeps saying signed in while requests
 * say otherwise, the sign-in screen shows here instead of reloading again
 * (however long the page ran before); signing in there reloads the page.
 */
function onSignedOut(stopLive: () => void): void {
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
  stopLive();
  render(
    <SignInScreen
      isPhone={phone}
      onSignedIn={() => {
        forgetSignedOutReload();
        window.location.reload();
      }}
      onUnpaired={startOver}
    />,
  );
}

/** The second half of the start, once the person is signed in. Runs once. */
export function startApp(): void {
  if (started) return;
  started = true;

  const stopLive = startLiveEvents({ onNotify: (n) => showNotification(n, openThread) });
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
    onSignedOut(stopLive);
  });

  render(<RouterProvider router={router} />);
}
