// The page's own address: removing query parameters the page has consumed
// (a sign-in code, a failure code) without touching the rest of it.

function paramName(part: string): string {
  const eq = part.indexOf("=");
  const raw = (eq < 0 ? part : part.slice(0, eq)).replace(/\+/g, " ");
  try {
    return decodeURIComponent(raw);
  } catch {
    return raw;
  }
}

/**
 * The query text (with its "?", or empty) without the parameters named
 * `names`; every other byte of it stays as it was.
 */
export function withoutParams(search: string, names: readonly string[]): string {
  const query = search.startsWith("?") ? search.slice(1) : search;
  if (query === "") return "";
  const kept = query.split("&").filter((part) => !names.includes(paramName(part)));
  return kept.length === 0 ? "" : `?${kept.join("&")}`;
}

/** Replaces the current history entry with the address without those query parameters. */
export function dropParamsFromAddress(names: readonly string[]): void {
  const { pathname, search, hash } = window.location;
  const next = withoutParams(search, names);
  if (next === search) return;
  window.history.replaceState(window.history.state, "", pathname + next + hash);
}
