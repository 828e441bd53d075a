// Who may talk to the server: the Host check against DNS rebinding, the
// allowed origins for cross-origin requests, and whether a request comes from
// another device.

import { readFileSync } from "node:fs";
import type { IncomingMessage } from "node:http";
import type { Socket } from "node:net";
import { endianness } from "node:os";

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
 * The device a request was forwarded for, for limits per device: the address
 * the server's own local proxy added last to X-Forwarded-For (entries before
 * it were sent by the device and are never trusted). Believed only from a
 * loopback connection that a process of the proxy's user opened, as the
 * kernel records it; any other client could write the header itself, so for
 * it (and whenever no proxy user is configured) the answer is null: a client
 * this server cannot tell apart from the others on this computer.
 */
export function forwardedClient(req: IncomingMessage, proxyUid: number | undefined): string | null {
  if (proxyUid === undefined) return null;
  const xff = req.headers["x-forwarded-for"];
  const joined = Array.isArray(xff) ? xff.join(",") : xff;
  const last = joined?.split(",").map((p) => p.trim()).filter((p) => p !== "").pop();
  if (!last || connectionUid(req.socket) !== proxyUid) return null;
  return last;
}

const uidOfConnection = new WeakMap<Socket, number | null>();

/**
 * The user id owning the client end of a loopback IPv4 connection to this
 * server, from the kernel's table of TCP sockets (Linux); null where it cannot
 * be found. Looked up once per connection.
 */
export function connectionUid(socket: Socket): number | null {
  const known = uidOfConnection.get(socket);
  if (known !== undefined) return known;
  let uid: number | null = null;
  const peer = ipv4(socket.remoteAddress);
  const own = ipv4(socket.localAddress);
  if (peer && own && isLoopbackAddress(peer) && socket.remotePort && socket.localPort) {
    // The client's socket: its local end is our peer, its remote end is us.
    // An IPv6 socket of the client reaches us by the IPv4-mapped address.
    const ends = [
      { file: "/proc/net/tcp", local: procAddress(peer), remote: procAddress(own) },
      { file: "/proc/net/tcp6", local: procMapped(peer), remote: procMapped(own) },
    ];
    for (const end of ends) {
      uid = uidIn(end.file, `${end.local}:${procPort(socket.remotePort)}`, `${end.remote}:${procPort(socket.localPort)}`);
      if (uid !== null) break;
    }
  }
  uidOfConnection.set(socket, uid);
  return uid;
}

/** The owner of the socket with these ends in one of the kernel's tables, or null. */
function uidIn(file: string, local: string, remote: string): number | null {
  let table = "";
  try {
    table = readFileSync(file, "utf8");
  } catch {
    return null;
  }
  for (const line of table.split("\n").slice(1)) {
    const f = line.trim().split(/\s+/);
    if (f[1] === local && f[2] === remote && /^\d+$/.test(f[7] ?? "")) return Number(f[7]);
  }
  return null;
}

const ipv4 = (addr: string | undefined) => {
  const a = addr?.startsWith("::ffff:") ? addr.slice(7) : addr;
  return a && /^\d{1,3}(?:\.\d{1,3}){3}$/.test(a) ? a : null;
};

/** An IPv4 address as the kernel's table prints it: the 32-bit word in the machine's byte order, in hex. */
function procAddress(addr: string): string {
  const bytes = Buffer.from(addr.split(".").map(Number));
  const word = endianness() === "LE" ? bytes.readUInt32LE(0) : bytes.readUInt32BE(0);
  return word.toString(16).toUpperCase().padStart(8, "0");
}

/** An IPv4 address as an IPv4-mapped IPv6 address in the kernel's tcp6 table: four such words. */
function procMapped(addr: string): string {
  const bytes = Buffer.alloc(16);
  bytes.writeUInt16BE(0xffff, 10);
  Buffer.from(addr.split(".").map(Number)).copy(bytes, 12);
  const word = (i: number) => (endianness() === "LE" ? bytes.readUInt32LE(i) : bytes.readUInt32BE(i)).toString(16).toUpperCase().padStart(8, "0");
  return [0, 4, 8, 12].map(word).join("");
}

const procPort = (port: number) => port.toString(16).toUpperCase().padStart(4, "0");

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
