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

  it("applies a short reply's deltas in the frame after each, frame after frame", () => {
    useStream.getState().setLive(key, turn("t1", "b1"));
    const seen: number[] = [];
    const stop = useStream.subscribe(() => seen.push(performance.now()));
    const pushed: number[] = [];
    for (let i = 0; i < 20; i++) {
      pushDelta(key, "assistant_text", "ab");
      pushed.push(performance.now());
      vi.advanceTimersToNextFrame();
    }
    stop();
    expect(text()).toBe("ab".repeat(20));
    expect(seen).toHaveLength(20);
    seen.forEach((at, i) => expect(at - pushed[i]!).toBeLessThanOrEqual(17));
  });

  // A long reply's deltas arriving at these times (ms, over about a second):
  // whatever the rhythm, each is shown in a frame that leaves its render time
  // within the interval, and the text changes far less often than every frame.
  const rhythms: [string, number[]][] = [
    ["50 tokens a second", Array.from({ length: 50 }, (_, i) => i * 20)],
    ["a token every frame", Array.from({ length: 60 }, (_, i) => i * 16)],
    ["bursts of ten every quarter second", Array.from({ length: 40 }, (_, i) => Math.floor(i / 10) * 250 + (i % 10))],
    ["one token every 150 ms", Array.from({ length: 7 }, (_, i) => i * 150)],
    ["a pause, then a token right after a change", [0, 5, 400, 471, 472, 600]],
  ];
  it.each(rhythms)("applies a long reply's deltas within the interval of the oldest: %s", (_, times) => {
    const start = "x".repeat(LONG_REPLY);
    useStream.getState().setLive(key, turn("t1", "b1", { text: start }));
    const seen: { at: number; length: number }[] = [];
    const stop = useStream.subscribe((s) => seen.push({ at: performance.now(), length: s.live[key]!.text.length }));
    const t0 = performance.now();
    const pushed: number[] = [];
    for (const at of times) {
      vi.advanceTimersByTime(t0 + at - performance.now());
      pushDelta(key, "assistant_text", "abcd");
      pushed.push(performance.now());
    }
    vi.advanceTimersByTime(LONG_REPLY_INTERVAL * 2);
    stop();
    expect(text()).toBe(start + "abcd".repeat(times.length));
    // every delta is applied at least 10 ms before its interval is over, for the frame's render
    pushed.forEach((at, i) => {
      const shown = seen.find((s) => s.length >= LONG_REPLY + 4 * (i + 1));
      expect(shown && shown.at - at).toBeLessThanOrEqual(LONG_REPLY_INTERVAL - 10);
    });
    // never more often than half the interval, so never twice in a frame
    for (let i = 1; i < seen.length; i++) expect(seen[i]!.at - seen[i - 1]!.at).toBeGreaterThan(LONG_REPLY_INTERVAL / 2);
  });

  it("keeps each long reply's own wait when two stream at once, and a short one's every frame", () => {
    const other = streamKey("t1", "b2");
    const short = streamKey("t2", "b3");
    useStream.getState().setLive(key, turn("t1", "b1", { text: "x".repeat(LONG_REPLY) }));
    useStream.getState().setLive(other, turn("t1", "b2", { text: "y".repeat(LONG_REPLY) }));
    useStream.getState().setLive(short, turn("t2", "b3"));
    const len = (k: string) => useStream.getState().live[k]!.text.length;
    pushDelta(key, "assistant_text", "a");
    vi.advanceTimersByTime(40);
    pushDelta(other, "assistant_text", "b");
    pushDelta(short, "assistant_text", "c");
    vi.advanceTimersToNextFrame();
    expect([len(key), len(other), len(short)]).toEqual([LONG_REPLY, LONG_REPLY, 1]);
    vi.advanceTimersByTime(LONG_REPLY_INTERVAL - 10 - 40 - 16);
    expect(len(key)).toBe(LONG_REPLY + 1);
    expect(len(other)).toBe(LONG_REPLY);
    vi.advanceTimersByTime(40);
    expect(len(other)).toBe(LONG_REPLY + 1);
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

  it("drops a long reply's waiting text when its turn ends, and starts the next turn of that key clean", () => {
    useStream.getState().setLive(key, turn("t1", "b1", { text: "x".repeat(LONG_REPLY) }));
    pushDelta(key, "assistant_text", "waiting");
    vi.advanceTimersByTime(LONG_REPLY_INTERVAL / 4);
    useStream.getState().setLive(key, null);
    pushDelta(key, "assistant_text", "after the end");
    vi.advanceTimersByTime(LONG_REPLY_INTERVAL * 2);
    expect(useStream.getState().live[key]).toBeUndefined();
    useStream.getState().setLive(key, turn("t1", "b1"));
    pushDelta(key, "assistant_text", "new");
    vi.advanceTimersToNextFrame();
    expect(text()).toBe("new");
  });
});
