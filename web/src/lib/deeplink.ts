// The grammar of tolvane:// links, which the shell forwards to the page as
// "tvn-deep-link" events. A link that does not match yields null.

export type DeepLink =
  | { kind: "chat"; threadId: string }
  | { kind: "import-team"; url: string }
  | { kind: "settings"; tab: string | null }
  | { kind: "routines" };

const THREAD_ID = /^[A-Za-z0-9_-]{1,128}$/;
const SETTINGS_TAB = /^[a-z]{1,20}$/;
const TEAM_URL = /^https:\/\/[^\s]+$/i;
const MAX_TEAM_URL = 2048;

export function parseDeepLink(raw: string): DeepLink | null {
  if (typeof raw !== "string") return null;
  let url: URL;
  try {
    url = new URL(raw);
  } catch {
    return null;
  }
  if (url.protocol !== "tolvane:") return null;

  let parts: string[];
  try {
    parts = [url.hostname, ...url.pathname.split("/")]
      .filter((p) => p !== "")
      .map((p) => decodeURIComponent(p));
  } catch {
    return null; // a malformed percent-escape
  }

  switch (parts[0]) {
    case "chat": {
      const id = parts[1];
      return id !== undefined && THREAD_ID.test(id) ? { kind: "chat", threadId: id } : null;
    }
    case "routines":
      return { kind: "routines" };
    case "settings": {
      const tab = parts[1];
      return { kind: "settings", tab: tab !== undefined && SETTINGS_TAB.test(tab) ? tab : null };
    }
    case "import-team": {
      const value = url.searchParams.get("url") ?? "";
      return value.length <= MAX_TEAM_URL && TEAM_URL.test(value) ? { kind: "import-team", url: value } : null;
    }
    default:
      return null;
  }
}
