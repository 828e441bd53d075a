// What every route and service of the server shares: the configuration, the
// running parts, the version, and the session rule. Nothing here imports a
// route, so any module may depend on it.

import { DEVICE_COOKIE, SESSION_COOKIE, type Auth } from "./auth.js";
import type { DB, Docs } from "./db.js";
import type { Engine } from "./engine.js";
import type { EventHub } from "./events.js";
import type { HttpTimeouts } from "./http.js";
import type { Ctx, RequestBase, Router } from "./router.js";
import type { Store } from "./store.js";

export const VERSION = "2026.1002.1";

export interface ServerConfig {
  /** API port; 0 picks a free one. */
  port: number;
  /** Webhook receiver port; 0 picks a free one, undefined leaves the receiver off. */
  webhookPort?: number;
  webDir?: string;
  /** SQLite file, or ":memory:". */
  dbPath: string;
  /** The database's folder is the server's own data folder, kept at 0700 (not so for a file placed elsewhere). */
  privateDataFolder?: boolean;
  testControl: boolean;
  /** Pause between the echo engine's streamed pieces. */
  echoDelayMs: number;
  /** The HTTP limits, where they differ from HTTP_TIMEOUTS. */
  timeouts?: Partial<HttpTimeouts>;
  /** Unsent output a live-event subscriber may have before its stream is closed. */
  maxUnsentBytes?: number;
  /** The live streams' heartbeat interval, where it differs from HEARTBEAT_MS. */
  heartbeatMs?: number;
  /**
   * The user id of the local reverse proxy the server runs behind (the
   * private-network proxy's daemon). Only a loopback connection opened by a
   * process of this user is believed when it names the device it forwards
   * for; without it, no forwarded address is believed.
   */
  proxyUid?: number;
  log?: (line: string) => void;
  warn?: (line: string) => void;
}

/** The test controls as the request path sees them (present only when they are on). */
export interface TestHooks {
  logRequest(method: string, path: string, body: unknown): void;
  /** Applies a queued delay or failure of an operation. */
  beforeOperation(op: string): Promise<void>;
  /** Answers a request under /__test; `path` is the part after "/__test". */
  handle(request: RequestBase, path: string): Promise<void>;
  /** The team file a test placed at an address, if any. */
  teamAt(url: string): string | undefined;
}

export interface App {
  readonly config: ServerConfig;
  readonly db: DB;
  readonly docs: Docs;
  readonly store: Store;
  readonly events: EventHub;
  readonly auth: Auth;
  readonly engine: Engine;
  readonly router: Router;
  readonly test: TestHooks | null;
  readonly serverId: string;
  port: number;
  webhookPort: number | null;
  log: (line: string) => void;
  warn: (line: string) => void;
  /** Timers and the like to stop when the server closes. */
  closers: (() => void)[];
}

/** The session rule: a local session cookie, or for another device its pairing while the account is signed in. */
export function signedIn(app: App, ctx: Ctx): boolean {
  if (ctx.remote) {
    return Boolean(app.auth.account() && app.auth.deviceByToken(ctx.cookies[DEVICE_COOKIE]));
  }
  return app.auth.sessionValid(ctx.cookies[SESSION_COOKIE]);
}
