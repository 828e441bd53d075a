import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, fireEvent, render, screen } from "@testing-library/react";
import type { AuthStatus } from "@tolvane/wire";
import { ApiError, api } from "../../lib/api";
import { SignInScreen } from "./SignInScreen";
import { explainFailure, failureText, PHONE_CHECK_MS, POLL_MS } from "./useSignIn";

const USER = { id: "u1", email: "a@b.test", name: "A", picture: null };
const SIGNED_IN: AuthStatus = { signedIn: true, user: USER };
type Win = Window & { __SHELL_IPC__?: unknown };

async function press() {
  fireEvent.click(screen.getByRole("button", { name: /Continue with Google/ }));
  await act(async () => {});
}

beforeEach(() => {
  vi.spyOn(console, "info").mockImplementation(() => {});
  vi.spyOn(console, "error").mockImplementation(() => {});
  window.history.replaceState(null, "", "/");
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
  delete (window as Win).__SHELL_IPC__;
});

describe("failure codes", () => {
  it.each([
    ["access_denied", "Google sign-in was cancelled or denied. Try again and approve access. (Error code: access_denied)"],
    ["invalid_state", "This sign-in link expired or was already used. Start sign-in again from Tolvane. (Error code: invalid_state)"],
    ["exchange_failed", "The Tolvane sign-in service rejected the request. Try again; if it persists, contact support. (Error code: exchange_failed)"],
    ["auth_unreachable", "Couldn't reach the Tolvane sign-in service. Check your internet connection, VPN or firewall. (Error code: auth_unreachable)"],
    ["token_invalid", "The sign-in response couldn't be verified. Check that this computer's date, time and timezone are set automatically. (Error code: token_invalid)"],
    ["wrong_account", "That Google account can't sign in here. Try another account."],
    ["mystery", "Something went wrong signing in. Please try again. (Error code: mystery)"],
    ["toString", "Something went wrong signing in. Please try again. (Error code: toString)"],
  ])("%s", (code, text) => {
    expect(failureText(code)).toBe(text);
  });

  it("shows the code's text once and removes error and state from the address, keeping the rest", () => {
    window.history.replaceState(null, "", "/chat/t1?state=s1&error=access_denied&keep=1&flag&q=a%20b#frag");
    render(<SignInScreen isPhone={false} onSignedIn={() => {}} />);
    expect(screen.getByRole("alert").textContent).toBe(failureText("access_denied"));
    expect(window.location.pathname + window.location.search + window.location.hash).toBe("/chat/t1?keep=1&flag&q=a%20b#frag");
  });
});

describe("the explanation of a failed start", () => {
  const step = "POST http://127.0.0.1:8899/api/auth/start";
  it.each([
    [new ApiError(404, "not_found"), ["Server answered: 404 not_found", "This Tolvane server has no sign-in routes, so it is out of date. Rebuild it:"]],
    [new ApiError(403, "remote_device"), ["Server answered: 403 remote_device", "The server refused: sign in on the computer running Tolvane."]],
    [new ApiError(500, "boom"), ["Server answered: 500 boom"]],
    [new TypeError("Failed to fetch"), ["Network error: Failed to fetch. Is the Tolvane server running and reachable from this window?"]],
    [new Error("odd"), ["Error: odd"]],
    ["plain text", ["Error: plain text"]],
  ])("%s", (err, lines) => {
    const out = explainFailure(step, err, false).split("\n");
    expect(out[0]).toBe(`Step: ${step}`);
    expect(out.length).toBe(lines.length + 1);
    lines.forEach((l, i) => expect(out[i + 1]!.startsWith(l)).toBe(true));
  });
});

