// Strict reading of request bodies: a route's body is parsed against its
// schema, and documents inside a body (team files) by readers that check one
// field each. Every problem gives one issue text that names its field; a
// refusal is 400 "invalid" with all of them.

import type { BodyIssue, BodySchema } from "@tolvane/wire";
import { HttpError } from "./http.js";

export type Obj = Record<string, unknown>;

/** The most issue texts one answer lists; the rest are counted in a last line. */
export const MAX_ISSUES = 50;

/** A 400 "invalid" with the issue texts: the first MAX_ISSUES, then "and N more". */
export function refusal(issues: readonly string[]): HttpError {
  const shown = issues.length > MAX_ISSUES ? [...issues.slice(0, MAX_ISSUES), `and ${issues.length - MAX_ISSUES} more`] : [...issues];
  return new HttpError(400, "invalid", shown);
}

const TYPE_TEXTS: Partial<Record<string, string>> = {
  string: "must be a text",
  number: "must be a number",
  int: "must be a whole number",
  boolean: "must be true or false",
  array: "must be a list",
  object: "must be an object",
};

/** What a failed check says about its field, in the words of the readers below. */
function issueText(iss: BodyIssue): string {
  const kind = "origin" in iss ? iss.origin : undefined;
  switch (iss.code) {
    case "invalid_type":
      if (iss.input === undefined) return "is required";
      return TYPE_TEXTS[iss.expected] ?? `must be ${iss.expected}`;
    case "too_small":
      if ((kind === "string" || kind === "array") && Number(iss.minimum) === 1) return "must not be empty";
      if (kind === "array") return `must have at least ${iss.minimum} entries`;
      return kind === "string" ? `must be at least ${iss.minimum} characters` : `must be at least ${iss.minimum}`;
    case "too_big":
      if (kind === "array") return `must have at most ${iss.maximum} entries`;
      return kind === "string" ? `must be at most ${iss.maximum} characters` : `must be at most ${iss.maximum}`;
    case "invalid_value":
      return `must be one of ${iss.values.map(String).join(", ")}`;
    default:
      return "is not valid";
  }
}

/** A field's path as issues show it: "bots[3].name". */
function fieldName(path: readonly PropertyKey[]): string {
  return path.map((k, i) => (typeof k === "number" ? `[${k}]` : i ? `.${String(k)}` : String(k))).join("");
}

/** Parses a request body against its route's schema; a body that fails is refused with one issue per problem. */
export function parseBody(schema: BodySchema, body: unknown): unknown {
  const result = schema.safeParse(body, { error: issueText });
  if (result.success) return result.data;
  throw refusal(
    result.error.issues.map((iss) => {
      if (iss.path.length) return `${fieldName(iss.path)} ${iss.message}`;
      return iss.code === "invalid_type" ? "the body must be a JSON object" : iss.message;
    }),
  );
}

export class Reader {
  readonly issues: string[] = [];
  readonly body: Obj;
  /** Whether the value read was an object (or a missing optional body). */
  readonly isObject: boolean;

  /**
   * `at` names the object inside a larger document ("bots[3]"): its issues
   * then read "bots[3].name is required".
   */
  constructor(
    body: unknown,
    readonly optionalBody = false,
    readonly at = "",
  ) {
    this.isObject = (body === undefined && optionalBody) || isObj(body);
    this.body = this.isObject && body !== undefined ? (body as Obj) : {};
    if (!this.isObject) this.issues.push(at ? `${at} must be an object` : "the body must be a JSON object");
  }

  /** A field's name as its issues show it. */
  name(key: string): string {
    return this.at ? `${this.at}.${key}` : key;
  }

  /** Adds an issue about one field: "<field> <text>". */
  issue(key: string, text: string): undefined {
    this.issues.push(`${this.name(key)} ${text}`);
    return undefined;
  }

  has(key: string): boolean {
    return Object.prototype.hasOwnProperty.call(this.body, key) && this.body[key] !== undefined;
  }

  str(key: string, opts: { required?: boolean; max?: number; trim?: boolean; nonEmpty?: boolean } = {}): string | undefined {
    if (!this.has(key)) return opts.required ? this.issue(key, "is required") : undefined;
    const v = this.body[key];
    if (typeof v !== "string") return this.issue(key, "must be a text");
    const s = opts.trim ? v.trim() : v;
    if (opts.nonEmpty && !s.trim()) return this.issue(key, "must not be empty");
    if (opts.max !== undefined && s.length > opts.max) return this.issue(key, `must be at most ${opts.max} characters`);
    return s;
  }

  /** A text or null; an empty text becomes null when `emptyNull`. */
  strOrNull(key: string, opts: { max?: number; emptyNull?: boolean } = {}): string | null | undefined {
    if (!this.has(key)) return undefined;
    const v = this.body[key];
    if (v === null) return null;
    if (typeof v !== "string") return this.issue(key, "must be a text or null");
    const s = v.trim();
    if (opts.max !== undefined && s.length > opts.max) return this.issue(key, `must be at most ${opts.max} characters`);
    return opts.emptyNull && !s ? null : s;
  }

  bool(key: string, opts: { required?: boolean } = {}): boolean | undefined {
    if (!this.has(key)) return opts.required ? this.issue(key, "is required") : undefined;
    const v = this.body[key];
    return typeof v === "boolean" ? v : this.issue(key, "must be true or false");
  }

  num(key: string, opts: { required?: boolean; min?: number; max?: number; int?: boolean; nullable?: boolean } = {}): number | null | undefined {
    if (!this.has(key)) return opts.required ? this.issue(key, "is required") : undefined;
    const v = this.body[key];
    if (v === null && opts.nullable) return null;
    if (typeof v !== "number" || !Number.isFinite(v)) return this.issue(key, "must be a number");
    if (opts.int && !Number.isInteger(v)) return this.issue(key, "must be a whole number");
    if (opts.min !== undefined && v < opts.min) return this.issue(key, `must be at least ${opts.min}`);
    if (opts.max !== undefined && v > opts.max) return this.issue(key, `must be at most ${opts.max}`);
    return v;
  }

  oneOf<T extends string>(key: string, values: readonly T[], opts: { required?: boolean } = {}): T | undefined {
    if (!this.has(key)) return opts.required ? this.issue(key, "is required") : undefined;
    const v = this.body[key];
    return typeof v === "string" && (values as readonly string[]).includes(v)
      ? (v as T)
      : this.issue(key, `must be one of ${values.join(", ")}`);
  }

  strList(key: string, opts: { required?: boolean; nullable?: boolean; max?: number } = {}): string[] | null | undefined {
    if (!this.has(key)) return opts.required ? this.issue(key, "is required") : undefined;
    const v = this.body[key];
    if (v === null && opts.nullable) return null;
    if (!Array.isArray(v) || !v.every((x) => typeof x === "string")) return this.issue(key, opts.nullable ? "must be a list of texts or null" : "must be a list of texts");
    if (opts.max !== undefined && v.length > opts.max) return this.issue(key, `must have at most ${opts.max} entries`);
    return v as string[];
  }

  /** A nested value checked by `check`, which returns an issue text or the value. */
  custom<T>(key: string, check: (v: unknown) => T | string, opts: { required?: boolean } = {}): T | undefined {
    if (!this.has(key)) return opts.required ? this.issue(key, "is required") : undefined;
    const r = check(this.body[key]);
    if (typeof r === "string") return this.issue(key, r);
    return r;
  }

  done(): void {
    if (this.issues.length) throw refusal(this.issues);
  }
}

export const isObj = (v: unknown): v is Obj => Boolean(v) && typeof v === "object" && !Array.isArray(v);
