// Path values that cannot travel as one path segment. URL handling drops or
// folds "", "." and ".." before a request leaves (PUT /api/skills/. arrives
// as PUT /api/skills/), and a lone surrogate makes percent-encoding throw.

const LONE_SURROGATE = /\p{Cs}/u;

/** True when `value` reaches the server as exactly one segment once percent-encoded. */
export function isSafeSegment(value: string | number): boolean {
  const text = String(value);
  return text !== "" && text !== "." && text !== ".." && !LONE_SURROGATE.test(text);
}
