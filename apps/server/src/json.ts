// JSON read and written in turns with other requests. A request body of
// several megabytes, or an answer that large, costs a `JSON.parse` or
// `JSON.stringify` of tens of milliseconds in one piece; these do the same
// work in slices of a few milliseconds with a turn of the event loop between
// them, and give what `JSON.parse` and `JSON.stringify` give.

/** Lets other requests run. */
export const nextTurn = () => new Promise<void>((resolve) => setImmediate(resolve));

/** The work of one slice, in milliseconds. */
const SLICE_MS = 6;
/** Steps between looks at the clock. */
const STEPS = 256;
/** The longest piece of a text read or written at once. */
const TEXT_SLICE = 1 << 16;

const LITERALS = [["true", true], ["false", false], ["null", null]] as const;

const isSpace = (c: number) => c === 0x20 || c === 0x0a || c === 0x0d || c === 0x09;

type Frame = { arr: unknown[]; obj?: undefined; key?: undefined } | { obj: Record<string, unknown>; key: string; arr?: undefined };

const enum Want {
  Value,
  ValueOrClose,
  KeyOrClose,
  Key,
  Colon,
  After,
  End,
}

/** Sets a property as `JSON.parse` does: "__proto__" becomes an own property, not the object's prototype. */
function setKey(obj: Record<string, unknown>, key: string, value: unknown): void {
  if (key === "__proto__") Object.defineProperty(obj, key, { value, writable: true, enumerable: true, configurable: true });
  else obj[key] = value;
}

/** Whether the parser needs the next piece of the text to go on. */
const MORE = Symbol("more");

/**
 * Reads a JSON text piece by piece: `run` reads what it has until a
 * deadline, and answers MORE where the piece ends inside a token (it is
 * read again with the next piece).
 */
class Parser {
  private src = "";
  private at = 0;
  private last = false;
  private want = Want.Value;
  private readonly stack: Frame[] = [];
  /** A text being read: its pieces so far, where its unread part starts, whether it has escapes, whether it is a key. */
  private text: { parts: string[]; from: number; escaped: boolean; isKey: boolean } | null = null;
  result: unknown;

  /** Takes the next piece of the text; `last` when no more follow. */
  feed(piece: string, last: boolean): void {
    this.src = this.src.slice(this.at) + piece;
    this.at = 0;
    if (this.text) this.text.from = 0;
    this.last = last;
  }

  private fail(what = "Unexpected token"): never {
    throw new SyntaxError(`${what} in JSON`);
  }

  private skipSpace(): void {
    const s = this.src;
    while (this.at < s.length && isSpace(s.charCodeAt(this.at))) this.at++;
  }

  private put(value: unknown): void {
    const top = this.stack[this.stack.length - 1];
    if (!top) this.result = value;
    else if (top.arr) top.arr.push(value);
    else setKey(top.obj, top.key, value);
  }

  private open(container: unknown[] | Record<string, unknown>): void {
    this.put(container);
    if (Array.isArray(container)) {
      this.stack.push({ arr: container });
      this.want = Want.ValueOrClose;
    } else {
      this.stack.push({ obj: container, key: "" });
      this.want = Want.KeyOrClose;
    }
  }

  private close(): void {
    this.stack.pop();
    this.at++;
    this.want = Want.After;
  }

  private flush(to: number): void {
    const t = this.text!;
    const raw = this.src.slice(t.from, to);
    if (t.escaped) {
      try {
        t.parts.push(JSON.parse(`"${raw}"`) as string);
      } catch {
        this.fail("Bad escaped character");
      }
    } else if (raw) t.parts.push(raw);
    t.from = to;
    t.escaped = false;
  }

  /** Reads on in the text being read, a slice at a time; true when it ended, false at the deadline, MORE at the piece's end. */
  private readText(deadline: number): boolean | typeof MORE {
    const s = this.src;
    const t = this.text!;
    let k = this.at;
    for (;;) {
      const stop = Math.min(s.length, k + TEXT_SLICE);
      let ended = false;
      let short = false;
      while (k < stop) {
        const c = s.charCodeAt(k);
        if (c === 0x22) {
          ended = true;
          break;
        }
        if (c === 0x5c) {
          // The escaped character, and the four digits of a \u escape, so that a slice never ends inside an escape.
          const len = s.charCodeAt(k + 1) === 0x75 ? 6 : 2;
          if (k + len > s.length) {
            short = true;
            break;
          }
          t.escaped = true;
          k += len;
        } else if (c < 0x20) this.fail("Bad control character in string literal");
        else k++;
      }
      if (!ended && (short || k >= s.length)) {
        if (this.last) this.fail("Unterminated string");
        this.flush(k);
        this.at = k;
        return MORE;
      }
      this.flush(k);
      if (ended) {
        this.at = k + 1;
        return true;
      }
      this.at = k;
      if (performance.now() > deadline) return false;
    }
  }

