// Who may talk to the server: the Host check against DNS rebinding, the
// allowed origins for cross-origin requests, and whether a request comes from
// another device.

import type { IncomingMessage } from "node:http";

/** The desktop shell's page origin. */
export const APP_ORIGIN = "app://localhost";

/** Names a private-network proxy (Tailscale serve) gives this computer. */
const TAILNET_HOST = /^[a-z0-9](?:[a-z0-9-]*[a-z0-9])?(?:\.[a-z0-9](?:[a-z0-9-]*[a-z0-9])?)*\.ts\.net$/;

export function isLoopbackAddress(addr: string | undefined): boolean {
  if (!addr) return false;
  if (addr === "::1") return true;
  const v4 = addr.startsWith("::ffff:") ? addr.slice(7) : addr;
  return /^127\.\d{1,3}\.\d{1,3}\.\d{1,3}$/.test(v4);
}

/**
 * A request that a local reverse proxy forwarded for another device. These
 * headers can only ever make a request count as remote (fewer rights), so a
 * page that sets them gains nothing.
 */
export function isForwarded(req: IncomingMessage): boolean {
  const h = req.headers;
  return Boolean(h["x-forwarded-for"] || h["forwarded"] || h["tailscale-user-login"]);
}

/**
 * Who is on the other end of a request, for limits per client: the socket's
 * peer; behind a local proxy (a loopback peer that forwards), the address the
 * proxy itself added last to X-Forwarded-For. Entries before it were sent by
 * the client and are never trusted, and a peer that is not loopback cannot
 * name anyone else.
 */
export function peerKey(req: IncomingMessage): string {
  const peer = req.socket.remoteAddress ?? "?";
  if (!isLoopbackAddress(peer)) return peer;
  const xff = req.headers["x-forwarded-for"];
  const joined = Array.isArray(xff) ? xff.join(",") : xff;
  const last = joined?.split(",").map((p) => p.trim()).filter((p) => p !== "").pop();
  return last ? `via ${peer}: ${last}` : peer;
}

/**
 * A forwarded request that reached the proxy over HTTPS, as the proxy says
 * (X-Forwarded-Proto, or the proto of the Forwarded header's first hop). A
 * proxy that names no protocol is taken at its word for plain HTTP.
 */
export function isForwardedHttps(req: IncomingMessage): boolean {
  if (!isForwarded(req)) return false;
  const h = req.headers;
  const xfp = h["x-forwarded-proto"];
  const first = (v: string | string[] | undefined) => (Array.isArray(v) ? v[0] : v)?.split(",")[0]?.trim().toLowerCase();
  if (xfp !== undefined) return first(xfp) === "https";
  const hop = first(h["forwarded"]);
  return hop !== undefined && hop.split(";").some((pair) => pair.trim().replace(/"/g, "") === "proto=https");
}

/** The hosts this server answers to: its loopback names with its port, and a tailnet name behind a proxy. */
export function hostAllowed(host: string | undefined, port: number, forwarded: boolean): boolean {
  if (!host) return false;
  const h = host.toLowerCase();
  if (h === `127.0.0.1:${port}` || h === `localhost:${port}`) return true;
  if (forwarded) {
    const name = h.replace(/:\d+$/, "");
    return TAILNET_HOST.test(name);
  }
  return false;
}

/** The server's own origins for this request. */
export function ownOrigins(port: number, host: string | undefined, forwarded: boolean): string[] {
  const own = [`http://127.0.0.1:${port}`, `http://localhost:${port}`];
  if (forwarded && host) {
    const h = host.toLowerCase();
    own.push(`https://${h}`, `http://${h}`);
  }
  return own;
}

export function originAllowed(origin: string, own: string[]): boolean {
  return origin === APP_ORIGIN || own.includes(origin);
}
