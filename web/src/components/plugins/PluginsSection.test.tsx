import { afterEach, beforeEach, describe, expect, it, vi, type MockInstance } from "vitest";
import { act, fireEvent, render, screen } from "@testing-library/react";
import type { Bot } from "@tolvane/wire";
import { api } from "../../lib/api";
import { bot } from "../../state/fixtures.testdata";
import { plugin, stateWith } from "./fixtures.testdata";
import { PluginsSection } from "./PluginsSection";

const settle = () => act(async () => {});
const box = (label: string) => screen.getByRole("checkbox", { name: `Use ${label}` }) as HTMLInputElement;

describe("PluginsSection", () => {
  let patch: MockInstance<typeof api.patchBot>;
  beforeEach(() => {
    vi.spyOn(api, "plugins").mockResolvedValue(
      stateWith(
        plugin({ ref: "a", label: "Alpha", installed: true, status: "connected" }),
        plugin({ ref: "b", label: "Bravo", installed: true, status: "disconnected" }),
        plugin({ ref: "gone", label: "Gone", installed: false, status: "needs_token" }),
        plugin({ ref: "other", label: "Other", installed: false }),
      ),
    );
    patch = vi.spyOn(api, "patchBot").mockReturnValue(new Promise(() => {}));
  });
  afterEach(() => vi.restoreAllMocks());

  async function show(b: Bot, onManage = () => {}) {
    const view = render(<PluginsSection bot={b} onManage={onManage} />);
    await settle();
    return view;
  }

  it("lists added plugins and the bot's removed ones, checked from the bot, with a connect row where needed", async () => {
    const onManage = vi.fn();
    await show(bot("x", { plugins: ["gone", "b"] }), onManage);
    expect(screen.getAllByRole("checkbox").map((c) => c.getAttribute("aria-label"))).toEqual([
      "Use Alpha",
      "Use Bravo",
      "Use Gone",
    ]);
    expect([box("Alpha").checked, box("Bravo").checked, box("Gone").checked]).toEqual([false, true, true]);
    expect(screen.getByRole("button", { name: "Connect Bravo" })).toBeTruthy();
    expect(screen.getByLabelText("Gone API key")).toBeTruthy();
    expect(screen.queryByRole("button", { name: "Connect Alpha" })).toBeNull();
    expect(screen.queryByText("Code search.", { selector: "p" })).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Manage plugins" }));
    expect(onManage).toHaveBeenCalled();
  });

  it("keeps both changes of two quick toggles, and starts from the store again once it caught up", async () => {
    const view = await show(bot("x", { plugins: ["b"] }));
    fireEvent.click(box("Alpha"));
    fireEvent.click(box("Bravo"));
    expect(patch.mock.calls.map((c) => c[1].plugins)).toEqual([["b", "a"], ["a"]]);
    // The server's bot frames arrive one after the other.
    view.rerender(<PluginsSection bot={bot("x", { plugins: ["b", "a"] })} onManage={() => {}} />);
    view.rerender(<PluginsSection bot={bot("x", { plugins: ["a"] })} onManage={() => {}} />);
    expect(box("Alpha").checked).toBe(true);
    expect(box("Bravo").checked).toBe(false);
    // A change made elsewhere is the base of the next toggle.
    view.rerender(<PluginsSection bot={bot("x", { plugins: [] })} onManage={() => {}} />);
    fireEvent.click(box("Bravo"));
    expect(patch.mock.lastCall?.[1].plugins).toEqual(["b"]);
  });

  it("forgets a failed toggle's list, so the checkbox and the next toggle follow the stored list", async () => {
    patch.mockRejectedValueOnce(new Error("offline"));
    await show(bot("x", { plugins: [] }));
    fireEvent.click(box("Alpha"));
    await settle();
    expect(box("Alpha").checked).toBe(false);
    fireEvent.click(box("Bravo"));
    expect(patch.mock.lastCall?.[1].plugins).toEqual(["b"]);
  });

  it("says so when nothing is added, and reads a failed load as empty", async () => {
    vi.spyOn(api, "plugins").mockRejectedValue(new Error("down"));
    await show(bot("x"));
    expect(screen.getByText("No plugins added yet — add some in Settings → Plugins.")).toBeTruthy();
  });
});
