// The sign-in screen's steps: starting a sign-in (the system browser and a
// poll in the desktop shell, the provider's page in a browser), cancelling
// it, and on a phone waiting for the computer's sign-in and watching its
// pairing.
import { useEffect, useRef, useState } from "react";
import type { AuthStatus, AuthUser } from "@tolvane/wire";
import { dropParamsFromAddress } from "../../lib/address";
import { API_BASE, ApiError, NoAnswer, api } from "../../lib/api";
import { desktopOpenUrl, isDesktop } from "../../lib/desktop";
import { isObj } from "../../lib/guards";

export const POLL_MS = 1500;
/** How often a phone checks whether the computer has signed in. */
export const PHONE_CHECK_MS = 5000;

export const FAILURE_MEANINGS: Readonly<Record<string, string>> = Object.freeze({
  invalid_state: "This sign-in link expired or was already used. Start sign-in again from Tolvane.",
  access_denied: "Google sign-in was cancelled or denied. Try again and approve access.",
  exchange_failed: "The Tolvane sign-in service rejected the request. Try again; if it persists, contact support.",
  auth_unreachable: "Couldn't reach the Tolvane sign-in service. Check your internet connection, VPN or firewall.",
  token_invalid:
    "The sign-in response couldn't be verified. Check that this computer's date, time and timezone are set automatically.",
});

export const WRONG_ACCOUNT = "That Google account can't sign in here. Try another account.";
export const UNKNOWN_FAILURE = "Something went wrong signing in. Please try again.";
export const START_FAILED = "Couldn't start sign-in. Please try again.";

/** The text shown for a failure code the provider put into the address. */
export function failureText(code: string): string {
  if (code === "wrong_account") return WRONG_ACCOUNT;
  const text = Object.hasOwn(FAILURE_MEANINGS, code) ? FAILURE_MEANINGS[code]! : UNKNOWN_FAILURE;
  return `${text} (Error code: ${code})`;
}

/** The failure code the provider put into the page's address, if any. */
export function failureInAddress(): string | null {
  return new URL(window.location.href).searchParams.get("error");
}

/** With a failure code in the address, removes "error" and "state" (the rest stays), so a reload does not repeat it. */
export function clearFailureFromAddress(): void {
  if (failureInAddress() === null) return;
  dropParamsFromAddress(["error", "state"]);
}

const TRACE = "[tvn sign-in]";

/* eslint-disable tolvane/error-line -- the details under the error line quote the failure word for word */
/** The explanation of a failed start, one item per line. */
export function explainFailure(step: string, err: unknown, opening: boolean): string {
  const lines = [`Step: ${step}`];
  if (err instanceof ApiError) {
    lines.push(`Server answered: ${err.message}`);
    if (err.status === 404) {
      lines.push(
        "This Tolvane server has no sign-in routes, so it is out of date. Rebuild it: run “make build” in the Tolvane " +
          "checkout (or install the latest Tolvane) and start the app again.",
      );
    } else if (err.status === 403) {
      lines.push("The server refused: sign in on the computer running Tolvane.");
    }
  } else if (err instanceof NoAnswer) {
    lines.push(
      `No answer within ${Math.round(err.limitMs / 1000)} seconds: the server took the request but did not answer. ` +
        "Is the Tolvane server stopped or stuck? Restart Tolvane, then try again.",
    );
  } else if (err instanceof TypeError) {
    lines.push(`Network error: ${err.message}. Is the Tolvane server running and reachable from this window?`);
  } else {
    lines.push(`Error: ${err instanceof Error ? err.message : String(err)}`);
    if (opening) {
      lines.push(
        "The desktop shell refused to open this address (the sign-in site must be allowed by the URL opener's " +
          "allow-list in the app's capability set, apps/desktop/capabilities/default.json).",
      );
    }
  }
  return lines.join("\n");
}
/* eslint-enable tolvane/error-line */

/** The provider's address from an answer, when it is a web address at all. */
function webAddress(raw: unknown): URL {
  if (typeof raw === "string") {
    try {
      const url = new URL(raw);
      if (url.protocol === "https:" || url.protocol === "http:") return url;
    } catch {
      // falls through
    }
  }
  throw new Error("The server answered with an unusable sign-in address");
}

const isSignedIn = (s: AuthStatus | undefined): s is AuthStatus & { user: AuthUser } =>
  isObj(s) && s.signedIn === true && isObj(s.user);

interface Poll {
  timer: ReturnType<typeof setInterval>;
  inFlight: boolean;
  done: boolean;
}

/** The server's answer that a sign-in claim is no longer valid (it expired or was used): waiting longer cannot help. */
export const claimEnded = (e: unknown): e is ApiError => e instanceof ApiError && e.status === 400;

/**
 * Calls `check` every `ms` until it answers a user: at most one call at a
 * time, and `found` called once. Failures are ignored, except one that
 * `ended` recognises: that stops the poll and goes to `ended`. Answers the
 * stop function.
 */
