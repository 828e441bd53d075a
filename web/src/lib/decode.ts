// Small decoders for values that come from the server. A decoder returns the
// typed value or BAD. A record keeps the keys it does not read as they came;
// of the keys it reads, a required one that is wrong drops the whole record,
// any other is replaced by its default (or left out when it is optional).
// Lists drop the items that do not decode. Every drop and replacement is
// counted, so a misbehaving server shows in the console instead of in a view.
import { isObj, type Obj } from "./guards";
import { moduleState } from "./moduleState";

export const BAD: unique symbol = Symbol("bad");
export type Bad = typeof BAD;
export type Decoder<T> = (v: unknown) => T | Bad;

const state = moduleState(() => ({
  /** Counts of what decoding dropped or replaced over the page's life. */
  tally: { dropped: 0, defaulted: 0 },
  /** How many of those the console was told about. */
  warned: 0,
}));

/** Counts of what decoding dropped or replaced over the page's life. */
export const decodeTally = (): Readonly<{ dropped: number; defaulted: number }> => ({ ...state.tally });

const WARN_LIMIT = 20;

function tally(what: "dropped" | "defaulted", detail: string): void {
  state.tally[what]++;
  if (state.warned < WARN_LIMIT) {
    state.warned++;
    console.warn(`Server data ${what}: ${detail} (${state.tally.dropped} dropped, ${state.tally.defaulted} replaced so far)`);
  }
}

export const str: Decoder<string> = (v) => (typeof v === "string" ? v : BAD);
/** A text that is not empty (ids). */
export const id: Decoder<string> = (v) => (typeof v === "string" && v !== "" ? v : BAD);
export const num: Decoder<number> = (v) => (typeof v === "number" && Number.isFinite(v) ? v : BAD);
export const bool: Decoder<boolean> = (v) => (typeof v === "boolean" ? v : BAD);
export function oneOf<const T extends string>(values: readonly T[]): Decoder<T> {
  return (v) => ((values as readonly unknown[]).includes(v) ? (v as T) : BAD);
}

export function literal<const T extends string | boolean>(value: T): Decoder<T> {
  return (v) => (v === value ? value : BAD);
}

export function nullable<T>(d: Decoder<T>): Decoder<T | null> {
  return (v) => (v === null ? null : d(v));
}

/** A list; items that do not decode are dropped and counted. */
export function list<T>(d: Decoder<T>, what = "item"): Decoder<T[]> {
  return (v) => {
    if (!Array.isArray(v)) return BAD;
    const out: T[] = [];
    for (const item of v) {
      const got = d(item);
      if (got === BAD) tally("dropped", `a malformed ${what}`);
      else out.push(got);
    }
    return out;
  };
}

interface Field<T> {
  decode: Decoder<T>;
  /** Makes the value that replaces a missing or wrong one. */
  fallback?: () => T;
  /** A missing, null or wrong value leaves the key out. */
  optional?: true;
}

/** A field the record cannot do without: a wrong value drops the record. */
export const req = <T>(decode: Decoder<T>): Field<T> => ({ decode });
/** A field replaced by `value` when it is missing or wrong. */
export const def = <T>(decode: Decoder<T>, value: T): Field<T> => ({ decode, fallback: () => value });
/** A list field that is empty when it is missing or not a list. */
export const defList = <T>(decode: Decoder<T>, what?: string): Field<T[]> => ({
  decode: list(decode, what),
  fallback: () => [],
});
/** An optional field: left out when it is missing, null or wrong. */
export const opt = <T>(decode: Decoder<T>): Field<T> => ({ decode, optional: true });

export type Shape<T> = { [K in keyof T]-?: Field<T[K]> };

/** A record of the given shape, named `what` in the console. */
export function record<T>(what: string, shape: Shape<T>): Decoder<T> {
  const keys = Object.keys(shape) as (keyof T & string)[];
  return (v) => {
    if (!isObj(v)) return BAD;
    const out: Obj = { ...v };
    for (const key of keys) {
      const field = shape[key] as Field<unknown>;
      const raw = v[key];
      if (field.optional && (raw === undefined || raw === null)) {
        delete out[key];
        continue;
      }
      const got = raw === undefined && field.fallback ? BAD : field.decode(raw);
      if (got !== BAD) {
        out[key] = got;
      } else if (field.optional) {
        delete out[key];
        tally("defaulted", `${what}.${key}`);
      } else if (field.fallback) {
        out[key] = field.fallback();
        if (raw !== undefined) tally("defaulted", `${what}.${key}`);
      } else {
        return BAD;
      }
    }
    return out as T;
  };
}

/** A union tagged by a text field: the decoder of the tag's value decodes the record. */
export function tagged<T>(tag: string, cases: Record<string, Decoder<T>>): Decoder<T> {
  return (v) => {
    if (!isObj(v)) return BAD;
    const t = v[tag];
    return typeof t === "string" && Object.hasOwn(cases, t) ? cases[t]!(v) : BAD;
  };
}

/** A value that satisfies a check, unchanged. */
export function checked<T>(check: (v: unknown) => boolean): Decoder<T> {
  return (v) => (check(v) ? (v as T) : BAD);
}

/** Decodes a value where a dropped value is counted under `what`. */
export function decodeOr<T>(d: Decoder<T>, v: unknown, what: string): T | Bad {
  const got = d(v);
  if (got === BAD) tally("dropped", `a malformed ${what}`);
  return got;
}
