import { afterEach, describe, expect, it } from "vitest";
import { act, renderHook } from "@testing-library/react";
import { DEFAULT_SETTINGS, type Theme } from "@tolvane/wire";
import { resetApp, useApp } from "./useApp";
import { isSettingsTab, SETTINGS_TABS, useBotSettingsPanel, useSettingsModal, useTheme } from "./ui";

afterEach(() => {
  resetApp();
  document.documentElement.removeAttribute("data-theme");
});

describe("isSettingsTab", () => {
  const cases: [unknown, boolean][] = [
    ...SETTINGS_TABS.map((t): [unknown, boolean] => [t, true]),
    ["General", false],
    ["", false],
    ["about", false],
    ["toString", false],
    [undefined, false],
    [3, false],
  ];
  it.each(cases)("%s → %s", (id, yes) => {
    expect(isSettingsTab(id)).toBe(yes);
  });
  it("knows exactly the nine tabs", () => {
    expect(SETTINGS_TABS).toEqual(["general", "engines", "keys", "computers", "devices", "skills", "plugins", "usage", "commands"]);
  });
});

describe("open-from-anywhere stores", () => {
  it("opens settings on general unless told, and closes", () => {
    useSettingsModal.getState().open();
    expect(useSettingsModal.getState().tab).toBe("general");
    useSettingsModal.getState().open("devices");
    expect(useSettingsModal.getState().tab).toBe("devices");
    useSettingsModal.getState().close();
    expect(useSettingsModal.getState().tab).toBeNull();
  });

  it("keeps the bot panel's section when it closes", () => {
    const panel = () => useBotSettingsPanel.getState();
    panel().open("b1");
    expect(panel()).toMatchObject({ botId: "b1", section: "identity" });
    panel().open("b2", "voice");
    panel().close();
    expect(panel()).toMatchObject({ botId: null, section: "voice" });
  });
});

describe("useTheme", () => {
  const setTheme = (theme: Theme) => act(() => useApp.setState({ settings: { ...DEFAULT_SETTINGS, theme } }));
  const attr = () => document.documentElement.getAttribute("data-theme");

  it("follows the setting: dark, light, then system removes the attribute", () => {
    renderHook(() => useTheme());
    expect(attr()).toBeNull();
    setTheme("dark");
    expect(attr()).toBe("dark");
    setTheme("light");
    expect(attr()).toBe("light");
    setTheme("system");
    expect(attr()).toBeNull();
  });
});
