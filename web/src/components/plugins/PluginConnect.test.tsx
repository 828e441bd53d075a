import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, fireEvent, render, screen } from "@testing-library/react";
import { useState } from "react";
import type { PluginConnectResult, PluginStatus, PluginSummary, PluginsState } from "@tolvane/wire";
import { plugin, stateWith } from "./fixtures.testdata";
import { ApiError, api } from "../../lib/api";
import { ADVICE } from "../../lib/failure";
import { PluginConnect, SIGN_IN_HINT } from "./PluginConnect";
import { PLUGIN_POLL_MAX_MS, PLUGIN_POLL_MS } from "./status";

/** A parent that keeps the row's plugin fresh, as the real parents do. */
function Row({ initial, seen }: { initial: PluginSummary; seen?: (p: PluginSummary) => void }) {
  const [p, setP] = useState(initial);
  return (
    <PluginConnect
      plugin={p}
      onChange={(next) => {
        seen?.(next);
        setP(next);
      }}
    />
  );
}

const settle = () => act(async () => {});
const button = (name: string) => screen.queryByRole("button", { name });
const keyField = () => screen.queryByLabelText("GitHub API key") as HTMLInputElement | null;

interface FakeTab {
  closed: boolean;
  close(): void;
  opener: unknown;
  location: { href: string };
}
let tab: FakeTab;