describe("desktop sign-in", () => {
  let invoke: ReturnType<typeof vi.fn>;
  beforeEach(() => {
    vi.useFakeTimers();
    invoke = vi.fn(async () => undefined);
    (window as Win).__SHELL_IPC__ = { invoke };
    vi.spyOn(api, "authStart").mockResolvedValue({ url: "http://127.0.0.1:8899/api/plugins/oauth/start/x?state=s", claim: "c1" });
  });

  const tick = (ms = POLL_MS) => act(() => vi.advanceTimersByTimeAsync(ms));

  /** Starts sign-in with every poll left open until the test answers it, then lets the first poll go out. */
  async function startWithHeldPolls() {
    const onSignedIn = vi.fn();
    const answers: ((s: AuthStatus) => void)[] = [];
    const session = vi.spyOn(api, "authSession").mockImplementation(() => new Promise((r) => answers.push(r)));
    render(<SignInScreen isPhone={false} onSignedIn={onSignedIn} />);
    await press();
    await tick();
    return { onSignedIn, answers, session };
  }

  it("opens the browser, ignores failing polls and stops at the first signed-in answer", async () => {
    const onSignedIn = vi.fn();
    const session = vi
      .spyOn(api, "authSession")
      .mockRejectedValueOnce(new ApiError(409, "sign_in_pending"))
      .mockResolvedValueOnce({ signedIn: false, user: null })
      .mockResolvedValue(SIGNED_IN);
    render(<SignInScreen isPhone={false} onSignedIn={onSignedIn} />);
    await press();
    expect(invoke).toHaveBeenCalledWith("plugin:opener|open_url", { url: "http://127.0.0.1:8899/api/plugins/oauth/start/x?state=s" });
    expect(screen.getByRole("heading").textContent).toBe("Finish signing in in your browser…");
    await tick();
    await tick();
    expect(onSignedIn).not.toHaveBeenCalled();
    await tick();
    expect(onSignedIn).toHaveBeenCalledExactlyOnceWith(USER);
    expect(session).toHaveBeenCalledTimes(3);
    expect(session).toHaveBeenCalledWith("c1");
    await tick(POLL_MS * 3);
    expect(session).toHaveBeenCalledTimes(3);
  });

  it("never runs two polls at once and calls onSignedIn once when a slow answer overlaps the next tick", async () => {
    const { onSignedIn, answers, session } = await startWithHeldPolls();
    await tick(POLL_MS * 4);
    expect(session).toHaveBeenCalledTimes(1);
    await act(async () => answers[0]!(SIGNED_IN));
    await tick(POLL_MS * 4);
    expect(session).toHaveBeenCalledTimes(1);
    expect(onSignedIn).toHaveBeenCalledTimes(1);
  });

  it("Cancel stops the poll, and a success answered after Cancel is dropped", async () => {
    const { onSignedIn, answers, session } = await startWithHeldPolls();
    fireEvent.click(screen.getByRole("button", { name: "Cancel" }));
    expect(screen.getByRole("heading").textContent).toBe("Sign in to Tolvane");
    await act(async () => answers[0]!(SIGNED_IN));
    await tick(POLL_MS * 3);
    expect(session).toHaveBeenCalledTimes(1);
    expect(onSignedIn).not.toHaveBeenCalled();
  });

  it("ends the attempt when the claim expired, with what the server said, back at the start button", async () => {
    const onSignedIn = vi.fn();
    const session = vi
      .spyOn(api, "authSession")
      .mockRejectedValueOnce(new ApiError(409, "sign_in_pending"))
      .mockRejectedValue(new ApiError(400, "invalid_code", ["this sign-in expired or was already used"]));
    render(<SignInScreen isPhone={false} onSignedIn={onSignedIn} />);
    await press();
    await tick(POLL_MS * 2);
    expect(screen.getByRole("heading").textContent).toBe("Sign in to Tolvane");
    expect(screen.getByRole("alert").textContent).toBe("this sign-in expired or was already used");
    expect(screen.getByRole("button", { name: /Continue with Google/ })).toHaveProperty("disabled", false);
    await tick(POLL_MS * 3);
    expect(session).toHaveBeenCalledTimes(2);
    expect(onSignedIn).not.toHaveBeenCalled();
  });

  it("leaving the screen stops the poll", async () => {
    const session = vi.spyOn(api, "authSession").mockRejectedValue(new ApiError(409, "sign_in_pending"));
    const view = render(<SignInScreen isPhone={false} onSignedIn={() => {}} />);
    await press();
    await tick();
    view.unmount();
    await tick(POLL_MS * 3);
    expect(session).toHaveBeenCalledTimes(1);
  });

  it("explains an address the shell's opener refuses, at the step that opens it", async () => {
    vi.spyOn(api, "authStart").mockResolvedValue({ url: "https://signin.example.test/start?state=s", claim: "c1" });
    invoke.mockRejectedValue("url not allowed by the scope");
    render(<SignInScreen isPhone={false} onSignedIn={() => {}} />);
    await press();
    expect(screen.getByRole("alert").textContent).toBe("Couldn't start sign-in. Please try again.");
    const details = screen.getByLabelText("Sign-in error details").textContent!.split("\n");
    expect(details[0]).toBe("Step: open https://signin.example.test in the system browser");
    expect(details[1]).toBe("Error: Couldn't open the link: url not allowed by the scope");
    expect(details[2]).toMatch(/^The desktop shell refused to open this address \(/);
    expect(screen.getByRole("button", { name: /Continue with Google/ })).toHaveProperty("disabled", false);
  });
});

describe("browser sign-in", () => {
  it("asks with the page's full address as the return address and goes to the provider", async () => {
    window.history.replaceState(null, "", "/chat/t1?x=1");
    const start = vi.spyOn(api, "authStart").mockResolvedValue({ url: "http://127.0.0.1:8899/signin?state=s", claim: "c" });
    const assign = vi.spyOn(window.location, "assign").mockImplementation(() => {});
    render(<SignInScreen isPhone={false} onSignedIn={() => {}} />);
    await press();
    expect(start).toHaveBeenCalledWith(window.location.href);
    expect(assign).toHaveBeenCalledWith("http://127.0.0.1:8899/signin?state=s");
  });

  it("refuses a provider address that is not a web address", async () => {
    vi.spyOn(api, "authStart").mockResolvedValue({ url: "javascript:alert(1)", claim: "c" });
    const assign = vi.spyOn(window.location, "assign").mockImplementation(() => {});
    render(<SignInScreen isPhone={false} onSignedIn={() => {}} />);
    await press();
    expect(assign).not.toHaveBeenCalled();
    expect(screen.getByRole("alert").textContent).toBe("Couldn't start sign-in. Please try again.");
  });

  it("shows the phone variant without a button, and picks up the computer's sign-in", async () => {
    vi.useFakeTimers();
    const status = vi
      .spyOn(api, "authStatus")
      .mockRejectedValueOnce(new TypeError("Failed to fetch"))
      .mockResolvedValueOnce({ signedIn: false, user: null })
      .mockResolvedValue(SIGNED_IN);
    const onSignedIn = vi.fn();
    render(<SignInScreen isPhone onSignedIn={onSignedIn} />);
    expect(screen.getByRole("heading").textContent).toBe("Sign in on your computer first");
    expect(screen.queryByRole("button")).toBeNull();
    await act(() => vi.advanceTimersByTimeAsync(PHONE_CHECK_MS * 5));
    expect(status).toHaveBeenCalledTimes(3);
    expect(onSignedIn).toHaveBeenCalledExactlyOnceWith(USER);
  });
});
