import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { LONG_REPLY, LONG_REPLY_INTERVAL, commitStream, pushDelta, streamKey, useStream } from "./useStream";
import { turn } from "./fixtures.testdata";

const key = streamKey("t1", "b1");
const text = () => useStream.getState().live[key]?.text;

beforeEach(() => {
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "requestAnimationFrame", "performance", "Date"] });
  useStream.getState().reset([]);
});
afterEach(() => {
  useStream.getState().reset([]);
  vi.useRealTimers();
});

describe("the streaming flush", () => {
  it("applies a short reply's deltas once per animation frame, all of a frame's in one change", () => {
    useStream.getState().setLive(key, turn("t1", "b1"));
    const changes = vi.fn();
    const stop = useStream.subscribe(changes);
    pushDelta(key, "assistant_text", "Hel");
    pushDelta(key, "assistant_text", "lo");
    pushDelta(key, "reasoning_text", "hm");
    expect(text()).toBe("");
    vi.advanceTimersToNextFrame();
    expect(text()).toBe("Hello");
    expect(useStream.getState().live[key]?.reasoning).toBe("hm");
    expect(changes).toHaveBeenCalledTimes(1);
    pushDelta(key, "assistant_text", "!");
    vi.advanceTimersToNextFrame();
    expect(text()).toBe("Hello!");
    stop();
  });

  it("applies a long reply's deltas at most every interval and never later than it", () => {
    const start = "x".repeat(LONG_REPLY);
    useStream.getState().setLive(key, turn("t1", "b1", { text: start }));
    const seen: { at: number; length: number }[] = [];
    const stop = useStream.subscribe((s) => seen.push({ at: performance.now(), length: s.live[key]!.text.length }));
    // 50 tokens a second of 4 characters, for one second
    const pushed: number[] = [];
    for (let i = 0; i < 50; i++) {
      pushDelta(key, "assistant_text", "abcd");
      pushed.push(performance.now());
      vi.advanceTimersByTime(20);
    }
    vi.advanceTimersByTime(LONG_REPLY_INTERVAL);
    stop();
    expect(text()).toBe(start + "abcd".repeat(50));
    // on animation frames (16 ms here): never sooner than the last frame before the interval is over
    for (let i = 1; i < seen.length; i++) expect(seen[i]!.at - seen[i - 1]!.at).toBeGreaterThan(LONG_REPLY_INTERVAL - 16);
    // every delta is shown within the interval of its arrival
    pushed.forEach((at, i) => {
      const shown = seen.find((s) => s.length >= LONG_REPLY + 4 * (i + 1));
      expect(shown && shown.at - at).toBeLessThanOrEqual(LONG_REPLY_INTERVAL);
    });
    expect(seen.length).toBeLessThanOrEqual(12);
  });

  it("drops the text buffered for a reply once it is stored or its turn ends", () => {
    useStream.getState().setLive(key, turn("t1", "b1", { text: "x".repeat(LONG_REPLY) }));
    pushDelta(key, "assistant_text", "late");
    commitStream(key);
    vi.advanceTimersByTime(LONG_REPLY_INTERVAL * 2);
    expect(text()).toBe("");
    pushDelta(key, "assistant_text", "gone");
    useStream.getState().setLive(key, null);
    vi.advanceTimersByTime(LONG_REPLY_INTERVAL * 2);
    expect(useStream.getState().live[key]).toBeUndefined();
  });
});
