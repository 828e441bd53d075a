// Request plumbing: the servers' connection limits, errors as values with a
// status and code, bounded JSON bodies, cookies and answers.

import http, { type IncomingMessage, type ServerResponse } from "node:http";
import type { Socket } from "node:net";
import { StringDecoder } from "node:string_decoder";
import { parseJsonInTurns, stringifyInTurns } from "./json.js";

/** How long a connection may take over each part of a request, in milliseconds. */
export interface HttpTimeouts {
  /** From the connection or the previous request to the end of the request's headers. */
  headersMs: number;
  /** From the start of a request to the end of its body. */
  requestMs: number;
  /** Silence on a connection while a request is read or answered (the event stream excepted). */
  idleMs: number;
  /** An open connection between two requests. */
  keepAliveMs: number;
  /** How often the header and request limits are checked. */
  checkMs: number;
}

/** Limits for a loopback API: every request and answer is small, local and quick. */
export const HTTP_TIMEOUTS: HttpTimeouts = {
  headersMs: 10_000,
  requestMs: 30_000,
  idleMs: 30_000,
  keepAliveMs: 5_000,
  checkMs: 1_000,
};

/**
 * Requests one connection may have in flight (read, not yet answered in
 * full). A browser sends its next request on a connection only after the
 * answer of the last; a client that pipelines more would make the server
 * build and hold every answer.
 */
export const MAX_IN_FLIGHT = 4;
/** Answer bytes a connection may leave unread when it sends its next request. */
export const MAX_UNSENT_ANSWER_BYTES = 1024 * 1024;

/**
 * Drops a connection at once: the kernel discards what it still holds for it
 * (no orderly close that would keep unsent bytes until the peer reads them).
 */
export function dropConnection(socket: Socket): void {
  if (socket.destroyed) return;
  if (typeof socket.resetAndDestroy === "function") socket.resetAndDestroy();
  else socket.destroy();
}

/**
 * Holds every connection to a few requests in flight and a bounded amount
 * of unread answer; past that the connection is dropped.
 */
function boundedPipeline(handler: http.RequestListener): http.RequestListener {
  const inFlight = new WeakMap<Socket, number>();
  return (req, res) => {
    const socket = req.socket;
    const n = (inFlight.get(socket) ?? 0) + 1;
    if (n > MAX_IN_FLIGHT || socket.writableLength > MAX_UNSENT_ANSWER_BYTES) {
      dropConnection(socket);
      return;
    }
    inFlight.set(socket, n);
    let done = false;
    const finished = () => {
      if (done) return;
      done = true;
      inFlight.set(socket, (inFlight.get(socket) ?? 1) - 1);
    };
    res.once("finish", finished);
    res.once("close", finished);
    handler(req, res);
  };
}

/**
 * An HTTP server held to these limits: a client that sends its headers or
 * body too slowly, or goes silent mid-request, loses its connection, and so
 * does one that pipelines requests past the bounds above.
 */
export function limitedServer(limits: HttpTimeouts, handler: http.RequestListener): http.Server {
  const server = http.createServer(
    {
      headersTimeout: limits.headersMs,
      requestTimeout: limits.requestMs,
      keepAliveTimeout: limits.keepAliveMs,
      connectionsCheckingInterval: limits.checkMs,
    },
    boundedPipeline(handler),
  );
  server.setTimeout(limits.idleMs);
  return server;
}

/** Largest JSON body accepted, in bytes. */
export const MAX_BODY_BYTES = 1024 * 1024;
/** A body past this size is read in turns with other requests (see json.ts). */
const BODY_IN_ONE_PIECE = 64 * 1024;

/** A failed request: status, error code and optional issue texts. */
export class HttpError extends Error {
  constructor(
    readonly status: number,
    readonly code: string,
    readonly issues: string[] = [],
  ) {
    super(`${status} ${code}`);
  }
}

export const notFound = (what = "not_found") => new HttpError(404, what);
export const invalid = (...issues: string[]) => new HttpError(400, "invalid", issues);

/** What a handler answers: a JSON record, nothing (204), or raw bytes. */
export type Answer =
  | undefined
  | void
  | { status?: number; json: unknown; headers?: Record<string, string | string[]> }
  | { status?: number; raw: Buffer | string; type: string; headers?: Record<string, string | string[]> }
  | { status: number; redirect: string; headers?: Record<string, string | string[]> };

/**
 * What the handler of an operation answers: its JSON answer of the route
 * table, raw bytes or a redirect; nothing where the operation answers nothing.
 */
export type AnswerOf<T> =
  | (undefined extends T ? undefined | void : never)
  | { status?: number; json: T; headers?: Record<string, string | string[]> }
  | { status?: number; raw: Buffer | string; type: string; headers?: Record<string, string | string[]> }
  | { status: number; redirect: string; headers?: Record<string, string | string[]> };

/** Marks a handler that wrote the answer itself (the event stream). */
export const HANDLED: Answer = { status: 0, json: null, headers: { "x-handled": "1" } };

