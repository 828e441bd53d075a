import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { api } from "../lib/api";
import { message } from "./fixtures.testdata";
import { sendMessage } from "./send";
import { resetApp, useApp } from "./useApp";

beforeEach(() => resetApp());
afterEach(() => {
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
});

describe("sendMessage", () => {
  it("shows the bubble, asks for notifications, then posts under the bubble's send id; the answer's message replaces it", async () => {
    const steps: string[] = [];
    const bubbles = () => useApp.getState().pending.t1?.length ?? 0;
    vi.stubGlobal(
      "Notification",
      class {
        static permission = "default";
        static requestPermission = () => {
          steps.push(`ask, ${bubbles()} shown`);
          return Promise.resolve("granted");
        };
      },
    );
    let answer!: () => void;
    const send = vi.spyOn(api, "send").mockImplementation((threadId, text, sendId) => {
      steps.push(`post, ${bubbles()} shown`);
      return new Promise((r) => (answer = () => r({ message: message("m1", threadId, { text, sendId }) })));
    });

    const sendId = sendMessage("t1", "  hi\nthere ");
    expect(send).toHaveBeenCalledWith("t1", "hi\nthere", sendId);
    const bubble = { sendId, text: "hi\nthere", at: expect.any(Number) };
    expect(useApp.getState().pending.t1).toEqual([bubble]);
    expect(steps).toEqual(["ask, 1 shown", "post, 1 shown"]);

    answer();
    await vi.waitFor(() => expect(useApp.getState().pending.t1).toBeUndefined());
  });

  it("keeps a failed send marked failed, and sends nothing for a blank text", async () => {
    const send = vi.spyOn(api, "send").mockRejectedValue(new Error("offline"));
    expect(sendMessage("t1", " \n\t ")).toBeNull();
    expect(send).not.toHaveBeenCalled();
    expect(useApp.getState().pending.t1).toBeUndefined();

    const sendId = sendMessage("t1", "hi");
    await vi.waitFor(() => expect(useApp.getState().pending.t1).toEqual([{ sendId, text: "hi", at: expect.any(Number), failed: true }]));
  });
});
