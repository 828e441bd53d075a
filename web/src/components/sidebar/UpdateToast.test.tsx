import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, render, screen } from "@testing-library/react";
import { CHECK_EVERY_MS, DISMISSED_KEY, UpdateToast } from "./UpdateToast";

type W = Window & { __SHELL_IPC__?: unknown };
const update = (version: string) => ({ version, current: "1.0.0", notes: null });
let checks: unknown[];
let install: () => Promise<unknown>;
const invoke = vi.fn((cmd: string) => {
  if (cmd === "check_update") {
    const next = checks.shift();
    return next instanceof Error ? Promise.reject(next.message) : Promise.resolve(next ?? null);
  }
  return install();
});

async function mount() {
  const view = render(<UpdateToast />);
  await act(async () => {});
  return view;
}

beforeEach(() => {
  vi.useFakeTimers();
  localStorage.clear();
  checks = [];
  install = () => new Promise(() => {});
  invoke.mockClear();
  (window as W).__SHELL_IPC__ = { invoke };
});
afterEach(() => {
  delete (window as W).__SHELL_IPC__;
  vi.useRealTimers();
});

describe("UpdateToast", () => {
  it("never checks or shows anything outside the shell", async () => {
    delete (window as W).__SHELL_IPC__;
    const { container } = await mount();
    expect(container.innerHTML).toBe("");
    expect(invoke).not.toHaveBeenCalled();
  });

  it("shows a found version; a failed check keeps it; a null answer hides it", async () => {
    checks = [update("2.0.0"), new Error("offline"), null];
    await mount();
    expect(screen.getByRole("status").textContent).toBe("Click to install new updatesVersion 2.0.0 is available");
    await act(() => vi.advanceTimersByTimeAsync(CHECK_EVERY_MS));
    expect(screen.getByRole("status")).toBeTruthy();
    await act(() => vi.advanceTimersByTimeAsync(CHECK_EVERY_MS));
    expect(screen.queryByRole("status")).toBeNull();
  });

  it("stays hidden for a dismissed version until another one is found", async () => {
    checks = [update("2.0.0"), update("2.0.0"), update("2.1.0")];
    const view = await mount();
    const dismiss = screen.getByRole("button", { name: "Dismiss update" });
    expect(dismiss.title).toBe("Not now");
    act(() => dismiss.click());
    expect(localStorage.getItem(DISMISSED_KEY)).toBe("2.0.0");
    expect(screen.queryByRole("status")).toBeNull();

    view.unmount(); // the next launch
    await mount();
    expect(screen.queryByRole("status")).toBeNull();
    await act(() => vi.advanceTimersByTimeAsync(CHECK_EVERY_MS));
    expect(screen.getByRole("status").textContent).toContain("Version 2.1.0 is available");
  });

  it("installs, and after a failure shows the shell's text and may be clicked again", async () => {
    checks = [update("2.0.0")];
    let fail!: (why: string) => void;
    install = () => new Promise((_, reject) => (fail = reject));
    await mount();
    const main = screen.getByRole("button", { name: /Click to install/ });
    act(() => main.click());
    expect(main.getAttribute("aria-disabled")).toBe("true");
    expect(main.textContent).toContain("Installing update…");
    expect(screen.queryByRole("button", { name: "Dismiss update" })).toBeNull();

    await act(async () => fail("Tolvane is up to date"));
    expect((main as HTMLButtonElement).disabled).toBe(false);
    expect(main.textContent).toBe("Click to install new updatesCouldn't install: Tolvane is up to date");
    act(() => main.click());
    expect(invoke.mock.calls.filter(([c]) => c === "install_update")).toHaveLength(2);
  });

  it("treats storage that cannot be read or written as nothing stored", async () => {
    checks = [update("2.0.0"), update("2.0.0")];
    const denied = () => {
      throw new Error("denied");
    };
    vi.stubGlobal("localStorage", { getItem: denied, setItem: denied });
    await mount();
    act(() => screen.getByRole("button", { name: "Dismiss update" }).click());
    expect(screen.queryByRole("status")).toBeNull();
    await act(() => vi.advanceTimersByTimeAsync(CHECK_EVERY_MS));
    expect(screen.getByRole("status")).toBeTruthy();
    vi.unstubAllGlobals();
  });

  it("stops checking when it goes away", async () => {
    const view = await mount();
    view.unmount();
    await act(() => vi.advanceTimersByTimeAsync(CHECK_EVERY_MS * 2));
    expect(invoke).toHaveBeenCalledTimes(1);
  });
});
