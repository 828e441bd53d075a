import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { act, screen } from "@testing-library/react";
import type { AuthStatus, PairStatus } from "@tolvane/wire";

vi.mock("./state/live", () => ({ startLiveEvents: vi.fn(() => () => {}) }));

const LOCAL: PairStatus = { remote: false, paired: false, device: null };
const USER = { id: "u1", email: "a@b.test", name: "A", picture: null };
const SIGNED_IN: AuthStatus = { signedIn: true, user: USER };

/** A fresh copy of the client's modules, so each test boots a new page. */
async function page() {
  vi.resetModules();
  const apiMod = await import("./lib/api");
  const live = await import("./state/live");
  vi.mocked(live.startLiveEvents).mockClear();
  const boot = await import("./boot");
  const { useAuth } = await import("./state/useAuth");
  return { ...apiMod, live, ...boot, useAuth };
}

// The first fresh import of the whole client is slow on a busy machine.
vi.setConfig({ testTimeout: 30_000 });
beforeAll(async () => {
  await import("./boot");
}, 60_000);

/** A screen's heading, once the (freshly imported) client has rendered it. */
const findHeading = (name: string) => screen.findByRole("heading", { name }, { timeout: 10_000 });

beforeEach(() => {
  document.body.innerHTML = '<div id="root"></div>';
  vi.spyOn(console, "info").mockImplementation(() => {});
  sessionStorage.clear();
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
  window.history.replaceState(null, "", "/");
});