  private finishText(): void {
    const t = this.text!;
    this.text = null;
    const value = t.parts.length === 1 ? t.parts[0]! : t.parts.join("");
    if (t.isKey) {
      (this.stack[this.stack.length - 1] as { key: string }).key = value;
      this.want = Want.Colon;
    } else {
      this.put(value);
      this.want = Want.After;
    }
  }

  private startText(isKey: boolean): void {
    this.at++;
    this.text = { parts: [], from: this.at, escaped: false, isKey };
  }

  private readNumber(): void | typeof MORE {
    const s = this.src;
    const from = this.at;
    let k = from;
    const digits = () => {
      const d = k;
      while (k < s.length && s.charCodeAt(k) >= 0x30 && s.charCodeAt(k) <= 0x39) k++;
      return k - d;
    };
    const number = () => {
      if (s.charCodeAt(k) === 0x2d) k++;
      if (s.charCodeAt(k) === 0x30) k++;
      else if (!digits()) return false;
      if (s.charCodeAt(k) === 0x2e) {
        k++;
        if (!digits()) return false;
      }
      if ((s.charCodeAt(k) | 0x20) === 0x65) {
        k++;
        if (s.charCodeAt(k) === 0x2b || s.charCodeAt(k) === 0x2d) k++;
        if (!digits()) return false;
      }
      return true;
    };
    const whole = number();
    // A number that runs to the piece's end may go on in the next.
    if (k >= s.length && !this.last) return MORE;
    if (!whole) this.fail("Bad number");
    this.at = k;
    this.put(Number(s.slice(from, k)));
    this.want = Want.After;
  }

  private readValue(): void | typeof MORE {
    const s = this.src;
    const c = s.charCodeAt(this.at);
    if (c === 0x22) return this.startText(false);
    if (c === 0x7b) {
      this.at++;
      return this.open({});
    }
    if (c === 0x5b) {
      this.at++;
      return this.open([]);
    }
    if (c === 0x2d || (c >= 0x30 && c <= 0x39)) return this.readNumber();
    for (const [word, value] of LITERALS) {
      if (s.startsWith(word, this.at)) {
        this.at += word.length;
        this.put(value);
        this.want = Want.After;
        return;
      }
      if (!this.last && s.length - this.at < word.length && word.startsWith(s.slice(this.at))) return MORE;
    }
    this.fail();
  }

  /** Reads until `deadline`: true when the text is read whole, false at the deadline, MORE at the end of the piece. */
  run(deadline: number): boolean | typeof MORE {
    const s = this.src;
    let steps = 0;
    for (;;) {
      if (this.text) {
        const read = this.readText(deadline);
        if (read !== true) return read;
        this.finishText();
      }
      if (++steps % STEPS === 0 && performance.now() > deadline) return false;
      this.skipSpace();
      if (this.at >= s.length) {
        if (!this.last) return MORE;
        if (this.want === Want.End || (this.want === Want.After && !this.stack.length)) return true;
        this.fail("Unexpected end of JSON input");
      }
      switch (this.want) {
        case Want.Value:
          if (this.readValue() === MORE) return MORE;
          break;
        case Want.ValueOrClose:
          if (s.charCodeAt(this.at) === 0x5d) this.close();
          else if (this.readValue() === MORE) return MORE;
          break;
        case Want.KeyOrClose:
        case Want.Key: {
          const c = s.charCodeAt(this.at);
          if (c === 0x7d && this.want === Want.KeyOrClose) this.close();
          else if (c === 0x22) this.startText(true);
          else this.fail();
          break;
        }
        case Want.Colon:
          if (s.charCodeAt(this.at) !== 0x3a) this.fail();
          this.at++;
          this.want = Want.Value;
          break;
        case Want.After: {
          const top = this.stack[this.stack.length - 1];
          if (!top) {
            this.want = Want.End;
            break;
          }
          const c = s.charCodeAt(this.at);
          if (c === 0x2c) {
            this.at++;
            this.want = top.arr ? Want.Value : Want.Key;
          } else if (c === (top.arr ? 0x5d : 0x7d)) this.close();
          else this.fail();
          break;
        }
        case Want.End:
          this.fail();
      }
    }
  }
}

/**
 * `JSON.parse` of a text, or of the pieces it comes in (joined, they are
 * the text), in slices with turns between them; a text that is not JSON
 * throws a SyntaxError. The pieces are read one after another, never joined.
 */
