import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, fireEvent, screen, within } from "@testing-library/react";
import type { Channel, Message } from "@tolvane/wire";
import { api } from "../../lib/api";
import { bot, message, mission, thread } from "../../state/fixtures.testdata";
import { overlay } from "../../state/overlays";
import { byId, renderApp } from "../sidebar/testing.testdata";
import { SEARCH_QUIET_MS } from "./CommandPalette";

const channel = (id: string, missionId: string | null) =>
  ({ id, name: id, missionId, description: "", instructions: "", section: null, cwd: null, members: [], responder: { kind: "mentions" } }) as Channel;

const bots = byId(
  ...Array.from({ length: 10 }, (_, i) => bot(`b${i}`, { name: `Bot ${i}`, createdAt: 100 - i })),
  bot("h", { name: "Hidden Helper", hidden: true, createdAt: 1 }),
  bot("cmd", { name: "Commander", missionId: "m0", createdAt: 500 }),
);
const missions = byId(...Array.from({ length: 10 }, (_, i) => mission(`m${i}`)));
const threads = byId(
  thread("tb", { ownerId: "b1" }),
  thread("tc", { ownerKind: "channel", ownerId: "mc" }),
  thread("tcmd", { ownerId: "cmd" }),
);
const channels = byId(channel("mc", "m0"));

beforeEach(() => vi.useFakeTimers());
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

const setup = async (path = "/") => {
  vi.spyOn(api, "search").mockResolvedValue({ messages: [] });
  const view = await renderApp(path, { bots, missions, threads, channels });
  fireEvent.keyDown(window, { key: "k", ctrlKey: true });
  const dialog = screen.getByRole("dialog", { name: "Command palette" });
  const input = within(dialog).getByRole("textbox", { name: "Search" });
  const type = (text: string) => fireEvent.change(input, { target: { value: text } });
  const options = () => within(dialog).queryAllByRole("option");
  const selected = () => options().find((o) => o.getAttribute("aria-selected") === "true")?.textContent;
  return { ...view, dialog, input, type, options, selected };
};

describe("command palette", () => {
  it("Ctrl+K or ⌘K toggles it; the field has the focus", async () => {
    const { input } = await setup();
    expect(document.activeElement).toBe(input);
    fireEvent.keyDown(input, { key: "K", metaKey: true });
    expect(screen.queryByRole("dialog", { name: "Command palette" })).toBeNull();
    fireEvent.keyDown(document.body, { key: "k", metaKey: true });
    expect(screen.getByRole("dialog", { name: "Command palette" })).toBeTruthy();
  });

  it("an empty query lists the actions, 8 bots (hidden ones too, no Commander) and 8 missions", async () => {
    const { options } = await setup();
    const search = vi.mocked(api.search);
    const texts = options().map((o) => o.textContent ?? "");
    expect(texts.slice(0, 3)).toEqual(["New bot", "Connected apps", "Settings"]);
    expect(texts.filter((t) => t.includes("Bot "))).toHaveLength(8);
    expect(texts.filter((t) => t.startsWith("Mission"))).toHaveLength(8);
    expect(texts.some((t) => t.includes("Commander"))).toBe(false);
    expect(search).not.toHaveBeenCalled();
  });

  it("one character filters without a search; fast typing sends one request after the quiet time", async () => {
    const { type, options } = await setup();
    const search = vi.mocked(api.search);
    type("h");
    expect(options().map((o) => o.textContent)).toEqual(["HHidden Helper"]); // avatar initial, name
    await act(() => vi.advanceTimersByTimeAsync(SEARCH_QUIET_MS * 2));
    expect(search).not.toHaveBeenCalled();
    for (const q of ["he", "hel", "help"]) {
      type(q);
      await act(() => vi.advanceTimersByTimeAsync(SEARCH_QUIET_MS - 10));
    }
    expect(search).not.toHaveBeenCalled();
    await act(() => vi.advanceTimersByTimeAsync(20));
    expect(search.mock.calls).toEqual([["help"]]);
  });

  it("shows only the latest query's hits, without mission hits, with 'Chat' for an unknown thread", async () => {
    const answers: ((m: Message[]) => void)[] = [];
    const { type, options } = await setup();
    vi.mocked(api.search).mockImplementation(
      () => new Promise((resolve) => answers.push((messages) => resolve({ messages }))),
    );
    type("old");
    await act(() => vi.advanceTimersByTimeAsync(SEARCH_QUIET_MS));
    type("new");
    await act(() => vi.advanceTimersByTimeAsync(SEARCH_QUIET_MS));
    await act(async () =>
      answers[1]([
        message("x1", "tb", { text: "from a bot", at: 0 }),
        message("x2", "tc", { text: "mission channel" }),
        message("x3", "tcmd", { text: "commander" }),
        message("x4", "elsewhere", { text: "unknown thread" }),
      ]),
    );
    await act(async () => answers[0]([message("o1", "tb", { text: "stale" })]));
    const hits = options().map((o) => o.textContent ?? "").filter((t) => t.includes("·"));
    expect(hits.map((t) => t.split(" · ")[0])).toEqual(["Bot 1", "Chat"]);
    expect(hits.join()).not.toContain("stale");
  });

  it("arrows stop at the ends, Enter runs the selection and lands on the bot's chat", async () => {
    const { input, selected, type, router } = await setup();
    type("bot 1");
    expect(selected()).toBe("BBot 1");
    fireEvent.keyDown(input, { key: "ArrowUp" });
    expect(selected()).toBe("BBot 1");
    fireEvent.keyDown(input, { key: "ArrowDown" });
    expect(selected()).toBe("BBot 1");
    fireEvent.keyDown(input, { key: "Enter" });
    await vi.waitFor(() => expect(screen.queryByRole("dialog", { name: "Command palette" })).toBeNull());
    expect(router.state.location.pathname).toBe("/chat/tb");
  });

  it("the pointer selects, a click runs an action, which closes the palette", async () => {
    const { options, selected } = await setup();
    const apps = options().find((o) => o.textContent === "Connected apps")!;
    fireEvent.mouseMove(apps);
    expect(selected()).toBe("Connected apps");
    fireEvent.click(apps);
    expect(overlay("apps")).not.toBeNull();
    expect(screen.queryByRole("dialog", { name: "Command palette" })).toBeNull();
  });

  it("'New bot' opens the new bot dialog; 'Nothing found.' with no item", async () => {
    const { type, dialog, options } = await setup();
    type("zzzz");
    await act(() => vi.advanceTimersByTimeAsync(SEARCH_QUIET_MS));
    expect(within(dialog).getByText("Nothing found.")).toBeTruthy();
    type("new bot");
    fireEvent.click(options()[0]);
    expect(screen.getByRole("dialog", { name: "New bot" })).toBeTruthy();
  });
});
