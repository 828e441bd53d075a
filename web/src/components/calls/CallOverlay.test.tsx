import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, fireEvent, render, screen } from "@testing-library/react";
import type { Bot, Message, SpeakInput } from "@tolvane/wire";
import { api } from "../../lib/api";
import { initialAppData, useApp } from "../../state/useApp";
import CallOverlay, { NO_RECOGNITION } from "./CallOverlay";
import { MIC_BLOCKED, RESTART_MS, STOPPING_ERRORS } from "./useCall";

// Speech that plays until the test ends it.
const speech = vi.hoisted(() => ({
  said: [] as SpeakInput[],
  finishers: [] as (() => void)[],
  stopped: 0,
}));
vi.mock("../../lib/speech", async (importOriginal) => {
  const real = await importOriginal<typeof import("../../lib/speech")>();
  return {
    ...real,
    speakNow: (input: SpeakInput) => {
      speech.said.push(input);
      return new Promise<void>((resolve) => speech.finishers.push(resolve));
    },
    stopSpeaking: () => {
      speech.stopped++;
      for (const f of speech.finishers.splice(0)) f();
    },
  };
});

class FakeRecognition {
  static made: FakeRecognition[] = [];
  continuous = false;
  interimResults = false;
  lang = "";
  onresult: ((e: unknown) => void) | null = null;
  onerror: ((e: { error: string }) => void) | null = null;
  onend: (() => void) | null = null;
  onstart: (() => void) | null = null;
  start = vi.fn();
  stop = vi.fn();
  abort = vi.fn();
  constructor() {
    FakeRecognition.made.push(this);
  }
  result(...items: [string, boolean][]) {
    const results = items.map(([transcript, isFinal]) => ({ isFinal, 0: { transcript } }));
    act(() => this.onresult?.({ resultIndex: 0, results }));
  }
  error(error: string) {
    act(() => this.onerror?.({ error }));
  }
  end() {
    act(() => this.onend?.());
  }
  /** The recogniser says it has begun hearing. */
  started() {
    act(() => this.onstart?.());
  }
}

const bot = { id: "b1", name: "Rex", title: "Researcher", color: "blue", activity: "idle" } as Bot;
const flush = () => act(async () => {});
/** Ends what is being said. */
const finish = async () => {
  for (const f of speech.finishers.splice(0)) f();
  await flush();
};
const rec = () => FakeRecognition.made[0]!;
/** The call's status line and the state of its ring. */
const status = () => {
  const ring = document.querySelector("[data-ring]")!;
  return [ring.nextElementSibling!.nextElementSibling!.textContent, ring.getAttribute("data-ring")];
};

function open() {
  const onClose = vi.fn();
  const view = render(<CallOverlay bot={bot} threadId="t1" onClose={onClose} />);
  return { onClose, ...view };
}

beforeEach(() => {
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
  speech.said = [];
  speech.finishers = [];
  speech.stopped = 0;
  FakeRecognition.made = [];
  useApp.setState({ ...initialAppData(), hydrated: true });
  vi.stubGlobal("SpeechRecognition", FakeRecognition);
  vi.spyOn(navigator, "language", "get").mockReturnValue("C");
});
afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

