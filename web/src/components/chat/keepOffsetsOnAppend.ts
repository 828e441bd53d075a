// The virtualiser rebuilds every row's offset whenever the number of rows
// changes, so one message appended to a long thread walks all of its rows.
// This keeps the offsets already built when rows are only added at the end:
// the rebuild then starts from the first new row (or from an earlier row
// that was resized meanwhile), through the virtualiser's own partial
// rebuild, the one a row's resize uses. That rebuild would still copy the
// list's keys and, for each row added, its offsets buffer (a fresh buffer
// costs more than the copy: its pages are new); both are kept in place here.
import type { Virtualizer } from "@tanstack/react-virtual";

/** What the virtualiser builds its offsets from: the row count and the options that place every row. */
type MeasurementOptions = { count: number; lanes: number; enabled: boolean } & Record<string, unknown>;

/**
 * The virtualiser's internals this relies on (virtual-core 3.21). Where a
 * version lacks them, the virtualiser is left as it is.
 */
interface Internals {
  getMeasurementOptions: () => MeasurementOptions;
  /** The options the present offsets were built with. */
  builtMeasurementOptions: MeasurementOptions | null;
  itemSizeCacheVersion: number;
  builtItemSizeCacheVersion: number;
  /** The row resizes since the build; each counted once in `itemSizeCacheVersion`. */
  pendingResizes: unknown[];
  /** The first row whose offset the next build computes again (null: the first row of the list). */
  pendingMin: number | null;
  /** The offsets of a one-lane list: start and size of each row, one after the other, and the rows' keys. */
  _singleLaneMeasurements: { flat: Float64Array; items: unknown[] } | null;
}

function hasInternals(v: unknown): v is Internals {
  const i = v as Partial<Internals>;
  return (
    typeof i.getMeasurementOptions === "function" &&
    "builtMeasurementOptions" in i &&
    "pendingMin" in i &&
    "_singleLaneMeasurements" in i &&
    typeof i.itemSizeCacheVersion === "number" &&
    typeof i.builtItemSizeCacheVersion === "number" &&
    Array.isArray(i.pendingResizes)
  );
}

/** Whether `next` differs from `built` only by rows added at the end, in one lane. */
function onlyAppended(built: MeasurementOptions, next: MeasurementOptions): boolean {
  if (next.count <= built.count || next.lanes !== 1 || !next.enabled) return false;
  const keys = Object.keys(next);
  if (keys.length !== Object.keys(built).length) return false;
  return keys.every((k) => k === "count" || next[k] === built[k]);
}

const kept = new WeakSet<object>();

/** A buffer for the offsets of `count` rows and of a quarter more to come. */
const offsetsFor = (count: number) => new Float64Array(Math.ceil(Math.max(count, 32) * 1.25) * 2);

/**
 * The partial rebuild copies the keys (`items.slice()`) before writing the
 * new rows' keys from the first row it builds: this hands it the same
 * array instead. The rows before that one keep their keys either way, and
 * the offsets, which the keys' view reads, are written in place already.
 * A slice with arguments is a real one.
 */
function keepKeysInPlace(items: unknown[]): void {
  if (Object.prototype.hasOwnProperty.call(items, "slice")) return;
  Object.defineProperty(items, "slice", {
    configurable: true,
    value: function slice(this: unknown[], ...args: [number?, number?]) {
      return args.length === 0 ? this : Array.prototype.slice.apply(this, args);
    },
  });
}

/**
 * Makes the virtualiser keep the offsets of the rows before the end when
 * rows are appended. The key function must change whenever a row before
 * the end changes (its key at an index); the sizes of rows already built
 * are those the virtualiser measured or estimated then.
 */
export function keepOffsetsOnAppend<S extends Element | Window, I extends Element>(virtualizer: Virtualizer<S, I>): void {
  if (kept.has(virtualizer)) return;
  kept.add(virtualizer);
  const v: unknown = virtualizer;
  if (!hasInternals(v)) return;
  const options = v.getMeasurementOptions;
  v.getMeasurementOptions = () => {
    // Options that change make the virtualiser drop its partial rebuild;
    // on an append it is put back, from the first row not yet built.
    const dirty = v.pendingMin;
    const next = options();
    const built = v.builtMeasurementOptions;
    const measured = v._singleLaneMeasurements;
    if (next === built || next.lanes !== 1 || !next.enabled) return next;
    if (measured === null) {
      // A build of every row, the first: its buffer has room for the rows that come next.
      if (dirty === null) v._singleLaneMeasurements = { flat: offsetsFor(next.count), items: [] };
    } else if (
      built !== null &&
      onlyAppended(built, next) &&
      // no size cleared or rows moved since the build, only rows resized
      v.itemSizeCacheVersion === v.builtItemSizeCacheVersion + v.pendingResizes.length
    ) {
      v.pendingMin = Math.min(dirty ?? built.count, built.count);
      if (measured.flat.length < next.count * 2) {
        const grown = offsetsFor(next.count);
        grown.set(measured.flat);
        measured.flat = grown;
      }
      keepKeysInPlace(measured.items);
    }
    return next;
  };
}
