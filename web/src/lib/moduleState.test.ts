import { describe, expect, it } from "vitest";
import { moduleState, resetModuleState } from "./moduleState";

describe("moduleState", () => {
  it("makes the state again in place on reset: the module's reference holds, new lists are fresh, stray keys go", () => {
    const state = moduleState(() => ({ count: 0, queue: [] as number[] }));
    const firstQueue = state.queue;
    state.count = 3;
    state.queue.push(1);
    (state as Record<string, unknown>).stray = true;

    resetModuleState();

    expect(state).toEqual({ count: 0, queue: [] });
    expect(state.queue).not.toBe(firstQueue);
    expect(firstQueue).toEqual([1]);
  });
});
