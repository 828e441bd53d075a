import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, fireEvent, render, screen } from "@testing-library/react";
import type { Bot, ComputerState } from "@tolvane/wire";
import { ApiError, api } from "../../lib/api";
import { initialAppData, useApp } from "../../state/useApp";
import ComputerPanel from "./ComputerPanel";
import { NO_DESKTOP_LINK, computerActions, viewerUrl } from "./computer";

const bot = { id: "b1", name: "Rex", computer: "vm", color: "blue" } as Bot;
const state = (over: Partial<ComputerState> = {}): ComputerState => ({
  kind: "vm",
  status: "ready",
  heldByUser: false,
  ...over,
});
const flush = () => act(async () => {});

describe("computerActions", () => {
  it.each([
    ["vm", "stopped", ["start", "control"]],
    ["vm", "error", ["start", "control"]],
    ["vm", "starting", ["open", "control"]],
    ["vm", "ready", ["stop", "open", "control"]],
    ["vm", "unavailable", []],
    ["cloud", "ready", ["stop", "open", "control"]],
    ["host", "ready", ["control"]],
    ["host", "starting", ["control"]],
    ["host", "stopped", ["start", "control"]],
    ["host", "unavailable", []],
  ] as const)("%s %s → %j", (kind, status, expected) => {
    expect(computerActions(state({ kind, status }))).toEqual(expected);
    expect(computerActions(state({ kind, status, heldByUser: true }))).toEqual(expected);
  });

  it("offers nothing without a state", () => {
    expect(computerActions(null)).toEqual([]);
  });
});

describe("viewerUrl", () => {
  it.each([
    ["http://127.0.0.1:6080/vnc?x=1", "https://127.0.0.1:6080/vnc?x=1"],
    ["http://127.0.0.1/desk", "https://127.0.0.1/desk"],
    ["http://127.0.0.1", "https://127.0.0.1"],
    ["http://127.0.0.10:80/", "http://127.0.0.10:80/"],
    ["https://desk.example/x", "https://desk.example/x"],
    ["http://localhost:6080/", "http://localhost:6080/"],
  ])("%s → %s", (from, to) => {
    expect(viewerUrl(from)).toBe(to);
  });
});