describe("boot", () => {
  it("shows an unpaired remote device only the pairing screen: no sign-in check, no live channel", async () => {
    const p = await page();
    vi.spyOn(p.api, "pairStatus").mockResolvedValue({ remote: true, paired: false, device: null });
    const status = vi.spyOn(p.api, "authStatus");
    await act(() => p.boot());
    expect(await findHeading("Pair with Tolvane")).toBeTruthy();
    expect(status).not.toHaveBeenCalled();
    expect(p.live.startLiveEvents).not.toHaveBeenCalled();
  });

  it("rewrites /pair to / for a paired phone and goes on to the sign-in check", async () => {
    window.history.replaceState(null, "", "/pair#code=ABCD2345");
    const p = await page();
    vi.spyOn(p.api, "pairStatus").mockResolvedValue({ remote: true, paired: true, device: null });
    vi.spyOn(p.api, "authStatus").mockResolvedValue({ signedIn: false, user: null });
    await act(() => p.boot());
    expect(window.location.pathname + window.location.hash).toBe("/");
    expect(await findHeading("Sign in on your computer first")).toBeTruthy();
  });

  it("claims the tvn_signin code, keeps the rest of the address and starts the app", async () => {
    window.history.replaceState(null, "", "/?a=1&tvn_signin=one-time&flag&b=a%20b#f");
    const p = await page();
    vi.spyOn(p.api, "pairStatus").mockResolvedValue(LOCAL);
    const session = vi.spyOn(p.api, "authSession").mockResolvedValue(SIGNED_IN);
    const status = vi.spyOn(p.api, "authStatus").mockResolvedValue(SIGNED_IN);
    await act(() => p.boot());
    expect(session).toHaveBeenCalledWith("one-time", expect.any(AbortSignal));
    expect(session.mock.invocationCallOrder[0]).toBeLessThan(status.mock.invocationCallOrder[0]!);
    expect(window.location.search + window.location.hash).toBe("?a=1&flag&b=a%20b#f");
    expect(p.useAuth.getState().user).toEqual(USER);
    expect(p.live.startLiveEvents).toHaveBeenCalledTimes(1);
    expect(await findHeading("Welcome to Tolvane")).toBeTruthy();
  });

  it("treats failed pairing and status checks as local and signed out", async () => {
    const p = await page();
    vi.spyOn(p.api, "pairStatus").mockRejectedValue(new p.ApiError(500, "boom"));
    const session = vi.spyOn(p.api, "authSession").mockRejectedValue(new p.ApiError(400, "invalid_code"));
    vi.spyOn(p.api, "authStatus").mockRejectedValue(new p.ApiError(500, "boom"));
    window.history.replaceState(null, "", "/?tvn_signin=stale");
    await act(() => p.boot());
    expect(session).toHaveBeenCalledTimes(1); // answers of the server are never retried
    expect(await findHeading("Sign in to Tolvane")).toBeTruthy();
    expect(p.live.startLiveEvents).not.toHaveBeenCalled();
  });

  it("waits quietly for a server that is still starting, then goes on", async () => {
    vi.useFakeTimers();
    const p = await page();
    const down = () => Promise.reject(new TypeError("Failed to fetch"));
    vi.spyOn(p.api, "pairStatus").mockImplementationOnce(down).mockImplementationOnce(down).mockResolvedValue(LOCAL);
    vi.spyOn(p.api, "authStatus").mockImplementationOnce(down).mockResolvedValue(SIGNED_IN);
    const booted = p.boot();
    await act(() => vi.advanceTimersByTimeAsync(p.QUIET_MS));
    await act(() => booted);
    expect(p.live.startLiveEvents).toHaveBeenCalledTimes(1);
    expect(screen.queryByRole("heading", { name: "Sign in to Tolvane" })).toBeNull();
    expect(screen.queryByRole("heading", { name: "Can't reach Tolvane" })).toBeNull();
  });

  it("says so when nothing answers, never shows the sign-in screen, and goes on once the server answers", async () => {
    vi.useFakeTimers();
    const p = await page();
    const pairStatus = vi.spyOn(p.api, "pairStatus").mockRejectedValue(new TypeError("Failed to fetch"));
    const authStatus = vi.spyOn(p.api, "authStatus").mockResolvedValue(SIGNED_IN);
    const booted = p.boot();
    await act(() => vi.advanceTimersByTimeAsync(p.QUIET_MS + 200));
    expect(screen.getByRole("heading", { name: "Can't reach Tolvane" })).toBeTruthy();

    // It keeps trying on its own, at most MAX_RETRY_MS apart, and at once on the button.
    await act(() => vi.advanceTimersByTimeAsync(4 * p.MAX_RETRY_MS));
    const tried = pairStatus.mock.calls.length;
    await act(() => vi.advanceTimersByTimeAsync(p.MAX_RETRY_MS));
    expect(pairStatus.mock.calls.length).toBe(tried + 1);
    await act(async () => screen.getByRole("button", { name: "Try again" }).click());
    expect(pairStatus.mock.calls.length).toBe(tried + 2);
    expect(authStatus).not.toHaveBeenCalled();
    expect(screen.queryByRole("heading", { name: "Sign in to Tolvane" })).toBeNull();

    pairStatus.mockResolvedValue(LOCAL);
    await act(() => vi.advanceTimersByTimeAsync(p.MAX_RETRY_MS));
    await act(() => booted);
    expect(p.live.startLiveEvents).toHaveBeenCalledTimes(1);
    expect(screen.queryByRole("heading", { name: "Can't reach Tolvane" })).toBeNull();
  });

  it("gives up on an attempt that gets no answer in time, says so, and goes on once one is answered", async () => {
    vi.useFakeTimers();
    const p = await page();
    const signals: AbortSignal[] = [];
    const pairStatus = vi.spyOn(p.api, "pairStatus").mockImplementation((signal) => {
      signals.push(signal!);
      return new Promise(() => {});
    });
    vi.spyOn(p.api, "authStatus").mockResolvedValue(SIGNED_IN);
    const booted = p.boot();
    await act(() => vi.advanceTimersByTimeAsync(p.ATTEMPT_LIMIT_MS - 100));
    expect(screen.queryByRole("heading", { name: "Can't reach Tolvane" })).toBeNull();
    await act(() => vi.advanceTimersByTimeAsync(200));
    expect(screen.getByRole("heading", { name: "Can't reach Tolvane" })).toBeTruthy();
    expect(signals[0]!.aborted).toBe(true);

    pairStatus.mockResolvedValue(LOCAL);
    await act(() => vi.advanceTimersByTimeAsync(p.ATTEMPT_LIMIT_MS + p.MAX_RETRY_MS));
    await act(() => booted);
    expect(p.live.startLiveEvents).toHaveBeenCalledTimes(1);
    expect(screen.queryByRole("heading", { name: "Can't reach Tolvane" })).toBeNull();
  });

  it.each([
    ["the browser's network error", new TypeError("Failed to fetch"), true],
    ["a forwarder's 502 without the server's code", "502:request_failed", true],
    ["a forwarder's 504 without the server's code", "504:request_failed", true],
    ["the server's own 503", "503:busy", false],
    ["a 500 without a code", "500:request_failed", false],
    ["the server's refusal", "401:signed_out", false],
    ["an unusable answer", "200:bad_answer", false],
  ])("counts %s as no answer: %s", async (_, err, none) => {
    const p = await page();
    const e = typeof err === "string" ? new p.ApiError(Number(err.split(":")[0]), err.split(":")[1]!) : err;
    expect(p.noAnswer(e)).toBe(none);
  });

  it("signs in from the screen, then starts the app once", async () => {
    const p = await page();
    vi.spyOn(p.api, "pairStatus").mockResolvedValue(LOCAL);
    vi.spyOn(p.api, "authStatus").mockResolvedValue({ signedIn: false, user: null });
    await act(() => p.boot());
    await findHeading("Sign in to Tolvane");
    act(() => {
      p.startApp();
      p.startApp();
    });
    expect(p.live.startLiveEvents).toHaveBeenCalledTimes(1);
    await findHeading("Welcome to Tolvane");
  });
});

