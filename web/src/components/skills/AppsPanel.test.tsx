import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, fireEvent, render, screen, within } from "@testing-library/react";
import type { ConnectorsState, Toolkit } from "@tolvane/wire";
import { ApiError, api } from "../../lib/api";
import { overlay } from "../../state/overlays";
import { AppsPanel } from "./AppsPanel";
import { SEARCH_DELAY_MS } from "./Catalog";

const settle = () => act(async () => {});
const button = (name: string) => screen.getByRole("button", { name }) as HTMLButtonElement;
const kits: Toolkit[] = [
  { slug: "gmail", name: "Gmail", description: "Mail." },
  { slug: "slack", name: "Slack" },
  { slug: "hn", name: "Hacker News", noAuth: true },
];

let state: ConnectorsState;
let tab: { closed: boolean; close(): void; opener: unknown; location: { href: string } };

beforeEach(() => {
  state = {
    configured: true,
    services: [
      {
        slug: "gmail",
        name: "Gmail",
        accounts: [
          { id: "acc1", alias: null, status: "ACTIVE" },
          { id: "acc2", alias: "work", status: "EXPIRED" },
        ],
      },
    ],
  };
  vi.spyOn(api, "connectors").mockImplementation(async () => state);
  vi.spyOn(api, "catalog").mockResolvedValue({ toolkits: kits });
  tab = { closed: false, close: () => void (tab.closed = true), opener: window, location: { href: "about:blank" } };
  vi.spyOn(window, "open").mockImplementation(() => tab as unknown as Window);
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

async function show(onClose = vi.fn()) {
  const view = render(<AppsPanel onClose={onClose} />);
  await settle();
  return { onClose, view };
}

describe("AppsPanel", () => {
  it("offers the key on both tabs when the service is not set up, and leads to the Keys tab", async () => {
    state = { configured: false, services: [] };
    const { onClose } = await show();
    expect(screen.getByText("Connect Gmail, Slack, GitHub, Notion and hundreds more.")).toBeTruthy();
    fireEvent.click(button("Browse"));
    fireEvent.click(button("Add Composio key"));
    expect(onClose).toHaveBeenCalled();
    expect(overlay("settings")?.args.tab).toBe("keys");
  });

  it("shows accounts with their health, disconnects one at once and reads the list again", async () => {
    const disconnect = vi.spyOn(api, "disconnectAccount").mockImplementation(async () => {
      state = { ...state, services: [{ ...state.services[0]!, accounts: [state.services[0]!.accounts[1]!] }] };
    });
    await show();
    expect(button("Connected (1)").getAttribute("aria-pressed")).toBe("true");
    const dot = (li: HTMLElement) => li.querySelector(":scope > span[aria-hidden]");
    const rows = screen.getAllByRole("listitem").filter(dot);
    expect(rows.map((r) => [r.textContent, dot(r)!.className.includes("bg-ok")])).toEqual([
      ["Default accountactive", true],
      ["workexpired", false],
    ]);
    fireEvent.click(button("Disconnect Gmail"));
    await settle();
    expect(disconnect).toHaveBeenCalledWith("acc1");
    expect(screen.queryByText("Default account")).toBeNull();
    expect(button("Disconnect work")).toBeTruthy();
  });

  it("adds an account under a trimmed label through the sign-in page, and reads the list on focus", async () => {
    const authorize = vi.spyOn(api, "authorizeConnector").mockResolvedValue({ url: "https://consent.test/x" });
    await show();
    fireEvent.click(button("Add account"));
    const label = screen.getByLabelText("Gmail account label");
    expect(document.activeElement).toBe(label);
    expect(button("Connect").disabled).toBe(true);
    fireEvent.change(label, { target: { value: "  home " } });
    fireEvent.submit(label.closest("form")!);
    await settle();
    expect(authorize).toHaveBeenCalledWith("gmail", { alias: "home" });
    expect(tab.location.href).toBe("https://consent.test/x");
    expect(screen.queryByLabelText("Gmail account label")).toBeNull();

    expect(api.connectors).toHaveBeenCalledTimes(1);
    act(() => void window.dispatchEvent(new Event("focus")));
    await settle();
    expect(api.connectors).toHaveBeenCalledTimes(2);
  });

  it.each([
    ["the server's words", () => Promise.reject(new ApiError(502, "composio_unreachable", ["Composio did not answer"])), "Composio did not answer"],
    ["a refused address", async () => ({ url: "http://elsewhere.test/" }), "Refusing to open a link that isn't https"],
  ])("shows %s in the error line", async (_n, answer, text) => {
    vi.spyOn(api, "authorizeConnector").mockImplementation(answer);
    await show();
    fireEvent.click(button("Browse"));
    await settle();
    fireEvent.click(button("Connect Slack"));
    await settle();
    expect(screen.getByRole("alert").textContent).toBe(text);
    expect(tab.closed).toBe(true);
  });

  it("takes a failed read's error away when the list is read again, and keeps a connect's error", async () => {
    vi.mocked(api.connectors).mockRejectedValueOnce(new ApiError(500, "internal", ["The apps service is down"]));
    await show();
    expect(screen.getByRole("alert").textContent).toBe("The apps service is down");
    act(() => void window.dispatchEvent(new Event("focus")));
    await settle();
    expect(screen.queryByRole("alert")).toBeNull();
    expect(button("Add account")).toBeTruthy();

    vi.spyOn(api, "authorizeConnector").mockRejectedValue(new ApiError(502, "composio_unreachable", ["Composio did not answer"]));
    fireEvent.click(button("Browse"));
    await settle();
    fireEvent.click(button("Connect Slack"));
    await settle();
    act(() => void window.dispatchEvent(new Event("focus")));
    await settle();
    expect(screen.getByRole("alert").textContent).toBe("Composio did not answer");
  });

  it("shows the list's own error in place of the list", async () => {
    state = { configured: true, error: "The service is down.", services: [] };
    await show();
    expect(screen.getByText("The service is down.")).toBeTruthy();
    expect(screen.queryByText("No apps connected yet.")).toBeNull();
  });

  it("closes from its button and from Escape, and stops listening for focus", async () => {
    const { onClose, view } = await show();
    fireEvent.click(button("Close"));
    fireEvent(screen.getByRole("dialog", { hidden: true }), new Event("cancel", { cancelable: true }));
    expect(onClose).toHaveBeenCalledTimes(2);
    view.unmount();
    window.dispatchEvent(new Event("focus"));
    expect(api.connectors).toHaveBeenCalledTimes(1);
  });
});

describe("Catalog", () => {
  async function browse() {
    await show();
    fireEvent.click(button("Browse"));
    await settle();
  }
  const search = (text: string) => fireEvent.change(screen.getByLabelText("Search apps"), { target: { value: text } });

  it("marks connected apps and names the button by whether the app needs a sign-in", async () => {
    await browse();
    const grid = within(screen.getByRole("list"));
    expect(grid.getByText("Connected")).toBeTruthy();
    expect(grid.getByRole("button", { name: "Connect Slack" }).textContent).toBe("Connect");
    expect(grid.getByRole("button", { name: "Enable Hacker News" }).textContent).toBe("Enable");
    expect(grid.queryByRole("button", { name: "Connect Gmail" })).toBeNull();
  });

  it("searches 200 ms after the last keystroke, at once when emptied, and drops a late older answer", async () => {
    vi.useFakeTimers();
    await browse();
    const catalog = vi.mocked(api.catalog);
    expect(catalog.mock.calls).toEqual([[""]]);
    search("s");
    search("sl");
    search("sla ");
    await act(() => vi.advanceTimersByTimeAsync(SEARCH_DELAY_MS - 1));
    expect(catalog).toHaveBeenCalledTimes(1);
    let older!: (v: { toolkits: Toolkit[] }) => void;
    catalog.mockImplementationOnce(() => new Promise((r) => (older = r)));
    await act(() => vi.advanceTimersByTimeAsync(1));
    expect(catalog.mock.lastCall).toEqual(["sla "]);

    catalog.mockResolvedValueOnce({ toolkits: [kits[1]!] });
    search("");
    await settle();
    expect(catalog.mock.lastCall).toEqual([""]);
    expect(catalog).toHaveBeenCalledTimes(3);
    expect(screen.queryByText("Hacker News")).toBeNull();
    older({ toolkits: [kits[2]!] });
    await settle();
    expect(screen.queryByText("Hacker News")).toBeNull();
    expect(screen.getByText("Slack")).toBeTruthy();
  });

  it("disables every Connect and Enable while one app's address is fetched", async () => {
    let answer!: (v: { url: string }) => void;
    vi.spyOn(api, "authorizeConnector").mockImplementation(() => new Promise((r) => (answer = r)));
    await browse();
    fireEvent.click(button("Connect Slack"));
    await settle();
    expect([button("Connect Slack"), button("Enable Hacker News")].map((b) => b.getAttribute("aria-disabled"))).toEqual(["true", "true"]);
    expect(button("Connect Slack").querySelector(".animate-spin")).toBeTruthy();
    answer({ url: "https://consent.test/slack" });
    await settle();
    expect(button("Enable Hacker News").disabled).toBe(false);
  });
});
