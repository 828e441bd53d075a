import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ApiError, api } from "./api";
import { enqueueSpeech, speakNow, stopSpeaking, useSpeech } from "./speech";

// An audio element that plays until the test ends it.
class FakeAudio extends EventTarget {
  static made: FakeAudio[] = [];
  static refuse = false;
  paused = true;
  constructor(readonly src: string) {
    super();
    FakeAudio.made.push(this);
  }
  play(): Promise<void> {
    if (FakeAudio.refuse) return Promise.reject(new DOMException("no autoplay", "NotAllowedError"));
    this.paused = false;
    return Promise.resolve();
  }
  pause() {
    this.paused = true;
  }
  finish() {
    this.paused = true;
    this.dispatchEvent(new Event("ended"));
  }
}

const flush = () => new Promise((r) => setTimeout(r, 0));
const spoken = () => FakeAudio.made.map((a) => a.src);
let revoked: string[] = [];

beforeEach(() => {
  FakeAudio.made = [];
  FakeAudio.refuse = false;
  revoked = [];
  let n = 0;
  vi.stubGlobal("Audio", FakeAudio);
  vi.spyOn(URL, "createObjectURL").mockImplementation(() => `blob:${++n}`);
  vi.spyOn(URL, "revokeObjectURL").mockImplementation((u) => void revoked.push(u));
  // Each request's audio names its message, so the test can tell what sounds.
  vi.spyOn(api, "speak").mockImplementation(async (input, signal) => {
    await flush();
    if (signal?.aborted) throw new DOMException("aborted", "AbortError");
    return new TextEncoder().encode(input.messageId ?? "text").buffer as ArrayBuffer;
  });
});

afterEach(() => {
  stopSpeaking();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
  useSpeech.setState({ speaking: null, error: null });
});

describe("speech", () => {
  it("plays one utterance to its end and frees its audio", async () => {
    const done = speakNow({ messageId: "m1" });
    expect(useSpeech.getState().speaking).toBe("m1");
    await flush();
    await flush();
    expect(FakeAudio.made).toHaveLength(1);
    FakeAudio.made[0].finish();
    await done;
    expect(useSpeech.getState()).toEqual({ speaking: null, error: null });
    expect(revoked).toEqual(["blob:1"]);
  });

  it("a new utterance stops the one playing; an aborted request never touches the store", async () => {
    const first = speakNow({ messageId: "m1" });
    const second = speakNow({ messageId: "m2" });
    await first;
    expect(useSpeech.getState().speaking).toBe("m2");
    await flush();
    await flush();
    expect(FakeAudio.made).toHaveLength(1); // the first request was aborted before its audio came
    FakeAudio.made[0].finish();
    await second;
    expect(useSpeech.getState().speaking).toBeNull();
  });

  it("keeps a failed request's error for the error line, and a refused playback simply ends", async () => {
    const failure = new ApiError(502, "speak_failed");
    vi.mocked(api.speak).mockRejectedValueOnce(failure);
    await speakNow({ messageId: "m1" });
    expect(useSpeech.getState()).toEqual({ speaking: null, error: failure });
    FakeAudio.refuse = true;
    await speakNow({ text: "hi" });
    expect(useSpeech.getState()).toEqual({ speaking: null, error: null });
    expect(revoked).toHaveLength(1);
  });

  it("plays the queue in order, and stopSpeaking empties it", async () => {
    enqueueSpeech({ messageId: "a" });
    enqueueSpeech({ messageId: "b" });
    enqueueSpeech({ messageId: "c" });
    await vi.waitFor(() => expect(FakeAudio.made).toHaveLength(1));
    FakeAudio.made[0].finish();
    await vi.waitFor(() => expect(FakeAudio.made).toHaveLength(2));
    stopSpeaking();
    await flush();
    await flush();
    expect(FakeAudio.made).toHaveLength(2);
    expect(FakeAudio.made[1].paused).toBe(true);
    expect(useSpeech.getState().speaking).toBeNull();
  });

  it("lets a Read aloud press play to its end before the queue goes on", async () => {
    enqueueSpeech({ messageId: "a" });
    enqueueSpeech({ messageId: "b" });
    await vi.waitFor(() => expect(FakeAudio.made).toHaveLength(1));
    const pressed = speakNow({ messageId: "p" });
    await vi.waitFor(() => expect(FakeAudio.made).toHaveLength(2));
    await flush();
    await flush();
    // The press sounds and the queue has not cut it off.
    expect(FakeAudio.made).toHaveLength(2);
    expect(FakeAudio.made[1].paused).toBe(false);
    expect(useSpeech.getState().speaking).toBe("p");
    FakeAudio.made[1].finish();
    await pressed;
    await vi.waitFor(() => expect(FakeAudio.made).toHaveLength(3));
    expect(useSpeech.getState().speaking).toBe("b");
    expect(spoken()).toEqual(["blob:1", "blob:2", "blob:3"]);
  });
});