export function parseCookies(header: string | undefined): Record<string, string> {
  const out: Record<string, string> = {};
  if (!header) return out;
  for (const part of header.split(";")) {
    const eq = part.indexOf("=");
    if (eq < 0) continue;
    const name = part.slice(0, eq).trim();
    const value = part.slice(eq + 1).trim();
    if (name && !(name in out)) {
      try {
        out[name] = decodeURIComponent(value);
      } catch {
        out[name] = value;
      }
    }
  }
  return out;
}

export interface CookieOptions {
  maxAgeSeconds?: number;
  /** Sent back over HTTPS only (for a request that came over HTTPS). */
  secure?: boolean;
}

/** An HttpOnly cookie for the whole origin; a max age of 0 clears it. */
export function cookie(name: string, value: string, opts: CookieOptions = {}): string {
  const parts = [`${name}=${encodeURIComponent(value)}`, "Path=/", "HttpOnly", "SameSite=Lax"];
  if (opts.secure) parts.push("Secure");
  if (opts.maxAgeSeconds !== undefined) parts.push(`Max-Age=${opts.maxAgeSeconds}`);
  return parts.join("; ");
}

/**
 * Reads the body: empty means undefined; anything else must be JSON with the
 * JSON content type and at most `limit` bytes long. A large body is parsed in
 * slices with turns between them.
 */
export async function readJsonBody(req: IncomingMessage, limit = MAX_BODY_BYTES): Promise<unknown> {
  const declared = Number(req.headers["content-length"] ?? "0");
  if (declared > limit) {
    req.resume();
    throw new HttpError(413, "body_too_large");
  }
  // Decoded as it arrives, and kept in its pieces: a large body is never copied whole.
  const decoder = new StringDecoder("utf8");
  const pieces: string[] = [];
  let size = 0;
  for await (const chunk of req as AsyncIterable<Buffer>) {
    size += chunk.length;
    if (size > limit) throw new HttpError(413, "body_too_large");
    pieces.push(decoder.write(chunk));
  }
  pieces.push(decoder.end());
  if (size === 0) return undefined;
  const type = String(req.headers["content-type"] ?? "").split(";")[0]!.trim().toLowerCase();
  if (type !== "application/json") throw new HttpError(415, "json_required");
  try {
    return size > BODY_IN_ONE_PIECE ? await parseJsonInTurns(pieces) : JSON.parse(pieces.join(""));
  } catch (err) {
    if (err instanceof SyntaxError) throw new HttpError(400, "invalid_json");
    throw err;
  }
}

/** Until the answer can take more bytes, or its connection is gone. */
function writable(res: ServerResponse): Promise<void> {
  return new Promise((resolve) => {
    const done = () => {
      res.off("drain", done);
      res.off("close", done);
      resolve();
    };
    res.on("drain", done);
    res.on("close", done);
  });
}

/**
 * Writes a JSON answer made in turns with other requests (see json.ts),
 * and sent piece by piece as the connection takes it.
 */
async function sendJsonInTurns(res: ServerResponse, status: number, value: unknown): Promise<void> {
  const pieces = await stringifyInTurns(value);
  if (pieces.length === 1) {
    sendJson(res, status, value, pieces[0]);
    return;
  }
  let length = 0;
  for (const piece of pieces) length += Buffer.byteLength(piece);
  res.statusCode = status;
  res.setHeader("Content-Type", "application/json; charset=utf-8");
  res.setHeader("Cache-Control", "no-store");
  res.setHeader("Content-Length", length);
  for (const piece of pieces) {
    if (res.destroyed) return;
    if (!res.write(piece)) await writable(res);
  }
  res.end();
}

export function sendJson(res: ServerResponse, status: number, value: unknown, text = JSON.stringify(value)): void {
  res.statusCode = status;
  res.setHeader("Content-Type", "application/json; charset=utf-8");
  res.setHeader("Cache-Control", "no-store");
  res.setHeader("Content-Length", Buffer.byteLength(text));
  res.end(text);
}

export function sendError(res: ServerResponse, err: HttpError): void {
  const body: Record<string, unknown> = { error: err.code };
  if (err.issues.length) body.issues = err.issues;
  sendJson(res, err.status, body);
}

/** Writes a handler's answer; a JSON answer is made and sent in turns with other requests. */
export async function writeAnswer(res: ServerResponse, answer: Answer): Promise<void> {
  if (!answer) {
    res.statusCode = 204;
    res.end();
    return;
  }
  for (const [k, v] of Object.entries(answer.headers ?? {})) res.setHeader(k, v);
  if ("redirect" in answer) {
    res.statusCode = answer.status;
    res.setHeader("Location", answer.redirect);
    res.end();
  } else if ("raw" in answer) {
    res.statusCode = answer.status ?? 200;
    res.setHeader("Content-Type", answer.type);
    res.setHeader("Cache-Control", "no-store");
    res.end(answer.raw);
  } else {
    await sendJsonInTurns(res, answer.status ?? 200, answer.json);
  }
}

/** Html-escapes a text for the few pages the server renders itself. */
export function escapeHtml(text: string): string {
  return text.replace(/[&<>"']/g, (c) => `&#${c.charCodeAt(0)};`);
}
