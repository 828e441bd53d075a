// What the plugin views share: the polling period and limit of a browser
// sign-in, each status's label and tones, and how a failure becomes one line.
import type { PluginStatus, PluginSummary, PluginsState } from "@tolvane/wire";

export const PLUGIN_POLL_MS = 2_000;
export const PLUGIN_POLL_MAX_MS = 600_000;

export interface PluginStatusLook {
  label: string;
  /** Classes of the pill: its text and background. */
  pill: string;
  /** Classes of the small status dot. */
  dot: string;
}

const NOT_CONNECTED: PluginStatusLook = { label: "Not connected", pill: "text-muted bg-hover", dot: "bg-muted" };

export const PLUGIN_STATUS: Readonly<Record<PluginStatus, PluginStatusLook>> = {
  available: NOT_CONNECTED,
  disconnected: NOT_CONNECTED,
  authorizing: { label: "Signing in…", pill: "text-warn bg-warn/15", dot: "bg-warn" },
  needs_token: { label: "Needs API key", pill: "text-warn bg-warn/15", dot: "bg-warn" },
  connected: { label: "Connected", pill: "text-ok bg-ok/15", dot: "bg-ok" },
  error: { label: "Error", pill: "text-danger bg-danger/15", dot: "bg-danger" },
  unsupported: { label: "Unsupported", pill: "text-muted bg-hover", dot: "bg-muted/50" },
};

/** A look for any status text; one the client does not know reads as not connected. */
export function statusLook(status: string): PluginStatusLook {
  return Object.hasOwn(PLUGIN_STATUS, status) ? PLUGIN_STATUS[status as PluginStatus] : NOT_CONNECTED;
}

export function isPluginSummary(v: unknown): v is PluginSummary {
  const p = v as PluginSummary | null;
  return typeof p === "object" && p !== null && typeof p.ref === "string" && typeof p.status === "string";
}

export function isPluginsState(v: unknown): v is PluginsState {
  const s = v as PluginsState | null;
  return typeof s === "object" && s !== null && Array.isArray(s.marketplaces) && Array.isArray(s.plugins);
}

/** The well-formed plugins of a plugin list answer; an answer that is not one reads as empty. */
export function pluginsOf(v: unknown): PluginSummary[] {
  return isPluginsState(v) ? v.plugins.filter(isPluginSummary) : [];
}
