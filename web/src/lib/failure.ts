// What a failed request says to the person: the server's own issue texts when
// it sent them, else its error code with one line of advice for the codes a
// person meets. A network failure (the fetch itself rejected), a request the
// server took but never answered, and one that took too long say so in words,
// not as a browser's message.
import { ApiError, NoAnswer } from "./api";

/** One line of advice for the codes a person meets, keyed by the server's (or the client's) error code. */
export const ADVICE: Readonly<Record<string, string>> = Object.freeze({
  invalid: "Check what you entered, then try again.",
  invalid_json: "Tolvane could not read the request. Reload the page, then try again.",
  json_required: "Tolvane could not read the request. Reload the page, then try again.",
  body_too_large: "That is too large to send. Make it smaller, then try again.",
  request_failed: "Tolvane's answer could not be read. Try again; if it keeps happening, restart Tolvane.",
  bad_answer: "Tolvane's answer could not be read. Try again; if it keeps happening, update or restart Tolvane.",
  internal: "Tolvane ran into a problem. Try again; if it keeps happening, restart Tolvane.",
  not_found: "It may have been deleted elsewhere. Reload to see what is there now.",
  no_such_route: "This Tolvane server is out of date. Update Tolvane, then start it again.",
  signed_out: "Your session ended. Sign in again.",
  local_only: "Only the computer running Tolvane can do this.",
  remote_device: "Only the computer running Tolvane can do this.",
  forbidden_origin: "This page may not reach Tolvane. Open Tolvane from the app or from its own address.",
  forbidden_host: "This page may not reach Tolvane. Open Tolvane from the app or from its own address.",
  rate_limited: "Too many tries. Wait a minute, then try again.",
  invalid_code:
    "Check the code on your computer: it may be mistyped, expired, or replaced by a newer one. If it still fails, ask for a new code there.",
  code_spent: "This code was used up by too many wrong tries. Ask for a new code on your computer (Settings → Devices).",
  already_resolved: "This was already answered, perhaps on another device.",
  computer_off: "Turn on the bot's computer in its settings first.",
  connectors_not_configured: "Add a Composio key in Settings → Keys, then try again.",
  composio_unreachable: "Composio did not answer. Check your internet connection, then try again.",
  not_supported: "This computer can't show a folder dialog. Browse for the folder instead.",
  outside_home: "Choose a folder inside your home folder.",
  empty_kesta: "That kesta has no bots to share. Add a bot to it first.",
  mission_channel_missing: "The mission's channel is gone. Delete the mission, or create it again.",
  speak_failed: "Tolvane could not read this aloud. Check the voice settings, then try again.",
  // The client's own: a request the server took but did not answer in time (`NoAnswer`).
  no_answer: "Check that it's running, then try again.",
});

/** What a request the server never answered says (`NoAnswer`): it took the connection, so it is there, but stuck or stopped. */
export const NOT_ANSWERING = "Tolvane isn't answering.";

/** What a network failure says: the fetch itself rejected, so no server answered. */
export const UNREACHABLE = "Tolvane can't be reached.";
export const UNREACHABLE_ADVICE =
  "Check that Tolvane is running on your computer and that this device is online (a phone on the same network), then try again.";
/** What a request that took too long says. */
export const TIMED_OUT = "Tolvane took too long to answer.";
export const TIMED_OUT_ADVICE = "Check that Tolvane is still running, then try again.";

/** The lines of an error line: its texts (the first one in the danger colour) and at most one line of advice. */
export interface FailureText {
  texts: readonly string[];
  advice: string | null;
}

// The words browsers give the type error of a fetch that got no answer.
const NETWORK = /failed to fetch|networkerror|load failed|network request failed|fetch failed/i;

const named = (err: unknown, name: string) => err instanceof Error && err.name === name;

/** Whether the error is a fetch that got no answer (the server away, the network down). */
export function isNetworkFailure(err: unknown): boolean {
  return err instanceof TypeError && NETWORK.test(err.message);
}

function fromApi(err: ApiError): FailureText {
  const issues = err.issues.filter((i) => i.trim() !== "");
  if (issues.length > 0) return { texts: issues, advice: null };
  let advice: string | null = Object.hasOwn(ADVICE, err.code) ? ADVICE[err.code]! : null;
  if (advice === null && (err.status === 408 || err.status === 504)) advice = TIMED_OUT_ADVICE;
  else if (advice === null && err.status >= 500) advice = ADVICE.internal!;
  return { texts: [err.code], advice };
}

/**
 * What an error line shows for a failure: null when there is nothing to
 * show (no error, or a request the view itself cancelled).
 */
export function failureText(err: unknown): FailureText | null {
  if (err === null || err === undefined || err === false) return null;
  if (err instanceof ApiError) return fromApi(err);
  if (err instanceof NoAnswer) return { texts: [NOT_ANSWERING], advice: ADVICE.no_answer! };
  if (named(err, "AbortError")) return null;
  if (named(err, "TimeoutError")) return { texts: [TIMED_OUT], advice: TIMED_OUT_ADVICE };
  if (isNetworkFailure(err)) return { texts: [UNREACHABLE], advice: UNREACHABLE_ADVICE };
  const message = (err instanceof Error ? err.message : String(err)).replace(/^\d+ /, "").trim();
  return { texts: [message === "" ? "Something went wrong." : message], advice: null };
}