describe("ComputerPanel", () => {
  beforeEach(() => {
    useApp.setState({ ...initialAppData(), hydrated: true });
  });
  afterEach(() => vi.restoreAllMocks());

  const mount = () => {
    const onClose = vi.fn();
    render(<ComputerPanel bot={bot} onClose={onClose} />);
    return onClose;
  };

  it("with no state is titled Computer, with no pill and no actions", async () => {
    vi.spyOn(api, "computer").mockResolvedValue({ state: null });
    vi.spyOn(api, "computerFrame").mockRejectedValue(new Error("down"));
    const onClose = mount();
    await flush();
    expect(screen.getByRole("heading").textContent).toBe("Computer");
    expect(screen.getAllByRole("button").map((b) => b.getAttribute("aria-label") ?? b.textContent)).toEqual([
      "Close computer panel",
    ]);
    expect(screen.getByText("No screen yet")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Close computer panel" }));
    expect(onClose).toHaveBeenCalled();
  });

  it("drops opening answers that a newer computer or screen frame overtook", async () => {
    let answerState: (v: { state: ComputerState }) => void = () => {};
    let answerFrame: (v: { frame: { data: string; mime: string } }) => void = () => {};
    vi.spyOn(api, "computer").mockImplementation(() => new Promise((r) => (answerState = r)) as never);
    vi.spyOn(api, "computerFrame").mockImplementation(() => new Promise((r) => (answerFrame = r)) as never);
    mount();
    act(() => useApp.getState().applyFrame({ kind: "computer", botId: "b1", state: state({ heldByUser: true }) }));
    act(() => useApp.getState().applyFrame({ kind: "screen", botId: "b1", data: "R0lGODlh", mime: "image/gif", at: 5 }));
    await act(async () => answerState({ state: state({ status: "stopped" }) }));
    await act(async () => answerFrame({ frame: { data: "iVBORw0KGgo=", mime: "image/png" } }));
    expect(screen.getByText("You're in control")).toBeTruthy();
    expect(screen.getByRole("img", { name: "Rex's screen" }).getAttribute("src")).toBe("data:image/gif;base64,R0lGODlh");
  });

  it("shows the opening state and screen at once, then follows live frames", async () => {
    vi.spyOn(api, "computer").mockResolvedValue({ state: state({ status: "stopped" }) });
    vi.spyOn(api, "computerFrame").mockResolvedValue({ frame: { data: "iVBORw0KGgo=", mime: "image/png" } });
    mount();
    await flush();
    expect(screen.getByRole("heading").textContent).toBe("Local VM");
    expect(screen.getByText("Off")).toBeTruthy();
    expect(screen.getByRole("img", { name: "Rex's screen" }).getAttribute("src")).toBe("data:image/png;base64,iVBORw0KGgo=");
    expect(screen.getByText("~/workspace").tagName).toBe("CODE");

    act(() => useApp.getState().applyFrame({ kind: "computer", botId: "b1", state: state({ heldByUser: true }) }));
    expect(screen.getByText("You're in control").getAttribute("data-status")).toBe("ready");
    const hand = screen.getByRole("button", { name: "Hand back" });
    expect(hand.getAttribute("title")).toBe("Let the bot use the computer again");
    act(() =>
      useApp.getState().applyFrame({ kind: "screen", botId: "b1", data: "R0lGODlh", mime: "image/gif", at: 5 }),
    );
    expect(screen.getByRole("img").getAttribute("src")).toBe("data:image/gif;base64,R0lGODlh");
    // A picture that is not an image is not shown.
    act(() =>
      useApp.getState().applyFrame({ kind: "screen", botId: "b1", data: "PHNjcmlwdD4=", mime: "text/html", at: 6 }),
    );
    expect(screen.queryByRole("img")).toBeNull();
    expect(screen.getByText("The screen appears when the bot acts.")).toBeTruthy();
  });

  it("runs an action busy, takes its answer's state, and shows a failure's code", async () => {
    vi.spyOn(api, "computer").mockResolvedValue({ state: state({ status: "stopped" }) });
    vi.spyOn(api, "computerFrame").mockResolvedValue({ frame: null });
    let answer!: (v: { state: ComputerState | null }) => void;
    vi.spyOn(api, "startComputer").mockReturnValue(new Promise((r) => (answer = r)));
    const control = vi.spyOn(api, "controlComputer").mockRejectedValue(new ApiError(409, "computer_busy"));
    mount();
    await flush();
    fireEvent.click(screen.getByRole("button", { name: "Start" }));
    expect(screen.getByRole("button", { name: "Start" }).getAttribute("aria-disabled")).toBe("true");
    expect(screen.getByRole("button", { name: "Take control" }).getAttribute("aria-disabled")).toBe("true");
    await act(async () => answer({ state: state({ status: "starting" }) }));
    expect(screen.getByText("Starting…")).toBeTruthy();
    expect(screen.getByLabelText("Starting")).toBeTruthy();
    expect(screen.queryByRole("button", { name: "Start" })).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Take control" }));
    expect(control).toHaveBeenCalledWith("b1", true);
    expect((await screen.findByRole("alert")).textContent).toBe("computer_busy");
    expect(screen.getByRole("button", { name: "Take control" })).toHaveProperty("disabled", false);
  });

  it("opens the desktop at its https loopback address, or says there is no link yet", async () => {
    vi.spyOn(api, "computer").mockResolvedValue({ state: state() });
    vi.spyOn(api, "computerFrame").mockResolvedValue({ frame: null });
    const tab = { opener: {}, location: { href: "" }, close: vi.fn() };
    const open = vi.spyOn(window, "open").mockReturnValue(tab as unknown as Window);
    vi.spyOn(api, "computerViewer")
      .mockResolvedValueOnce({ url: null })
      .mockResolvedValueOnce({ url: "http://127.0.0.1:6080/desk/?a=1" });
    mount();
    await flush();
    fireEvent.click(screen.getByRole("button", { name: "Open desktop" }));
    expect(open).toHaveBeenCalledTimes(1);
    expect((await screen.findByRole("alert")).textContent).toBe(NO_DESKTOP_LINK);
    fireEvent.click(screen.getByRole("button", { name: "Open desktop" }));
    await flush();
    expect(tab.location.href).toBe("https://127.0.0.1:6080/desk/?a=1");
    expect(screen.queryByRole("alert")).toBeNull();
  });
});
