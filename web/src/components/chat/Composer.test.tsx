import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, fireEvent, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { api } from "../../lib/api";
import { bot, message } from "../../state/fixtures.testdata";
import { resetApp, useApp } from "../../state/useApp";
import { Composer } from "./Composer";
import { unsentDrafts } from "./useComposer";

beforeEach(() => {
  resetApp();
});
afterEach(() => vi.restoreAllMocks());

function setup(props: Partial<Parameters<typeof Composer>[0]> = {}) {
  const send = vi.spyOn(api, "send").mockResolvedValue({ message: {} as never });
  const interrupt = vi.spyOn(api, "interrupt").mockResolvedValue({ stopped: true });
  const user = userEvent.setup();
  const view = render(<Composer threadId="t1" {...props} />);
  const field = screen.getByRole("textbox", { name: "Message" }) as HTMLTextAreaElement;
  return { send, interrupt, user, field, ...view };
}

describe("Composer", () => {
  it("shows the send as pending at once and sends it trimmed, inner line breaks kept", async () => {
    let answer!: () => void;
    const { send, user, field } = setup();
    send.mockImplementation(
      (threadId, text, sendId) => new Promise((r) => (answer = () => r({ message: message("m1", threadId, { text, sendId }) }))),
    );
    await user.type(field, "  hello{Shift>}{Enter}{/Shift}there  ");
    await user.keyboard("{Enter}");
    expect(send).toHaveBeenCalledWith("t1", "hello\nthere", expect.any(String));
    const pending = useApp.getState().pending.t1;
    expect(pending).toEqual([{ sendId: send.mock.calls[0]![2], text: "hello\nthere", at: expect.any(Number) }]);
    expect(field.value).toBe("");
    expect(document.activeElement).toBe(field);
    // The bubble goes once the stored message the answer carries is in the store.
    await act(async () => answer());
    expect(useApp.getState().pending.t1).toBeUndefined();
  });

  it("marks a failed send Not sent and keeps it", async () => {
    const { send, user, field } = setup();
    send.mockRejectedValue(new Error("offline"));
    await user.type(field, "hi{Enter}");
    await vi.waitFor(() => expect(useApp.getState().pending.t1?.[0]?.failed).toBe(true));
  });

  it.each([
    ["blank text", {}, " \n ", "{Enter}"],
    ["a connecting composer", { disabled: true }, "hi", "{Enter}"],
  ])("sends nothing for %s, by Enter or the button", async (_, props, text, key) => {
    const { send, user, field } = setup(props);
    fireEvent.change(field, { target: { value: text } });
    await user.type(field, key);
    expect((screen.getByRole("button", { name: "Send" }) as HTMLButtonElement).disabled).toBe(true);
    expect(send).not.toHaveBeenCalled();
    expect(useApp.getState().pending.t1).toBeUndefined();
  });

  it("does not send on Enter while an input method composes", () => {
    const { send, field } = setup();
    fireEvent.change(field, { target: { value: "にほん" } });
    fireEvent.keyDown(field, { key: "Enter", isComposing: true });
    fireEvent.keyDown(field, { key: "Enter", keyCode: 229 });
    expect(send).not.toHaveBeenCalled();
    fireEvent.keyDown(field, { key: "Enter" });
    expect(send).toHaveBeenCalledOnce();
  });

  it("stops a running turn by Escape or the stop button, and tells that a send waits for the turn", async () => {
    const { interrupt, user, field, rerender } = setup();
    await user.type(field, "{Escape}");
    expect(interrupt).not.toHaveBeenCalled();
    rerender(<Composer threadId="t1" running />);
    expect(field.placeholder).toBe("Message (sent after this turn)");
    await user.type(field, "{Escape}");
    await user.click(screen.getByRole("button", { name: "Stop" }));
    expect(interrupt).toHaveBeenCalledTimes(2);
  });

  it("keeps a draft per thread when given another thread, and focuses the field", async () => {
    const { user, field, rerender } = setup();
    await user.type(field, "draft one");
    rerender(<Composer threadId="t2" />);
    expect(field.value).toBe("");
    await user.type(field, "two");
    rerender(<Composer threadId="t1" />);
    expect(field.value).toBe("draft one");
    expect(document.activeElement).toBe(field);
    expect(Object.fromEntries(unsentDrafts())).toEqual({ t1: "draft one", t2: "two" });
  });

  describe("mentions", () => {
    beforeEach(() => {
      const many = Array.from({ length: 7 }, (_, i) => bot(`m${i}`, { name: `Mo ${i}`, title: `T${i}` }));
      useApp.setState({
        bots: Object.fromEntries([bot("w", { name: "Data Wrangler" }), bot("d", { name: "Dan" }), ...many].map((b) => [b.id, b])),
      });
    });
    const members = ["w", "d", "m0", "m1", "m2", "m3", "m4", "m5", "m6"];
    const options = () =>
      screen.queryAllByRole("option").map((o) => [o.querySelector(".name")?.textContent, o.getAttribute("aria-selected")]);

    it("suggests members, moves the highlight with wrapping, and inserts on Enter without sending", async () => {
      const { send, user, field } = setup({ mentionables: members, running: true });
      await user.type(field, "hi @da");
      expect(options()).toEqual([
        ["Data Wrangler", "true"],
        ["Dan", "false"],
      ]);
      await user.keyboard("{ArrowUp}");
      expect(options()[1]![1]).toBe("true");
      await user.keyboard("{ArrowDown}{Enter}");
      expect(field.value).toBe("hi @Data Wrangler ");
      await vi.waitFor(() => expect(field.selectionStart).toBe(18));
      expect(send).not.toHaveBeenCalled();
      expect(screen.queryByRole("listbox")).toBeNull();
    });

    it("offers six, inserts by Tab and by a press, and Escape still stops the turn", async () => {
      const { interrupt, user, field } = setup({ mentionables: members, running: true });
      await user.type(field, "@mo");
      expect(options()).toHaveLength(6);
      await user.keyboard("{Escape}");
      expect(interrupt).toHaveBeenCalledOnce();
      await user.keyboard("{Tab}");
      expect(field.value).toBe("@Mo 0 ");
      await user.type(field, "@da");
      await user.pointer({ keys: "[MouseLeft>]", target: screen.getByRole("option", { name: /Dan/ }) });
      expect(field.value).toBe("@Mo 0 @Dan ");
      expect(document.activeElement).toBe(field);
    });

    it("has no suggestions in a bot's chat, and Shift+Enter keeps a line break", async () => {
      const { user, field, send } = setup();
      await user.type(field, "@da{Shift>}{Enter}{/Shift}");
      expect(screen.queryByRole("listbox")).toBeNull();
      expect(field.value).toBe("@da\n");
      expect(send).not.toHaveBeenCalled();
    });
  });
});
