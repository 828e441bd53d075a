import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, fireEvent, render, screen } from "@testing-library/react";
import type { PairedDevice, PairingCode } from "@tolvane/wire";
import { ApiError, api } from "../../lib/api";
import { DevicesTab, groupCode, minutesLeft, SPENT_NOT_REPLACED, SPENT_REPLACED, tailscalePort } from "./DevicesTab";
import { TICK_MS } from "./useDevices";

describe("helpers", () => {
  it.each([
    ["ABCD2345", "ABCD-2345"],
    ["ABCDEFGHJK", "ABCD-EFGHJK"],
  ])("groups %s as %s", (code, shown) => expect(groupCode(code)).toBe(shown));

  it.each([
    [600_000, 10],
    [60_001, 2],
    [60_000, 1],
    [1, 1],
    [0, 0],
    [-5_000, 0],
  ])("%d ms left → %d min", (left, min) => expect(minutesLeft(1_000_000 + left, 1_000_000)).toBe(min));

  it.each([
    ["", "http://127.0.0.1:8899", "8899"],
    ["", "https://mac.tail1234.ts.net", "8899"],
    ["", "http://127.0.0.1:9001", "9001"],
    ["http://127.0.0.1:8901", "app://localhost", "8901"],
    ["not a url", "app://localhost", "8899"],
  ])("API base %j on %s → %s", (base, origin, port) => expect(tailscalePort(base, origin)).toBe(port));
});

const device = (id: string): PairedDevice => ({ id, name: `Phone ${id}`, createdAt: 1, lastSeenAt: 2 });
const T0 = Date.UTC(2026, 0, 1, 12);