function startPolling(
  check: () => Promise<AuthStatus>,
  ms: number,
  found: (user: AuthUser) => void,
  ended?: { is: (e: unknown) => boolean; then: (e: unknown) => void },
): () => void {
  const poll: Poll = { timer: setInterval(tick, ms), inFlight: false, done: false };
  function tick(): void {
    if (poll.done || poll.inFlight) return;
    poll.inFlight = true;
    let call: Promise<AuthStatus>;
    try {
      call = check();
    } catch (e) {
      call = Promise.reject(e);
    }
    call
      .then(
        (status) => {
          if (poll.done || !isSignedIn(status)) return;
          stop();
          found(status.user);
        },
        (e: unknown) => {
          if (poll.done || !ended?.is(e)) return; // not finished yet (or the server is briefly away): try again
          stop();
          ended.then(e);
        },
      )
      .finally(() => {
        poll.inFlight = false;
      });
  }
  function stop(): void {
    poll.done = true;
    clearInterval(poll.timer);
  }
  return stop;
}

export function useSignIn(isPhone: boolean, onSignedIn: (user: AuthUser) => void, onUnpaired?: () => void) {
  // A provider's failure text, the start's failure text, or the failure that ended the claim.
  const [error, setError] = useState<unknown>(() => {
    const code = failureInAddress();
    return code === null ? null : failureText(code);
  });
  const [detail, setDetail] = useState<string | null>(null);
  const [waiting, setWaiting] = useState(false);
  const [busy, setBusy] = useState(false);

  const signedIn = useRef(onSignedIn);
  signedIn.current = onSignedIn;
  const unpaired = useRef(onUnpaired);
  unpaired.current = onUnpaired;
  const stopPoll = useRef<(() => void) | null>(null);
  // Bumped by "Cancel" and on leaving: a start still under way then ends quietly.
  const attempt = useRef(0);

  const endPoll = () => {
    stopPoll.current?.();
    stopPoll.current = null;
  };

  useEffect(() => {
    clearFailureFromAddress();
    return () => {
      // A counter, not an element: bumping its latest value is the point.
      // eslint-disable-next-line react-hooks/exhaustive-deps
      attempt.current++;
      endPoll();
    };
  }, []);

  // A phone learns of the computer's sign-in by asking now and then.
  useEffect(() => {
    if (!isPhone) return;
    return startPolling(() => api.authStatus(), PHONE_CHECK_MS, (user) => signedIn.current(user));
  }, [isPhone]);

  // Its sign-in never comes while it is not paired: it watches that too.
  useEffect(() => {
    if (!isPhone) return;
    let inFlight = false;
    const timer = setInterval(() => {
      if (inFlight || !unpaired.current) return;
      inFlight = true;
      api
        .pairStatus()
        .then(
          (pairing) => {
            if (pairing?.remote !== true || pairing.paired !== false) return;
            clearInterval(timer);
            unpaired.current?.();
          },
          () => {
            // the server is briefly away: ask again at the next tick
          },
        )
        .finally(() => {
          inFlight = false;
        });
    }, PHONE_CHECK_MS);
    return () => clearInterval(timer);
  }, [isPhone]);

  async function start(): Promise<void> {
    const mine = ++attempt.current;
    const current = () => mine === attempt.current;
    setError(null);
    setDetail(null);
    setBusy(true);
    const base = API_BASE || window.location.origin;
    let step = `POST ${base}/api/auth/start`;
    let opening = false;
    const desktop = isDesktop();
    console.info(`${TRACE} desktop:`, desktop);
    console.info(`${TRACE} api base:`, API_BASE || "(same origin)");
    console.info(TRACE, step);
    try {
      if (desktop) {
        const answer = await api.authStart();
        const url = webAddress(answer?.url);
        const claim = answer.claim;
        if (typeof claim !== "string" || claim === "") throw new Error("The server answered without a sign-in claim");
        if (!current()) return;
        console.info(`${TRACE} sign-in url:`, url.href);
        step = `open ${url.origin} in the system browser`;
        opening = true;
        setWaiting(true);
        await desktopOpenUrl(url.href);
        if (!current()) return;
        opening = false;
        console.info(`${TRACE} opened; polling /api/auth/session`);
        endPoll();
        stopPoll.current = startPolling(
          () => api.authSession(claim),
          POLL_MS,
          (user) => {
            stopPoll.current = null;
            if (current()) signedIn.current(user);
          },
          {
            // The claim expired (or was used): this attempt is over.
            is: claimEnded,
            then: (e) => {
              stopPoll.current = null;
              if (!current()) return;
              console.error(`${TRACE} the sign-in claim ended:`, e);
              setWaiting(false);
              setError(e);
            },
          },
        );
      } else {
        const answer = await api.authStart(window.location.href);
        const url = webAddress(answer?.url);
        if (!current()) return;
        console.info(`${TRACE} redirecting to`, url.href);
        window.location.assign(url.href);
      }
    } catch (e) {
      console.error(`${TRACE} failed at:`, step, e);
      if (!current()) return;
      setWaiting(false);
      // A server that never answered says so in the error line itself: pressing again soon will not help.
      setError(e instanceof NoAnswer ? e : START_FAILED);
      setDetail(explainFailure(step, e, opening));
    } finally {
      if (current()) setBusy(false);
    }
  }

  function cancel(): void {
    attempt.current++;
    endPoll();
    setWaiting(false);
    setBusy(false);
  }

  return { error, detail, waiting, busy, start, cancel };
}