describe("links the desktop shell was started with", () => {
  afterEach(() => {
    delete (window as { __SHELL_IPC__?: unknown }).__SHELL_IPC__;
  });

  it("are asked for once when the app starts and followed like the event", async () => {
    const invoke = vi.fn((cmd: string) =>
      Promise.resolve(cmd === "plugin:deep-link|get_current" ? ["tolvane://nowhere", "tolvane://routines"] : null),
    );
    (window as { __SHELL_IPC__?: unknown }).__SHELL_IPC__ = { invoke };
    const p = await page();
    const { router } = await import("./router");
    const navigate = vi.spyOn(router, "navigate").mockResolvedValue(undefined);
    vi.spyOn(p.api, "pairStatus").mockResolvedValue(LOCAL);
    vi.spyOn(p.api, "authStatus").mockResolvedValue(SIGNED_IN);
    await act(() => p.boot());
    await vi.waitFor(() => expect(navigate).toHaveBeenCalledExactlyOnceWith({ to: "/routines" }));
    act(() => p.startApp());
    expect(invoke.mock.calls.filter(([cmd]) => cmd === "plugin:deep-link|get_current")).toHaveLength(1);
  });

  it("are not asked for before the sign-in gate, and a failing answer changes nothing", async () => {
    const invoke = vi.fn((cmd: string) =>
      cmd === "plugin:deep-link|get_current" ? Promise.reject("not allowed") : Promise.resolve(null),
    );
    (window as { __SHELL_IPC__?: unknown }).__SHELL_IPC__ = { invoke };
    const p = await page();
    const { router } = await import("./router");
    const navigate = vi.spyOn(router, "navigate").mockResolvedValue(undefined);
    vi.spyOn(p.api, "pairStatus").mockResolvedValue(LOCAL);
    vi.spyOn(p.api, "authStatus").mockResolvedValue({ signedIn: false, user: null });
    await act(() => p.boot());
    await findHeading("Sign in to Tolvane");
    expect(invoke).not.toHaveBeenCalledWith("plugin:deep-link|get_current");
    act(() => p.startApp());
    expect(await findHeading("Welcome to Tolvane")).toBeTruthy();
    expect(invoke).toHaveBeenCalledWith("plugin:deep-link|get_current");
    expect(navigate).not.toHaveBeenCalled();
  });
});

