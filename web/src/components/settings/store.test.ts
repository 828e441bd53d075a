import { describe, expect, it } from "vitest";
import { isSettingsTab, SETTINGS_TABS } from "../../state/overlays";
import { TABS } from "./store";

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
  it("knows exactly the nine tabs, each with its row in the modal's table", () => {
    expect(SETTINGS_TABS).toEqual(["general", "engines", "keys", "computers", "devices", "skills", "plugins", "usage", "commands"]);
    expect(TABS.map((t) => t.id)).toEqual(SETTINGS_TABS);
  });
});
