import { describe, expect, it } from "vitest";
import { BOT_SETTINGS_SECTIONS } from "../../state/overlays";
import { keepDraft, keptDraft, SECTIONS } from "./store";

describe("the bot settings panel's store", () => {
  it("has a row for every section the overlay can name, in its order", () => {
    expect(SECTIONS.map((s) => s.id)).toEqual(BOT_SETTINGS_SECTIONS);
  });

  it("gives the kept draft back only to the same opening of the panel for the same bot", () => {
    keepDraft(1, "b1", { name: "Ada" });
    expect(keptDraft(1, "b1")).toEqual({ name: "Ada" });
    expect(keptDraft(1, "b2")).toBeUndefined();
    expect(keptDraft(2, "b1")).toBeUndefined();
  });
});