describe("a refused live stream", () => {
  const UNPAIRED: PairStatus = { remote: true, paired: false, device: null };
  const PAIRED: PairStatus = { remote: true, paired: true, device: null };
  const SIGNED_OUT: AuthStatus = { signedIn: false, user: null };
  const down = () => Promise.reject(new TypeError("Failed to fetch"));

  it.each([
    ["a phone removed from the devices", UNPAIRED, SIGNED_OUT, "Pair with Tolvane"],
    ["a phone whose computer signed out", PAIRED, SIGNED_OUT, "Sign in on your computer first"],
    ["a computer signed out", LOCAL, SIGNED_OUT, "Sign in to Tolvane"],
    ["a device still paired and signed in", PAIRED, SIGNED_IN, null],
    ["a server that does not answer the questions", down, down, null],
  ] as const)("%s: asks the server and shows what it says", async (_, pairing, status, gate) => {
    const p = await page();
    const stopLive = vi.fn();
    vi.mocked(p.live.startLiveEvents).mockImplementation(() => stopLive);
    const pairStatus = vi.spyOn(p.api, "pairStatus").mockResolvedValue(pairing === LOCAL ? LOCAL : PAIRED);
    const authStatus = vi.spyOn(p.api, "authStatus").mockResolvedValue(SIGNED_IN);
    const reload = vi.spyOn(window.location, "reload").mockImplementation(() => {});
    await act(() => p.boot());
    await findHeading("Welcome to Tolvane");

    const answer = <T,>(v: T | typeof down) => (v === down ? down() : Promise.resolve(v as T));
    pairStatus.mockImplementation(() => answer(pairing));
    authStatus.mockImplementation(() => answer(status));
    const { onRefused } = vi.mocked(p.live.startLiveEvents).mock.calls[0]![0]!;
    await act(async () => {
      onRefused!();
      onRefused!(); // a second refusal while the first question is out asks nothing more
    });
    expect(pairStatus).toHaveBeenCalledTimes(2);
    if (gate) {
      expect(await findHeading(gate)).toBeTruthy();
      expect(screen.queryByRole("heading", { name: "Welcome to Tolvane" })).toBeNull();
      expect(stopLive).toHaveBeenCalledTimes(1);
    } else {
      expect(screen.getByRole("heading", { name: "Welcome to Tolvane" })).toBeTruthy();
      expect(stopLive).not.toHaveBeenCalled();
    }
    expect(reload).not.toHaveBeenCalled();
  });
});

describe("signed-out reload", () => {
  async function running() {
    const p = await page();
    vi.spyOn(p.api, "pairStatus").mockResolvedValue(LOCAL);
    vi.spyOn(p.api, "authStatus").mockResolvedValue(SIGNED_IN);
    const reload = vi.spyOn(window.location, "reload").mockImplementation(() => {});
    reload.mockClear();
    await act(() => p.boot());
    return { ...p, reload };
  }

  it("reloads once; when the same cause comes back after the reload, shows the sign-in screen instead", async () => {
    let p = await running();
    act(() => p.useAuth.getState().setSignedOut());
    expect(p.reload).toHaveBeenCalledTimes(1);

    // The page after the reload: the status check still says signed in.
    document.body.innerHTML = '<div id="root"></div>';
    p = await running();
    act(() => p.useAuth.getState().setSignedOut());
    expect(p.reload).not.toHaveBeenCalled();
    expect(await findHeading("Sign in to Tolvane")).toBeTruthy();
  });

  it("does not reload again after the snapshot arrived when the status still says signed in", async () => {
    const p = await running();
    sessionStorage.setItem(p.SIGNED_OUT_RELOAD_KEY, "1");
    const { useApp } = await import("./state/useApp");
    act(() => useApp.getState().setConnection("live"));
    act(() => p.useAuth.getState().setSignedOut());
    expect(p.reload).not.toHaveBeenCalled();
    expect(await findHeading("Sign in to Tolvane")).toBeTruthy();
  });

  it("a status check that says signed out allows the reload again", async () => {
    sessionStorage.setItem("tvn-signed-out-reload", "1");
    const p = await page();
    vi.spyOn(p.api, "pairStatus").mockResolvedValue(LOCAL);
    vi.spyOn(p.api, "authStatus").mockResolvedValue({ signedIn: false, user: null });
    const reload = vi.spyOn(window.location, "reload").mockImplementation(() => {});
    reload.mockClear();
    await act(() => p.boot());
    expect(sessionStorage.getItem(p.SIGNED_OUT_RELOAD_KEY)).toBeNull();
    await findHeading("Sign in to Tolvane");
    act(() => p.startApp());
    act(() => p.useAuth.getState().setSignedOut());
    expect(reload).toHaveBeenCalledTimes(1);
  });
});

