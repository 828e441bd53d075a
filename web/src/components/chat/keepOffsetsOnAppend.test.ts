import { describe, expect, it } from "vitest";
import { Virtualizer, type VirtualizerOptions } from "@tanstack/react-virtual";
import { keepOffsetsOnAppend } from "./keepOffsetsOnAppend";

/** A list of rows by id with the virtualiser over it, the rows whose size it estimated, and its offsets. */
function list(kept: boolean, ids: string[]) {
  let rows = ids;
  let keyOf = (i: number) => rows[i]!;
  const estimated: number[] = [];
  const options = (): VirtualizerOptions<HTMLDivElement, Element> => ({
    count: rows.length,
    getScrollElement: () => null,
    estimateSize: (i) => {
      estimated.push(i);
      return 40 + (rows[i]!.length % 7);
    },
    getItemKey: keyOf,
    scrollToFn: () => {},
    observeElementRect: () => {},
    observeElementOffset: () => {},
    gap: 3,
    paddingStart: 5,
  });
  const v = new Virtualizer(options());
  if (kept) keepOffsetsOnAppend(v);
  const offsets = () => {
    v.getTotalSize();
    return Array.from({ length: rows.length }, (_, i) => [v.measurementsCache[i]!.start, v.measurementsCache[i]!.size]);
  };
  return {
    /** The offsets buffer and the keys array of the last build. */
    storage: () => {
      const m = (v as unknown as { _singleLaneMeasurements: { flat: Float64Array; items: unknown[] } })._singleLaneMeasurements;
      return [m.flat, m.items] as const;
    },
    estimated,
    offsets,
    total: () => v.getTotalSize(),
    resize: (i: number, size: number) => v.resizeItem(i, size),
    /** The rows now; `moved` when a row before the end changed, which renews the key function. */
    set(next: string[], moved = false) {
      rows = next;
      if (moved) keyOf = (i: number) => rows[i]!;
      v.setOptions(options());
    },
  };
}

const range = (from: number, to: number) => Array.from({ length: to - from }, (_, i) => from + i);
const ids = (from: number, to: number) => range(from, to).map((i) => `m${i}`);

type Step = { rows: string[]; moved?: boolean; resize?: [number, number] };

describe("keepOffsetsOnAppend", () => {
  // Each case runs on a kept list and on a plain one: the offsets must
  // agree after every step, and the kept one must walk (estimate again)
  // only the rows named, the rows before them keeping their offsets.
  const cases: { name: string; steps: Step[]; estimated: number[][] }[] = [
    { name: "one row appended, then two", steps: [{ rows: ids(0, 501) }, { rows: ids(0, 503) }], estimated: [[500], [501, 502]] },
    {
      name: "a row resized, then rows appended in one build",
      steps: [{ rows: ids(0, 500), resize: [420, 90] }, { rows: ids(0, 502) }],
      estimated: [range(421, 500), [500, 501]],
    },
    {
      name: "an older page in front rebuilds every row",
      steps: [{ rows: [...ids(-50, 0), ...ids(0, 500)], moved: true }, { rows: ids(-50, 501) }],
      estimated: [range(0, 550), [550]],
    },
    { name: "rows removed from the end", steps: [{ rows: ids(0, 498) }, { rows: ids(0, 499) }], estimated: [range(0, 498), [498]] },
  ];
  it.each(cases)("$name", ({ steps, estimated }) => {
    const kept = list(true, ids(0, 500));
    const plain = list(false, ids(0, 500));
    kept.offsets();
    plain.offsets();
    steps.forEach((step, n) => {
      kept.estimated.length = 0;
      for (const l of [kept, plain]) {
        if (step.resize) {
          l.offsets();
          l.resize(...step.resize);
        }
        l.set(step.rows, step.moved);
      }
      expect(kept.offsets()).toEqual(plain.offsets());
      expect(kept.total()).toBe(plain.total());
      expect([...new Set(kept.estimated)].sort((a, b) => a - b), `step ${n}`).toEqual(estimated[n]);
    });
  });

  it("appends one row at a time without copying the keys or the offsets", () => {
    const kept = list(true, ids(0, 500));
    const plain = list(false, ids(0, 500));
    kept.offsets();
    plain.offsets();
    const [flat, items] = kept.storage();
    for (let end = 501; end <= 600; end++) {
      for (const l of [kept, plain]) {
        // a row drawn meanwhile gets its real height
        if (end === 550) {
          l.offsets();
          l.resize(520, 77);
        }
        l.set(ids(0, end));
      }
      expect(kept.offsets()).toEqual(plain.offsets());
    }
    const [flatAfter, itemsAfter] = kept.storage();
    expect(flatAfter).toBe(flat);
    expect(itemsAfter).toBe(items);
    expect(kept.total()).toBe(plain.total());
    // older rows in front: a build of every row, into the same buffer while it has room
    for (const l of [kept, plain]) l.set([...ids(-20, 0), ...ids(0, 600)], true);
    expect(kept.offsets()).toEqual(plain.offsets());
  });
});