describe("CallOverlay", () => {
  it("greets, then listens in a valid language, and sends what it hears", async () => {
    const send = vi.spyOn(api, "send").mockResolvedValue({ message: {} as Message });
    open();
    expect(screen.getByRole("dialog", { name: "Call with Rex" })).toBeTruthy();
    expect(speech.said).toEqual([{ text: "Hi, it's Rex. What can I do for you?", botId: "b1" }]);
    expect(screen.getByText("Speaking")).toBeTruthy();
    expect(rec().start).not.toHaveBeenCalled();
    expect(rec()).toMatchObject({ continuous: true, interimResults: true, lang: "en-US" });

    await finish();
    expect(rec().start).toHaveBeenCalledTimes(1);
    // Listening shows once the recogniser runs, not when it is asked to.
    expect(status()).toEqual(["Starting the microphone…", "still"]);
    rec().started();
    expect(status()).toEqual(["Listening", "hearing"]);

    rec().result(["what's the wea", false]);
    expect(screen.getByText("what's the wea").className).toContain("italic");
    rec().result(["what's the weather", true]);
    await flush();
    expect(screen.queryByText("what's the wea")).toBeNull();
    expect(send).toHaveBeenCalledWith("t1", "what's the weather", expect.any(String));
    const sendId = send.mock.calls[0]![2];
    expect(useApp.getState().pending.t1).toEqual([{ sendId, text: "what's the weather", at: expect.any(Number) }]);
  });

  it("marks a failed send on the pending bubble and says so", async () => {
    vi.spyOn(api, "send").mockRejectedValue(new Error("offline"));
    open();
    await finish();
    rec().result(["hello", true]);
    await flush();
    expect(useApp.getState().pending.t1?.[0]?.failed).toBe(true);
    expect(speech.said.at(-1)).toEqual({ text: "That didn't send. Please try again.", botId: "b1" });
  });

  it("starts recognition again 150 ms after it stops by itself", async () => {
    open();
    await finish();
    rec().started();
    rec().end();
    expect(status()).toEqual(["Listening", "hearing"]);
    await act(async () => vi.advanceTimersByTime(RESTART_MS - 1));
    expect(rec().start).toHaveBeenCalledTimes(1);
    await act(async () => vi.advanceTimersByTime(1));
    expect(rec().start).toHaveBeenCalledTimes(2);
    rec().error("no-speech");
    rec().end();
    await act(async () => vi.advanceTimersByTime(RESTART_MS));
    expect(rec().start).toHaveBeenCalledTimes(3);
    expect(screen.queryByRole("alert")).toBeNull();
  });

  it.each(Object.entries(STOPPING_ERRORS))("stops listening for good after %s", async (error, text) => {
    open();
    await finish();
    rec().started();
    rec().error(error);
    rec().end();
    await act(async () => vi.advanceTimersByTime(RESTART_MS * 10));
    expect(rec().start).toHaveBeenCalledTimes(1);
    expect(screen.getByRole("alert").textContent).toBe(text);
    expect(status()).toEqual(["Not listening", "still"]);
    if (error === "not-allowed") expect(text).toBe(MIC_BLOCKED);
  });

  it("takes the focus while on and gives it back; a microphone error clears once listening works again", async () => {
    const opener = document.createElement("button");
    document.body.append(opener);
    opener.focus();
    const { unmount } = open();
    await finish();
    expect(screen.getByRole("dialog", { name: "Call with Rex" }).contains(document.activeElement)).toBe(true);
    rec().error("audio-capture");
    expect(screen.getByRole("alert")).toBeTruthy();
    act(() => rec().onstart?.());
    expect(screen.queryByRole("alert")).toBeNull();
    unmount();
    expect(document.activeElement).toBe(opener);
    opener.remove();
  });

  it("mutes and unmutes the microphone", async () => {
    open();
    await finish();
    rec().started();
    fireEvent.click(screen.getByRole("button", { name: "Mute" }));
    expect(rec().stop).toHaveBeenCalledTimes(1);
    expect(status()).toEqual(["Muted", "still"]);
    rec().end();
    await act(async () => vi.advanceTimersByTime(RESTART_MS * 2));
    expect(rec().start).toHaveBeenCalledTimes(1);
    const unmute = screen.getByRole("button", { name: "Unmute" });
    expect(unmute.getAttribute("aria-pressed")).toBe("true");
    fireEvent.click(unmute);
    expect(rec().start).toHaveBeenCalledTimes(2);
    expect(status()).toEqual(["Starting the microphone…", "still"]);
    rec().started();
    expect(status()).toEqual(["Listening", "hearing"]);
  });

  it("answers a permission request by voice", async () => {
    const respond = vi.spyOn(api, "respond").mockResolvedValue({ ok: true });
    useApp.getState().setPage("t1", { messages: [], nextBefore: null }, false);
    open();
    await finish();
    rec().started();
    const card: Message = {
      id: "m9",
      threadId: "t1",
      role: "bot",
      kind: "card",
      text: "",
      botId: "b1",
      at: Date.now() + 1,
      attachments: [],
      card: { type: "approval", requestId: "r9", tool: "shell", summary: "", command: { command: "rm x" }, allowSession: false, status: "pending" },
    };
    act(() => useApp.getState().applyFrame({ kind: "message", message: card }));
    expect(speech.said.at(-1)?.text).toBe("Rex wants to run a command: rm x. Should I allow it? Say allow or deny.");
    await finish();
    expect(screen.getByText("Waiting for your OK — say allow or deny")).toBeTruthy();
    rec().result(["no don’t", true]);
    await flush();
    expect(respond).toHaveBeenCalledWith("t1", "r9", { kind: "deny", reason: "Denied by voice during a call" });
    expect(speech.said.at(-1)?.text).toBe("Denied.");
  });

  it("stops speech, the end handler and the recogniser on closing", async () => {
    const { unmount } = open();
    unmount();
    expect(speech.stopped).toBeGreaterThan(0);
    expect(rec().abort).toHaveBeenCalled();
    expect(rec().onend).toBeNull();
  });

  it("runs without speech recognition: the notice, Mute disabled, replies still spoken", async () => {
    vi.stubGlobal("SpeechRecognition", undefined);
    vi.stubGlobal("webkitSpeechRecognition", undefined);
    delete (window as { SpeechRecognition?: unknown }).SpeechRecognition;
    delete (window as { webkitSpeechRecognition?: unknown }).webkitSpeechRecognition;
    const { onClose } = open();
    expect(screen.getByText(NO_RECOGNITION)).toBeTruthy();
    expect(screen.getByRole("button", { name: "Mute" })).toHaveProperty("disabled", true);
    expect(speech.said[0]?.text).toBe("Hi, it's Rex. What can I do for you?");
    await finish();
    expect(status()).toEqual(["Not listening", "still"]);
    fireEvent.click(screen.getByRole("button", { name: "End call" }));
    expect(onClose).toHaveBeenCalled();
  });
});