describe("a phone whose pairing is revoked, twice", () => {
  const PAIRED: PairStatus = { remote: true, paired: true, device: null };
  const UNPAIRED: PairStatus = { remote: true, paired: false, device: null };

  async function phonePage(pairing: PairStatus, status: AuthStatus) {
    document.body.innerHTML = '<div id="root"></div>';
    const p = await page();
    const pairStatus = vi.spyOn(p.api, "pairStatus").mockResolvedValue(pairing);
    const authStatus = vi.spyOn(p.api, "authStatus").mockResolvedValue(status);
    const reload = vi.spyOn(window.location, "reload").mockImplementation(() => {});
    reload.mockClear();
    await act(() => p.boot());
    return { ...p, reload, pairStatus, authStatus };
  }

  it("reloads each time, and a sign-in screen shown in place goes back to pairing", async () => {
    // Revoked: the requests say signed out, and the page reloads.
    let p = await phonePage(PAIRED, SIGNED_IN);
    act(() => p.useAuth.getState().setSignedOut());
    expect(p.reload).toHaveBeenCalledTimes(1);

    // After the reload: the pairing screen; the person pairs again.
    p = await phonePage(UNPAIRED, { signedIn: false, user: null });
    expect(await findHeading("Pair with Tolvane")).toBeTruthy();

    // Paired and signed in again, then revoked again: it reloads again.
    p = await phonePage(PAIRED, SIGNED_IN);
    act(() => p.useAuth.getState().setSignedOut());
    expect(p.reload).toHaveBeenCalledTimes(1);

    // A revocation that the status check does not see (it still says signed
    // in): the sign-in screen shows in place and watches the pairing.
    vi.useFakeTimers();
    p = await phonePage(PAIRED, SIGNED_IN);
    act(() => p.useAuth.getState().setSignedOut());
    expect(p.reload).not.toHaveBeenCalled();
    expect(screen.getByRole("heading", { name: "Sign in on your computer first" })).toBeTruthy();
    p.authStatus.mockResolvedValue({ signedIn: false, user: null });
    const { PHONE_CHECK_MS } = await import("./components/auth/useSignIn");
    await act(() => vi.advanceTimersByTimeAsync(PHONE_CHECK_MS));
    expect(p.reload).not.toHaveBeenCalled();
    p.pairStatus.mockResolvedValue(UNPAIRED);
    await act(() => vi.advanceTimersByTimeAsync(PHONE_CHECK_MS));
    expect(p.reload).toHaveBeenCalledTimes(1);
  });
});

describe("handleDeepLink", () => {
  it.each([
    ["tolvane://chat/t1", { nav: { to: "/chat/$threadId", params: { threadId: "t1" } } }],
    ["tolvane://routines", { nav: { to: "/routines" } }],
    ["tolvane://settings/devices", { tab: "devices" }],
    ["tolvane://settings/bogus", { tab: "general" }],
    ["tolvane://settings", { tab: "general" }],
    ["tolvane://import-team?url=https%3A%2F%2Fx.test%2Fteam.json", { team: { kind: "import", url: "https://x.test/team.json" } }],
    ["tolvane://nowhere", {}],
    ["https://chat/t1", {}],
    [42, {}],
    [null, {}],
  ])("%s", async (raw, want: { nav?: unknown; tab?: string; team?: unknown }) => {
    const p = await page();
    const { router } = await import("./router");
    const { overlay } = await import("./state/overlays");
    const navigate = vi.spyOn(router, "navigate").mockResolvedValue(undefined);
    p.handleDeepLink(raw);
    if (want.nav) expect(navigate).toHaveBeenCalledExactlyOnceWith(want.nav);
    else expect(navigate).not.toHaveBeenCalled();
    expect(overlay("settings")?.args.tab ?? null).toBe(want.tab ?? null);
    expect(overlay("team")?.args ?? null).toEqual(want.team ?? null);
  });
});