beforeEach(() => {
  tab = { closed: false, close: () => void (tab.closed = true), opener: window, location: { href: "about:blank" } };
  vi.spyOn(window, "open").mockImplementation(() => tab as unknown as Window);
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe("connect", () => {
  const result = (status: PluginStatus, extra: Partial<PluginConnectResult> = {}, error?: string) => ({
    status,
    plugin: plugin({ status, error }),
    ...extra,
  });

  it.each([
    ["connected", result("connected"), { pill: "Connected", line: null, key: false, opened: false }],
    ["needs_token", result("needs_token"), { pill: "Needs API key", line: null, key: true, opened: false }],
    ["error without a text", result("error"), { pill: "Error", line: "Couldn't connect.", key: false, opened: false }],
    ["error with a text", result("error", {}, "Token expired"), { pill: "Error", line: "Token expired", key: false, opened: false }],
    ["unsupported", result("unsupported", {}, "Not here"), { pill: "Unsupported", line: "Not here", key: false, opened: false }],
    [
      "authorizing",
      result("authorizing", { authUrl: "https://example.test/sign-in" }),
      { pill: "Signing in…", line: null, key: false, opened: true },
    ],
  ] as const)("a result of %s", async (_name, answer, want) => {
    vi.spyOn(api, "connectPlugin").mockResolvedValue(answer);
    vi.spyOn(api, "plugins").mockReturnValue(new Promise(() => {}));
    const seen = vi.fn();
    render(<Row initial={plugin()} seen={seen} />);
    fireEvent.click(button("Connect GitHub")!);
    await settle();

    expect(seen).toHaveBeenCalledWith(answer.plugin);
    expect(screen.getByText(want.pill)).toBeTruthy();
    expect(screen.queryByRole("alert")?.textContent ?? null).toBe(want.line);
    expect(keyField() !== null).toBe(want.key);
    // The blank tab opened inside the click is either sent to the sign-in page or closed.
    expect(tab.closed).toBe(!want.opened);
    expect(tab.location.href).toBe(want.opened ? "https://example.test/sign-in" : "about:blank");
    if (want.opened) expect(screen.getByText(SIGN_IN_HINT)).toBeTruthy();
  });

  it("labels the button Retry in the error state and keeps the result when the opening is refused", async () => {
    vi.spyOn(api, "connectPlugin").mockResolvedValue(
      result("authorizing", { authUrl: "http://example.test/api/plugins/oauth/start/x" }),
    );
    const seen = vi.fn();
    render(<Row initial={plugin({ status: "error" })} seen={seen} />);
    const retry = button("Connect GitHub")!;
    expect(retry.textContent).toBe("Retry");
    fireEvent.click(retry);
    await settle();
    expect(screen.getByRole("alert").textContent).toBe("Refusing to open a link that isn't https");
    expect(seen).not.toHaveBeenCalled();
    expect(screen.getByText("Error")).toBeTruthy();
    expect(tab.closed).toBe(true);
  });

  it("shows a server failure's issues, else its code with advice, and disables the button meanwhile", async () => {
    let fail!: (e: unknown) => void;
    vi.spyOn(api, "connectPlugin").mockImplementation(() => new Promise((_, reject) => (fail = reject)));
    render(<Row initial={plugin()} />);
    fireEvent.click(button("Connect GitHub")!);
    await settle();
    expect(button("Connect GitHub")!.getAttribute("aria-disabled")).toBe("true");
    fail(new ApiError(400, "not_installed", ["Add the plugin first."]));
    await settle();
    expect(screen.getByRole("alert").textContent).toBe("Add the plugin first.");
    expect((button("Connect GitHub") as HTMLButtonElement).disabled).toBe(false);

    vi.spyOn(api, "connectPlugin").mockRejectedValue(new ApiError(500, "boom"));
    fireEvent.click(button("Connect GitHub")!);
    await settle();
    expect(screen.getByRole("alert").textContent).toBe(`boom${ADVICE.internal}`);
  });
});

describe("the key field", () => {
  it("stays open between needs_token and error, sends no blank key, and closes once connected", async () => {
    const token = vi.spyOn(api, "setPluginToken");
    token.mockResolvedValueOnce({ plugin: plugin({ status: "error" }) });
    token.mockResolvedValueOnce({ plugin: plugin({ status: "connected" }) });
    render(<Row initial={plugin({ status: "needs_token" })} />);
    expect(button("Connect GitHub")).toBeNull();

    fireEvent.change(keyField()!, { target: { value: "   " } });
    expect((button("Save GitHub API key") as HTMLButtonElement).disabled).toBe(true);
    fireEvent.submit(keyField()!.form!);
    expect(token).not.toHaveBeenCalled();

    fireEvent.change(keyField()!, { target: { value: " wrong " } });
    fireEvent.click(button("Save GitHub API key")!);
    await settle();
    expect(token).toHaveBeenLastCalledWith("github@market", "wrong");
    expect(screen.getByRole("alert").textContent).toBe("That key didn't work.");
    expect(keyField()!.value).toBe(" wrong ");
    expect(button("Connect GitHub")).toBeNull();

    fireEvent.change(keyField()!, { target: { value: "right" } });
    fireEvent.submit(keyField()!.form!);
    await settle();
    expect(keyField()).toBeNull();
    expect(screen.getByText("Connected")).toBeTruthy();
    expect(button("Disconnect GitHub")).toBeTruthy();
  });

  it("disconnects and hands the returned plugin up", async () => {
    vi.spyOn(api, "disconnectPlugin").mockResolvedValue({ plugin: plugin({ status: "needs_token" }) });
    render(<Row initial={plugin({ status: "connected" })} />);
    fireEvent.click(button("Disconnect GitHub")!);
    await settle();
    expect(screen.getByText("Needs API key")).toBeTruthy();
    expect(keyField()).toBeTruthy();
  });
});

describe("polling while signing in", () => {
  beforeEach(() => vi.useFakeTimers());
  const tick = (ms = PLUGIN_POLL_MS) => act(() => vi.advanceTimersByTimeAsync(ms));

  it("asks every 2 s for at most 10 minutes, then stops and keeps showing the sign-in", async () => {
    const poll = vi.spyOn(api, "plugins").mockResolvedValue(stateWith(plugin({ status: "authorizing" })));
    render(<Row initial={plugin({ status: "authorizing" })} />);
    await tick(PLUGIN_POLL_MS - 1);
    expect(poll).toHaveBeenCalledTimes(0);
    await tick(1);
    expect(poll).toHaveBeenCalledTimes(1);
    await tick(PLUGIN_POLL_MAX_MS - PLUGIN_POLL_MS);
    expect(poll).toHaveBeenCalledTimes(PLUGIN_POLL_MAX_MS / PLUGIN_POLL_MS);
    await tick(60_000);
    expect(poll).toHaveBeenCalledTimes(PLUGIN_POLL_MAX_MS / PLUGIN_POLL_MS);
    expect(screen.getByText("Signing in…")).toBeTruthy();
    expect(screen.getByText(SIGN_IN_HINT)).toBeTruthy();
  });

  it("ignores failures and replies without the plugin, then hands up the first other status once", async () => {
    const poll = vi.spyOn(api, "plugins");
    poll.mockRejectedValueOnce(new Error("offline"));
    poll.mockResolvedValueOnce(stateWith(plugin({ ref: "other", status: "connected" })));
    poll.mockResolvedValueOnce({} as PluginsState);
    poll.mockResolvedValue(stateWith(plugin({ status: "connected" })));
    const seen = vi.fn();
    render(<Row initial={plugin({ status: "authorizing" })} seen={seen} />);
    await tick();
    await tick();
    await tick();
    expect(seen).not.toHaveBeenCalled();
    await tick();
    expect(seen).toHaveBeenCalledTimes(1);
    expect(screen.getByText("Connected")).toBeTruthy();
    await tick(10 * PLUGIN_POLL_MS);
    expect(poll).toHaveBeenCalledTimes(4);
  });

  it("keeps its timer when the parent passes a new callback, and drops a reply after the row is gone", async () => {
    let answer!: (s: PluginsState) => void;
    const poll = vi.spyOn(api, "plugins").mockImplementation(() => new Promise((r) => (answer = r)));
    const first = vi.fn();
    const view = render(<PluginConnect plugin={plugin({ status: "authorizing" })} onChange={first} />);
    await tick(PLUGIN_POLL_MS / 2);
    const second = vi.fn();
    view.rerender(<PluginConnect plugin={plugin({ status: "authorizing" })} onChange={second} />);
    await tick(PLUGIN_POLL_MS / 2);
    expect(poll).toHaveBeenCalledTimes(1);
    answer(stateWith(plugin({ status: "connected" })));
    await tick(0);
    expect(first).not.toHaveBeenCalled();
    expect(second).toHaveBeenCalledTimes(1);

    view.rerender(<PluginConnect plugin={plugin({ ref: "b", status: "authorizing" })} onChange={second} />);
    await tick();
    view.unmount();
    answer(stateWith(plugin({ ref: "b", status: "connected" })));
    await tick(0);
    expect(second).toHaveBeenCalledTimes(1);
  });
});
