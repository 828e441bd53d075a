import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, fireEvent, render, screen, within } from "@testing-library/react";
import type { AllowedCommand, ComputerKindsAnswer, SecretStatus } from "@tolvane/wire";
import { ApiError, api } from "../../lib/api";
import { bot } from "../../state/fixtures.testdata";
import { resetApp, useApp } from "../../state/useApp";
import { openOverlay, overlay } from "../../state/overlays";
import { OverlayHost } from "../frame/OverlayHost";
import { capOf, spendBar, tokens, usd } from "./format";
import { SettingsModal } from "./SettingsModal";

const settle = () => act(async () => {});
const never = () => new Promise<never>(() => {});
const deferred = <T,>() => {
  let resolve!: (v: T) => void;
  let reject!: (e: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
};

beforeEach(() => {
  resetApp();
  // Every tab's loads wait unless a test answers them.
  vi.spyOn(api, "computerKinds").mockImplementation(never);
  vi.spyOn(api, "usage").mockImplementation(never);
  vi.spyOn(api, "allowlist").mockImplementation(never);
  vi.spyOn(api, "patchSettings").mockImplementation(never);
});
afterEach(() => vi.restoreAllMocks());

const tabButton = (label: string) =>
  within(screen.getByRole("navigation", { name: "Settings sections" })).getByRole("button", { name: label });
const heading = () => screen.getByRole("heading", { level: 2 }).textContent;

describe("formats and rules", () => {
  it.each([
    [0.0123, "$0.0123"],
    [0.5, "$0.5000"],
    [1, "$1.00"],
    [12.5, "$12.50"],
    [0, "$0.0000"],
  ])("usd(%d) is %s", (amount, text) => expect(usd(amount)).toBe(text));

  it.each([
    [1_234_567, "1.2M"],
    [4_560, "4.6k"],
    [999_999, "1000.0k"],
    [999, "999"],
    [0, "0"],
  ])("tokens(%d) is %s", (count, text) => expect(tokens(count)).toBe(text));

  it.each([
    ["", null],
    ["   ", null],
    ["0", 0],
    [" 12.5 ", 12.5],
    ["-1", undefined],
    ["abc", undefined],
    ["Infinity", undefined],
    ["NaN", undefined],
  ])("a cap typed as %j means %s", (text, cap) => expect(capOf(text)).toBe(cap));

  it.each([
    [10, null, null],
    [10, 0, null],
    [5, 10, { percent: 50, tone: "accent" }],
    [8, 10, { percent: 80, tone: "accent" }],
    [8.1, 10, { percent: 81, tone: "warn" }],
    [10, 10, { percent: 100, tone: "danger" }],
    [25, 10, { percent: 100, tone: "danger" }],
  ])("spend %d of cap %s gives bar %j", (spent, cap, bar) => {
    const got = spendBar(spent, cap);
    if (bar === null) expect(got).toBeNull();
    else expect({ ...got, percent: Math.round(got!.percent) }).toEqual(bar);
  });
});

describe("SettingsModal in its host", () => {
  it("starts afresh when it is opened on another tab, and ignores the tab it already holds", async () => {
    render(<OverlayHost />);
    act(() => openOverlay("settings", { tab: "keys" }));
    await screen.findByRole("dialog"); // the modal's code loads when it first opens
    expect(heading()).toBe("Keys");
    expect(tabButton("Keys").getAttribute("aria-current")).toBe("page");
    fireEvent.click(tabButton("Usage"));
    expect(heading()).toBe("Usage");
    expect(overlay("settings")?.args.tab).toBe("keys");
    act(() => openOverlay("settings", { tab: "keys" }));
    expect(heading()).toBe("Usage");
    act(() => openOverlay("settings", { tab: "engines" }));
    expect(heading()).toBe("Engines");
    fireEvent.click(screen.getByRole("button", { name: "Close" }));
    expect(overlay("settings")).toBeNull();
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  it("loads a tab again each time it is shown", async () => {
    render(<SettingsModal initialTab="commands" onClose={() => {}} />);
    fireEvent.click(tabButton("General"));
    fireEvent.click(tabButton("Allowed commands"));
    expect(api.allowlist).toHaveBeenCalledTimes(2);
  });
});

describe("General", () => {
  beforeEach(() => useApp.setState({ settings: { ...useApp.getState().settings, profileName: "Sam" } }));
  const nameField = () => screen.getByLabelText(/Your name/) as HTMLInputElement;

  it.each([
    ["  Alex ", "Alex"],
    ["   ", ""],
  ])("sends %j as %j when the field loses focus, once", (typed, sent) => {
    render(<SettingsModal onClose={() => {}} />);
    fireEvent.change(nameField(), { target: { value: typed } });
    fireEvent.blur(nameField());
    fireEvent.blur(nameField());
    expect(vi.mocked(api.patchSettings).mock.calls).toEqual([[{ profileName: sent }]]);
  });

  it("sends nothing for an unchanged name, and saves a changed one when the modal goes before the blur", () => {
    const view = render(<SettingsModal onClose={() => {}} />);
    fireEvent.blur(nameField());
    expect(api.patchSettings).not.toHaveBeenCalled();
    fireEvent.change(nameField(), { target: { value: "Robin" } });
    view.unmount();
    expect(vi.mocked(api.patchSettings).mock.calls).toEqual([[{ profileName: "Robin" }]]);
  });

  it("sends the chosen theme and highlights the stored one", () => {
    render(<SettingsModal onClose={() => {}} />);
    expect(screen.getByRole("button", { name: "system" }).getAttribute("aria-pressed")).toBe("true");
    fireEvent.click(screen.getByRole("button", { name: "dark" }));
    expect(api.patchSettings).toHaveBeenCalledWith({ theme: "dark" });
    expect(screen.getByRole("button", { name: "dark" }).getAttribute("aria-pressed")).toBe("false");
  });
});

describe("Keys", () => {
  const secrets: SecretStatus[] = [
    { name: "OPENAI_API_KEY", configured: true, source: "app" },
    { name: "MISTRAL_API_KEY", configured: true, source: "env" },
    { name: "XAI_API_KEY", configured: false, source: null },
  ];
  beforeEach(() => useApp.setState({ secrets }));

  it("shows where each key comes from; only a key saved here can be removed", () => {
    vi.spyOn(api, "clearSecret").mockImplementation(never);
    render(<SettingsModal initialTab="keys" onClose={() => {}} />);
    expect(screen.getByText("Saved")).toBeTruthy();
    expect(screen.getByText("From .env")).toBeTruthy();
    expect(screen.getByText("Not set")).toBeTruthy();
    expect((screen.getByLabelText("OpenAI key") as HTMLInputElement).placeholder).toBe("Replace key…");
    expect((screen.getByLabelText("xAI key") as HTMLInputElement).placeholder).toBe("Paste key…");
    expect(screen.queryByRole("button", { name: "Remove Mistral key" })).toBeNull();
    expect(screen.queryByRole("button", { name: "Remove xAI key" })).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Remove OpenAI key" }));
    expect(api.clearSecret).toHaveBeenCalledWith("OPENAI_API_KEY");
  });

  it("keeps a typed key only in its field: emptied once saved, kept after a failure, never in the store or storage", async () => {
    const calls = [deferred<{ secrets: SecretStatus[] }>(), deferred<{ secrets: SecretStatus[] }>()];
    const set = vi.spyOn(api, "setSecret").mockImplementation(() => calls[set.mock.calls.length - 1]!.promise);
    const log = vi.spyOn(console, "log");
    render(<SettingsModal initialTab="keys" onClose={() => {}} />);
    const field = screen.getByLabelText("xAI key") as HTMLInputElement;
    const save = within(field.closest("li")!).getByRole("button", { name: "Save" }) as HTMLButtonElement;
    expect(save.disabled).toBe(true);
    fireEvent.change(field, { target: { value: "  xai-secret-1  " } });
    fireEvent.submit(field);
    expect(set).toHaveBeenCalledWith("XAI_API_KEY", "xai-secret-1");
    expect(save.getAttribute("aria-disabled")).toBe("true");
    await act(async () => calls[0]!.reject(new ApiError(500, "boom")));
    expect(field.value).toBe("  xai-secret-1  ");
    fireEvent.click(save);
    await act(async () => calls[1]!.resolve({ secrets }));
    expect(field.value).toBe("");
    const everywhere = JSON.stringify(useApp.getState()) + JSON.stringify({ ...localStorage }) + JSON.stringify(log.mock.calls);
    expect(everywhere).not.toContain("xai-secret-1");
  });
});

describe("Computers", () => {
  const answer = (hostOk: boolean): ComputerKindsAnswer => ({
    availability: {
      vm: { ok: true },
      cloud: { ok: false, reason: "Needs a key." },
      host: hostOk ? { ok: true } : { ok: false, reason: "Host says no." },
    },
  });
  const row = (label: string) => screen.getByText(label).closest("li")!;

  it("shows Off without a reason for this computer while bots may not use it, and sends the switch", async () => {
    vi.mocked(api.computerKinds).mockResolvedValue(answer(false));
    render(<SettingsModal initialTab="computers" onClose={() => {}} />);
    await settle();
    expect(within(row("Local VM")).getByText("Available")).toBeTruthy();
    expect(within(row("Cloud computer")).getByText("Not available")).toBeTruthy();
    expect(within(row("Cloud computer")).getByText(/Needs a key\./)).toBeTruthy();
    expect(within(row("This computer")).getByText("Off")).toBeTruthy();
    expect(screen.queryByText("Host says no.")).toBeNull();
    fireEvent.click(screen.getByRole("checkbox", { name: /Let bots use this computer/ }));
    expect(api.patchSettings).toHaveBeenCalledWith({ hostComputer: true });
    fireEvent.click(screen.getByRole("button", { name: "Add key" }));
    expect(heading()).toBe("Keys");
  });

  it("asks again when the stored switch changes, and keeps only the latest answer", async () => {
    const first = deferred<ComputerKindsAnswer>();
    const second = deferred<ComputerKindsAnswer>();
    vi.mocked(api.computerKinds).mockReturnValueOnce(first.promise).mockReturnValueOnce(second.promise);
    render(<SettingsModal initialTab="computers" onClose={() => {}} />);
    act(() => useApp.setState({ settings: { ...useApp.getState().settings, hostComputer: true } }));
    await act(async () => second.resolve(answer(true)));
    await act(async () => first.resolve(answer(false)));
    expect(within(row("This computer")).getByText("Available")).toBeTruthy();
  });
});

describe("Usage", () => {
  const summary = {
    month: "2026-12",
    totalCostUsd: 9,
    turns: 3,
    capUsd: 10,
    byBot: [{ key: "b1", label: "Ada", turns: 3, input: 4_560, output: 999, costUsd: 9 }],
    byEngine: [],
  };

  it("shows the figures, the bar in the warning colour past 80 %, and the table by bot only", async () => {
    vi.mocked(api.usage).mockResolvedValue(summary);
    render(<SettingsModal initialTab="usage" onClose={() => {}} />);
    await settle();
    expect(screen.getByText("Spend · 2026-12")).toBeTruthy();
    expect(screen.getByText("90% of the monthly cap")).toBeTruthy();
    expect(document.querySelector("[data-tone]")!.getAttribute("data-tone")).toBe("warn");
    expect(screen.getByRole("table").textContent).toContain("4.6k / 999$9.00");
    expect(screen.queryByText("By engine")).toBeNull();
  });

  it.each([
    ["", null],
    ["0", 0],
    ["-3", undefined],
    ["ten", undefined],
  ])("a cap of %j sends %s", (typed, sent) => {
    useApp.setState({ settings: { ...useApp.getState().settings, monthlyCapUsd: 5 } });
    render(<SettingsModal initialTab="usage" onClose={() => {}} />);
    const field = screen.getByPlaceholderText("No cap") as HTMLInputElement;
    expect(field.value).toBe("5");
    fireEvent.change(field, { target: { value: typed } });
    fireEvent.click(screen.getByRole("button", { name: "Save" }));
    expect(vi.mocked(api.patchSettings).mock.calls).toEqual(sent === undefined ? [] : [[{ monthlyCapUsd: sent }]]);
  });
});

describe("Allowed commands", () => {
  const commands: AllowedCommand[] = [
    { id: "c1", command: "npm test", botId: "b1", cwd: "/srv/app" },
    { id: "c2", command: "ls", botId: "gone", cwd: null },
    { id: "c3", command: "make", botId: null, cwd: null },
  ];

  it("names who may run each command and drops a row only once its removal is confirmed", async () => {
    useApp.setState({ bots: { b1: bot("b1", { name: "Ada" }) } });
    vi.mocked(api.allowlist).mockResolvedValue({ commands });
    const remove = vi.spyOn(api, "removeAllowed").mockRejectedValueOnce(new ApiError(500, "x")).mockResolvedValueOnce(undefined);
    render(<SettingsModal initialTab="commands" onClose={() => {}} />);
    await settle();
    const rows = screen.getAllByRole("listitem");
    expect(rows.map((r) => r.textContent)).toEqual(["npm testAda · in /srv/app", "lsDeleted bot", "makeAll bots"]);
    fireEvent.click(within(rows[0]!).getByRole("button", { name: "Remove" }));
    await settle();
    expect(screen.getAllByRole("listitem")).toHaveLength(3);
    fireEvent.click(within(rows[0]!).getByRole("button", { name: "Remove" }));
    await settle();
    expect(remove).toHaveBeenLastCalledWith("c1");
    expect(screen.getAllByRole("listitem").map((r) => r.textContent)).toEqual(["lsDeleted bot", "makeAll bots"]);
  });

  it("reads a failed load as an empty list", async () => {
    vi.mocked(api.allowlist).mockRejectedValue(new ApiError(500, "x"));
    render(<SettingsModal initialTab="commands" onClose={() => {}} />);
    await settle();
    expect(screen.getByText("No saved commands yet. Use “Always allow” on a command card.")).toBeTruthy();
  });
});

describe("engines re-check", () => {
  it("overlapping re-checks apply in order: an older answer arriving last does not replace the newer", async () => {
    const { EnginesTab } = await import("./EnginesTab");
    const list = (label: string) => [{ id: "echo", label, availability: "ready" as const, models: [] }];
    const answers: ((v: { engines: ReturnType<typeof list> }) => void)[] = [];
    vi.spyOn(api, "refreshEngines").mockImplementation(() => new Promise((r) => answers.push(r)) as never);
    render(<EnginesTab />);
    fireEvent.click(screen.getByRole("button", { name: "Re-check" }));
    fireEvent.click(screen.getByRole("button", { name: "Re-check" }));
    await act(async () => answers[1]!({ engines: list("Newer") }));
    await act(async () => answers[0]!({ engines: list("Older") }));
    expect(useApp.getState().engines.map((e) => e.label)).toEqual(["Newer"]);
  });
});
