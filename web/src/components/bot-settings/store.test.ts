import { describe, expect, it } from "vitest";
import { useBotSettingsPanel } from "./store";

describe("the bot settings panel's store", () => {
  it("keeps the bot panel's section when it closes", () => {
    const panel = () => useBotSettingsPanel.getState();
    panel().open("b1");
    expect(panel()).toMatchObject({ botId: "b1", section: "identity" });
    panel().open("b2", "voice");
    panel().close();
    expect(panel()).toMatchObject({ botId: null, section: "voice" });
  });
});

