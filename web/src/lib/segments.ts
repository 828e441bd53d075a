// Path values that cannot travel as one path segment. URL handling drops or
// folds "", "." and ".." before a request leaves (PUT /api/skills/. arrives
// as PUT /api/skills/), and a lone surrogate makes percent-encoding throw.

const LONE_SURROGATE = /\p{Cs}/u;

/** True when `value` reaches the server as exactly one segment once percent-encoded. */
export function isSafeSegment(value: string | number): boolean {
  const text = String(value);
  return text !== "" && text !== "." && text !== ".." && !LONE_SURROGATE.test(text);
}

/** A percent-encoded path segment decoded; the raw segment when an escape in it is malformed. */
export function decodeSegment(raw: string): string {
  try {
    return decodeURIComponent(raw);
  } catch {
    return raw;
  }
}

/**
 * The path with each segment whose escapes are malformed ("abc%", "%E0%A4%A")
 * written so that it decodes to itself: its "%" become "%25". Decoding the
 * result's segments never throws, and gives what `decodeSegment` gives.
 */
export function escapeMalformedSegments(path: string): string {
  return path
    .split("/")
    .map((seg) => (wellFormed(seg) ? seg : seg.replace(/%/g, "%25")))
    .join("/");
}

function wellFormed(seg: string): boolean {
  try {
    decodeURIComponent(seg);
    return true;
  } catch {
    return false;
  }
}
