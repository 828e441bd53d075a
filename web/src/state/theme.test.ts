import { afterEach, describe, expect, it } from "vitest";
import { act, renderHook } from "@testing-library/react";
import { DEFAULT_SETTINGS, type Theme } from "@tolvane/wire";
import { resetApp, useApp } from "./useApp";
import { useTheme } from "./theme";

afterEach(() => {
  resetApp();
  document.documentElement.removeAttribute("data-theme");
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
