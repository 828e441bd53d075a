// What the computer panel decides from a state: its labels, tints, which
// actions it offers, and the viewer address it opens.
import type { ComputerState } from "@tolvane/wire";
import { isObj, isText } from "../../lib/guards";

export const KIND_LABEL: Readonly<Record<ComputerState["kind"], string>> = {
  host: "This computer",
  vm: "Local VM",
  cloud: "Cloud computer",
};

export const STATUS_LABEL: Readonly<Record<ComputerState["status"], string>> = {
  unavailable: "Not available",
  stopped: "Off",
  starting: "Starting…",
  ready: "Ready",
  error: "Problem",
};

export const STATUS_TINT: Readonly<Record<ComputerState["status"], string>> = {
  ready: "bg-ok/15 text-ok",
  starting: "bg-accent/15 text-accent",
  stopped: "bg-panel-2 text-muted",
  unavailable: "bg-panel-2 text-muted",
  error: "bg-danger/15 text-danger",
};

export const NO_DESKTOP_LINK = "No desktop link yet — start the computer first.";

export type ComputerAction = "start" | "stop" | "open" | "control";

/** The actions the panel offers for a state, in their order on screen. */
export function computerActions(state: ComputerState | null): ComputerAction[] {
  if (!state) return [];
  const { kind, status } = state;
  const shown: ComputerAction[] = [];
  if (status === "stopped" || status === "error") shown.push("start");
  if (status === "ready" && kind !== "host") shown.push("stop");
  if (kind !== "host" && (status === "ready" || status === "starting")) shown.push("open");
  if (status !== "unavailable") shown.push("control");
  return shown;
}

/** The viewer's address with a loopback "http" origin made "https", port and path unchanged. */
export function viewerUrl(url: string): string {
  return url.replace(/^http:\/\/127\.0\.0\.1(?=[:/?#]|$)/, "https://127.0.0.1");
}

const KINDS = ["vm", "cloud", "host"];
const STATUSES = ["unavailable", "stopped", "starting", "ready", "error"];

/** A computer state from a server answer, or null when it is none or not one. */
export function computerStateOf(v: unknown): ComputerState | null {
  if (!isObj(v) || !KINDS.includes(v.kind as string) || !STATUSES.includes(v.status as string)) return null;
  if (typeof v.heldByUser !== "boolean" || (v.detail !== undefined && !isText(v.detail))) return null;
  return v as unknown as ComputerState;
}

const MIME = /^image\/[a-z0-9.+-]+$/i;
const BASE64 = /^[A-Za-z0-9+/]*={0,2}$/;

/** Whether a screen picture can be shown as a data address. */
export function isScreenPicture(v: unknown): v is { data: string; mime: string } {
  return isObj(v) && isText(v.mime) && MIME.test(v.mime) && isText(v.data) && BASE64.test(v.data);
}