describe("DevicesTab on the computer", () => {
  let list: PairedDevice[];
  let code: PairingCode;
  let pairing: { expiresAt: number; spent: boolean } | null;

  beforeEach(() => {
    vi.useFakeTimers({ now: T0 });
    list = [];
    pairing = null;
    code = { code: "ABCD2345", expiresAt: T0 + 5 * 60_000, host: "mac.tail.ts.net", url: null };
    vi.spyOn(api, "pairStatus").mockResolvedValue({ remote: false, paired: false, device: null });
    vi.spyOn(api, "devices").mockImplementation(async () => ({ devices: list, pairing }));
    vi.spyOn(api, "createPairingCode").mockImplementation(async () => code);
    vi.spyOn(api, "cancelPairingCode").mockRejectedValue(new ApiError(500, "boom"));
  });
  afterEach(() => {
    vi.useRealTimers();
    vi.restoreAllMocks();
  });

  const settle = () => act(async () => {});
  const tick = () => act(() => vi.advanceTimersByTimeAsync(TICK_MS));
  const codeShown = () => screen.queryByText("ABCD-2345") !== null;
  async function renderTab() {
    render(<DevicesTab />);
    await settle();
  }
  async function pairPhone() {
    fireEvent.click(screen.getByRole("button", { name: "Pair a phone" }));
    await settle();
  }
  /** A second phone appears in the list by the next tick. */
  async function secondPhoneJoins() {
    list = [device("a"), device("b")];
    await tick();
  }

  it("shows a code with its host and minutes, counts down, and puts it away at the tick after expiry", async () => {
    await renderTab();
    expect(screen.getByText("None yet.")).toBeTruthy();
    await pairPhone();
    expect(codeShown()).toBe(true);
    expect(screen.getByText("https://mac.tail.ts.net")).toBeTruthy();
    expect(screen.getByText(/Couldn't find this computer's Tailscale address/)).toBeTruthy();
    expect(screen.getByText("Expires in 5 min · works once")).toBeTruthy();
    await act(() => vi.advanceTimersByTimeAsync(60_000));
    expect(screen.getByText("Expires in 4 min · works once")).toBeTruthy();
    await act(() => vi.advanceTimersByTimeAsync(4 * 60_000));
    expect(codeShown()).toBe(true); // exactly at expiresAt: not past it yet
    await tick();
    expect(codeShown()).toBe(false);
    expect(screen.getByRole("button", { name: "Pair a phone" })).toBeTruthy();
  });

  it("puts the code away when the device list grows, and lists the new device", async () => {
    list = [device("a")];
    await renderTab();
    await pairPhone();
    await tick();
    expect(codeShown()).toBe(true);
    await secondPhoneJoins();
    expect(codeShown()).toBe(false);
    expect(screen.getByText("Phone b")).toBeTruthy();
  });

  it("notices a new pairing by its id when another device was removed meanwhile", async () => {
    list = [device("a")];
    await renderTab();
    await pairPhone();
    list = [];
    await tick();
    expect(codeShown()).toBe(true);
    list = [device("b")];
    await tick();
    expect(codeShown()).toBe(false);
    expect(screen.getByText("Phone b")).toBeTruthy();
  });

  it("takes the baseline from a list it holds: a first list that failed does not hide a fresh code", async () => {
    list = [device("a")];
    vi.mocked(api.devices).mockRejectedValueOnce(new TypeError("Failed to fetch"));
    await renderTab();
    expect(screen.getByText("None yet.")).toBeTruthy();
    await pairPhone();
    await tick();
    await tick();
    expect(codeShown()).toBe(true);
    await secondPhoneJoins();
    expect(codeShown()).toBe(false);
  });

  it("with no list at all when the code is made, the first list that arrives is the baseline", async () => {
    list = [device("a")];
    vi.mocked(api.devices).mockRejectedValueOnce(new TypeError("down")).mockRejectedValueOnce(new TypeError("down"));
    await renderTab();
    await pairPhone();
    expect(codeShown()).toBe(true);
    await tick();
    await tick();
    expect(codeShown()).toBe(true);
    await secondPhoneJoins();
    expect(codeShown()).toBe(false);
  });

  it("Cancel puts the code away at once even when the server fails", async () => {
    await renderTab();
    await pairPhone();
    fireEvent.click(screen.getByRole("button", { name: "Cancel" }));
    await settle();
    expect(codeShown()).toBe(false);
    expect(api.cancelPairingCode).toHaveBeenCalledTimes(1);
  });

  it("a code that cannot be made shows nothing and enables the button again", async () => {
    vi.mocked(api.createPairingCode).mockRejectedValueOnce(new ApiError(500, "boom"));
    await renderTab();
    await pairPhone();
    expect(codeShown()).toBe(false);
    expect((screen.getByRole("button", { name: "Pair a phone" }) as HTMLButtonElement).disabled).toBe(false);
  });

  it("renders the pairing address as an SVG QR Code", async () => {
    code = { ...code, url: "https://mac.tail.ts.net/pair#code=ABCD2345" };
    await renderTab();
    await pairPhone();
    await vi.waitFor(() => expect(screen.getByRole("img", { name: "Pairing QR code" }).querySelector("svg")).toBeTruthy(), { timeout: 10_000 });
  });

  it("removes a device and reloads the list; a failed removal keeps it", async () => {
    list = [device("a"), device("b")];
    const revoke = vi.spyOn(api, "revokeDevice").mockRejectedValueOnce(new ApiError(500, "boom"));
    await renderTab();
    fireEvent.click(screen.getByRole("button", { name: "Remove Phone a" }));
    await settle();
    expect(screen.getByText("Phone a")).toBeTruthy();
    revoke.mockImplementation(async () => {
      list = [device("b")];
    });
    fireEvent.click(screen.getByRole("button", { name: "Remove Phone a" }));
    await settle();
    expect(screen.queryByText("Phone a")).toBeNull();
    expect(revoke).toHaveBeenLastCalledWith("a");
  });

  it("a removal answered 404 takes the device off the list: it is gone already", async () => {
    list = [device("a"), device("b")];
    vi.spyOn(api, "revokeDevice").mockRejectedValue(new ApiError(404, "not_found"));
    await renderTab();
    // Phone a unpaired itself while the tab was open.
    list = [device("b")];
    expect(screen.getByText("Phone a")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Remove Phone a" }));
    await settle();
    expect(screen.queryByText("Phone a")).toBeNull();
    expect(screen.getByText("Phone b")).toBeTruthy();
  });

  it("replaces a code that wrong tries spent with a fresh one at once, and says so", async () => {
    await renderTab();
    await pairPhone();
    await tick();
    expect(codeShown()).toBe(true);
    // Another window's newer code is not this one: nothing changes.
    pairing = { expiresAt: code.expiresAt + 1, spent: true };
    await tick();
    expect(codeShown()).toBe(true);
    pairing = { expiresAt: code.expiresAt, spent: true };
    code = { ...code, code: "WXYZ6789", expiresAt: T0 + 10 * 60_000 };
    await tick();
    expect(codeShown()).toBe(false);
    expect(screen.getByText("WXYZ-6789")).toBeTruthy();
    expect(screen.getByRole("status").textContent).toBe(SPENT_REPLACED);
    expect(api.createPairingCode).toHaveBeenCalledTimes(2);
    // Later ticks that still report the old spent code make no further codes.
    await tick();
    await tick();
    expect(api.createPairingCode).toHaveBeenCalledTimes(2);
    // Cancel clears the note with the code.
    fireEvent.click(screen.getByRole("button", { name: "Cancel" }));
    await settle();
    expect(screen.queryByRole("status")).toBeNull();
  });

  it("says the code was spent when its replacement cannot be made", async () => {
    await renderTab();
    await pairPhone();
    vi.mocked(api.createPairingCode).mockRejectedValueOnce(new ApiError(500, "boom"));
    pairing = { expiresAt: code.expiresAt, spent: true };
    await tick();
    expect(codeShown()).toBe(false);
    expect(screen.getByRole("status").textContent).toBe(SPENT_NOT_REPLACED);
    expect((screen.getByRole("button", { name: "Pair a phone" }) as HTMLButtonElement).disabled).toBe(false);
  });

  it("shows the tailscale command with the server's port", async () => {
    await renderTab();
    expect(screen.getByText(/^tailscale serve --bg http:\/\/127\.0\.0\.1:/).textContent).toMatch(/:\d+$/);
  });
});

describe("DevicesTab on a paired phone", () => {
  afterEach(() => vi.restoreAllMocks());

  it("offers only to unpair, which then loads / anew", async () => {
    vi.spyOn(api, "pairStatus").mockResolvedValue({ remote: true, paired: true, device: device("me") });
    vi.spyOn(api, "devices").mockResolvedValue({ devices: [] });
    const unpair = vi.spyOn(api, "unpair").mockResolvedValue(undefined);
    const replace = vi.spyOn(window.location, "replace").mockImplementation(() => {});
    render(<DevicesTab />);
    await act(async () => {});
    expect(screen.queryByRole("button", { name: "Pair a phone" })).toBeNull();
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Unpair this device" })));
    expect(unpair).toHaveBeenCalled();
    expect(replace).toHaveBeenCalledWith("/");
  });
});