export async function parseJsonInTurns(text: string | readonly string[]): Promise<unknown> {
  const pieces = typeof text === "string" ? [text] : text.length ? text : [""];
  const parser = new Parser();
  let deadline = performance.now() + SLICE_MS;
  for (let i = 0; i < pieces.length; i++) {
    parser.feed(pieces[i]!, i === pieces.length - 1);
    for (;;) {
      const read = parser.run(deadline);
      if (read === MORE) break;
      if (read) return parser.result;
      await nextTurn();
      deadline = performance.now() + SLICE_MS;
    }
  }
  throw new SyntaxError("Unexpected end of JSON input");
}

type Open =
  | { arr: readonly unknown[]; i: number; keys?: undefined; text?: undefined }
  | { obj: Record<string, unknown>; keys: string[]; i: number; wrote: boolean; text?: undefined }
  | { text: string; i: number; keys?: undefined };

const walkable = (v: object) => {
  const proto = Object.getPrototypeOf(v) as unknown;
  return proto === Object.prototype || proto === null;
};

/** What `JSON.stringify` writes for a value: its `toJSON`'s value where it has one. */
function ownValue(v: unknown, key: string | number): unknown {
  if (v !== null && typeof v === "object" && typeof (v as { toJSON?: unknown }).toJSON === "function") {
    return (v as { toJSON: (k: string) => unknown }).toJSON(String(key));
  }
  return v;
}

const skipped = (v: unknown) => v === undefined || typeof v === "function" || typeof v === "symbol";

/**
 * `JSON.stringify(value)`, in slices with turns between them, as pieces of
 * up to about 64 K characters whose concatenation is that text.
 */
export async function stringifyInTurns(value: unknown): Promise<string[]> {
  const pieces: string[] = [];
  let out: string[] = [];
  let outLength = 0;
  const write = (s: string) => {
    out.push(s);
    outLength += s.length;
    if (outLength >= TEXT_SLICE) {
      pieces.push(out.join(""));
      out = [];
      outLength = 0;
    }
  };
  const stack: Open[] = [];
  const open = new Set<object>();

  /** Writes a value that is not skipped: a long text, an array or a plain object goes on the stack, anything else is written at once. */
  const writeValue = (v: unknown) => {
    if (typeof v === "string" && v.length > TEXT_SLICE) {
      write('"');
      stack.push({ text: v, i: 0 });
    } else if (v !== null && typeof v === "object" && (Array.isArray(v) || walkable(v))) {
      if (open.has(v)) throw new TypeError("Converting circular structure to JSON");
      open.add(v);
      if (Array.isArray(v)) {
        write("[");
        stack.push({ arr: v, i: 0 });
      } else {
        write("{");
        stack.push({ obj: v as Record<string, unknown>, keys: Object.keys(v), i: 0, wrote: false });
      }
    } else {
      write(JSON.stringify(v));
    }
  };

  const top = ownValue(value, "");
  if (skipped(top)) throw new TypeError("an answer must be a JSON value");
  writeValue(top);
  let deadline = performance.now() + SLICE_MS;
  let steps = 0;
  while (stack.length) {
    if (++steps % STEPS === 0 && performance.now() > deadline) {
      await nextTurn();
      deadline = performance.now() + SLICE_MS;
    }
    const f = stack[stack.length - 1]!;
    if (f.text !== undefined) {
      const v = f.text;
      if (f.i >= v.length) {
        write('"');
        stack.pop();
        continue;
      }
      let b = Math.min(v.length, f.i + TEXT_SLICE);
      // A surrogate pair stays in one piece.
      if (b < v.length && (v.charCodeAt(b - 1) & 0xfc00) === 0xd800) b++;
      write(JSON.stringify(v.slice(f.i, b)).slice(1, -1));
      f.i = b;
      steps = STEPS - 1;
    } else if (f.keys === undefined) {
      if (f.i >= f.arr.length) {
        write("]");
        open.delete(f.arr);
        stack.pop();
        continue;
      }
      if (f.i) write(",");
      const v = ownValue(f.arr[f.i], f.i);
      f.i++;
      if (skipped(v)) write("null");
      else writeValue(v);
    } else {
      if (f.i >= f.keys.length) {
        write("}");
        open.delete(f.obj);
        stack.pop();
        continue;
      }
      const key = f.keys[f.i++]!;
      const v = ownValue(f.obj[key], key);
      if (skipped(v)) continue;
      write(`${f.wrote ? "," : ""}${JSON.stringify(key)}:`);
      f.wrote = true;
      writeValue(v);
    }
  }
  if (out.length) pieces.push(out.join(""));
  return pieces;
}
