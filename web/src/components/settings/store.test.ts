import { describe, expect, it } from "vitest";
import { isSettingsTab, SETTINGS_TABS, useSettingsModal } from "./store";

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

describe("the settings modal's store", () => {
  it("opens settings on general unless told, and closes", () => {
    useSettingsModal.getState().open();
    expect(useSettingsModal.getState().tab).toBe("general");
    useSettingsModal.getState().open("devices");
    expect(useSettingsModal.getState().tab).toBe("devices");
    useSettingsModal.getState().close();
    expect(useSettingsModal.getState().tab).toBeNull();
  });
});
