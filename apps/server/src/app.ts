// The HTTP server: the Host and Origin rules, CORS, the /api route table with
// its access rules, the test controls and the client's files.

import http from "node:http";
import type { AddressInfo } from "node:net";
import { randomUUID } from "node:crypto";
import { Auth } from "./auth.js";
import { signedIn, type App, type ServerConfig } from "./context.js";
import { Docs, openDb } from "./db.js";
import { EventHub } from "./events.js";
import { HANDLED, HTTP_TIMEOUTS, HttpError, limitedServer, MAX_BODY_BYTES, readJsonBody, sendError, writeAnswer, parseCookies } from "./http.js";
import { parseBody } from "./valid.js";
import { Router, type Ctx, type RequestBase, type Route } from "./router.js";
import { hostAllowed, isForwarded, isForwardedHttps, isLoopbackAddress, originAllowed, ownOrigins } from "./security.js";
import { serveStatic } from "./static.js";
import { TestControl, TEST_REMOTE_COOKIE } from "./testctl/control.js";
import { registerTestControls } from "./testctl/routes.js";
import { Store } from "./store.js";
import { Engine } from "./engine.js";
import { registerAll } from "./api/index.js";
import { createWebhookServer } from "./webhook.js";

export interface RunningServer {
  app: App;
  port: number;
  origin: string;
  close(): Promise<void>;
}

export async function startServer(config: ServerConfig): Promise<RunningServer> {
  const db = openDb(config.dbPath, { privateFolder: config.privateDataFolder });
  const docs = new Docs(db);
  const events = new EventHub(config.maxUnsentBytes);
  if (config.heartbeatMs !== undefined) events.setHeartbeat(config.heartbeatMs);
  const auth = new Auth(db);
  const router = new Router();
  const log = config.log ?? ((l: string) => process.stdout.write(l + "\n"));
  const warn = config.warn ?? ((l: string) => process.stderr.write(l + "\n"));
  const store = new Store(db, docs, events);
  const engine = new Engine(store, docs, config.echoDelayMs);
  const test = config.testControl ? new TestControl() : null;
  const app: App = {
    config,
    db,
    docs,
    store,
    events,
    auth,
    engine,
    router,
    test,
    serverId: randomUUID(),
    port: config.port,
    webhookPort: null,
    log,
    warn,
    closers: [],
  };
  store.ensureDefaults();
  registerAll(app);
  if (test) registerTestControls(app, test);

  // The event stream turns the idle limit off for its own connection.
  const limits = { ...HTTP_TIMEOUTS, ...config.timeouts };
  const server = limitedServer(limits, (req, res) => {
    handle(app, req, res).catch((err) => {
      warn(`request failed: ${req.method} ${(req.url ?? "").split("?")[0]}: ${err instanceof Error ? err.message : String(err)}`);
      if (!res.headersSent) sendError(res, new HttpError(500, "internal"));
      else res.destroy();
    });
  });
  await listen(server, config.port);
  app.port = (server.address() as AddressInfo).port;

  let hookServer: http.Server | null = null;
  if (config.webhookPort !== undefined) {
    hookServer = createWebhookServer(app, limits);
    try {
      await listen(hookServer, config.webhookPort);
      app.webhookPort = (hookServer.address() as AddressInfo).port;
    } catch (err) {
      warn(`webhook receiver not started: ${err instanceof Error ? err.message : String(err)}`);
      hookServer = null;
    }
  }

  return {
    app,
    port: app.port,
    origin: `http://127.0.0.1:${app.port}`,
    async close() {
      app.engine.stopAll();
      for (const c of app.closers) c();
      app.events.closeAll();
      server.closeAllConnections();
      await new Promise<void>((r) => server.close(() => r()));
      if (hookServer) {
        hookServer.closeAllConnections();
        await new Promise<void>((r) => hookServer!.close(() => r()));
      }
      db.close();
    },
  };
}

function listen(server: http.Server, port: number): Promise<void> {
  return new Promise((resolve, reject) => {
    server.once("error", reject);
    server.listen(port, "127.0.0.1", () => {
      server.off("error", reject);
      resolve();
    });
  });
}

/** The body a route open to anyone takes (sign-in, pairing: a code, a name, an address). */
const PUBLIC_BODY_BYTES = 16 * 1024;

/** Paths the server answers itself, never with a client file: the API and the test controls. */
const isServerPath = (p: string) => p === "/api" || p.startsWith("/api/") || p.startsWith("/__test");

const isTestPath = (p: string) => p === "/__test" || p.startsWith("/__test/");

/** A request, stage by stage: each stage either answers it or hands it on. */
async function handle(app: App, req: http.IncomingMessage, res: http.ServerResponse): Promise<void> {
  const method = (req.method ?? "GET").toUpperCase();
  const url = requestPath(req.url);
  if (!url) return sendError(res, new HttpError(400, "bad_path"));
  const selfOrigin = checkHost(app, req, res);
  if (selfOrigin === undefined) return;
  if (!applyCors(app, req, res, method, isServerPath(url.pathname))) return;
  if (method === "OPTIONS") return answerPreflight(req, res);
  const request = describeRequest(app, req, res, method, url, selfOrigin);
  if (isTestPath(url.pathname)) return serveTestControls(app, request, url);
  if (!isServerPath(url.pathname)) return serveStatic(app.config.webDir, url.pathname, method, res);
  await dispatchApi(app, request, url);
}

/**
 * The request's target read as a path (and its query): "//x" is a path, not
 * an address of another host. Null for a target that is not a path.
 */
function requestPath(target: string | undefined): URL | null {
  if (!target?.startsWith("/")) return null;
  try {
    return new URL(`http://placeholder${target}`);
  } catch {
    return null;
  }
}

/**
 * The Host header must name this server (against DNS rebinding). Answers the
 * origin the request addressed, or undefined once it has refused it.
 */
function checkHost(app: App, req: http.IncomingMessage, res: http.ServerResponse): string | undefined {
  const forwarded = isForwarded(req);
  const host = req.headers.host;
  if (!hostAllowed(host, app.port, forwarded)) {
    sendError(res, new HttpError(403, "forbidden_host"));
    return undefined;
  }
  return forwarded ? `https://${host!.toLowerCase()}` : `http://${host!.toLowerCase()}`;
}

/** Allows the server's own origins to read its answers; false once it has refused a foreign page's request. */
function applyCors(app: App, req: http.IncomingMessage, res: http.ServerResponse, method: string, serverPath: boolean): boolean {
  const own = ownOrigins(app.port, req.headers.host, isForwarded(req));
  const origin = req.headers.origin;
  const originOk = origin === undefined || originAllowed(origin, own);
  res.setHeader("Vary", "Origin");
  if (origin !== undefined && originOk) {
    res.setHeader("Access-Control-Allow-Origin", origin);
    res.setHeader("Access-Control-Allow-Credentials", "true");
  }
  // A foreign page may not act through this server: refuse every request it
  // sends except plain reads of the client's files.
  if (!originOk && (method !== "GET" || serverPath)) {
    sendError(res, new HttpError(403, "forbidden_origin"));
    return false;
  }
  return true;
}

function answerPreflight(req: http.IncomingMessage, res: http.ServerResponse): void {
  res.setHeader("Access-Control-Allow-Methods", "GET, POST, PUT, PATCH, DELETE");
  res.setHeader("Access-Control-Allow-Headers", "content-type, last-event-id");
  res.setHeader("Access-Control-Max-Age", "600");
  if (req.headers["access-control-request-private-network"] === "true") {
    res.setHeader("Access-Control-Allow-Private-Network", "true");
  }
  res.statusCode = 204;
  res.end();
}

/** Local unless the peer is not loopback, a proxy forwarded it, or a test marked this client remote. */
function isRemote(app: App, req: http.IncomingMessage, cookies: Record<string, string>): boolean {
  if (!isLoopbackAddress(req.socket.remoteAddress)) return true;
  if (isForwarded(req)) return true;
  return Boolean(app.test && cookies[TEST_REMOTE_COOKIE] === "1");
}

/** What the test controls and the API's handlers know of a request before its route is chosen. */
function describeRequest(
  app: App,
  req: http.IncomingMessage,
  res: http.ServerResponse,
  method: string,
  url: URL,
  selfOrigin: string,
): RequestBase {
  const cookies = parseCookies(req.headers.cookie);
  const remote = isRemote(app, req, cookies);
  return { req, res, method, query: url.searchParams, cookies, remote, selfOrigin, https: isForwardedHttps(req) };
}

/** The test controls answer only when they are on; otherwise /__test is a missing page. */
async function serveTestControls(app: App, request: RequestBase, url: URL): Promise<void> {
  if (app.test) await app.test.handle(request, url.pathname.slice("/__test".length) || "/");
  else sendError(request.res, new HttpError(404, "not_found"));
}

/** Finds the operation of an /api path and runs it; a refusal or failure of it is answered as its error. */
async function dispatchApi(app: App, request: RequestBase, url: URL): Promise<void> {
  const path = url.pathname.slice("/api".length) || "/";
  const found = app.router.match(request.method, path);
  if (found === "not_found") {
    // Distinct from a missing record's "not_found", so a client can tell a missing route.
    sendError(request.res, new HttpError(404, "no_such_route"));
    return;
  }
  if (found === "method_not_allowed") {
    sendError(request.res, new HttpError(405, "method_not_allowed"));
    return;
  }
  const { route, params } = found;
  const ctx: Ctx = { ...request, op: route.op, path, params, body: undefined, setCookies: [] };
  try {
    await runOperation(app, ctx, route, url);
  } catch (err) {
    if (!(err instanceof HttpError)) throw err;
    if (ctx.setCookies.length && !ctx.res.headersSent) ctx.res.setHeader("Set-Cookie", ctx.setCookies);
    sendError(ctx.res, err);
  }
}

/**
 * Checks access, reads the body (a refused request's body is never read),
 * logs the call, applies a test's queued delay or failure, then answers.
 */
async function runOperation(app: App, ctx: Ctx, route: Route, url: URL): Promise<void> {
  try {
    checkAccess(app, ctx, route.access);
  } catch (err) {
    app.test?.logRequest(ctx.method, url.pathname + url.search, undefined);
    throw err;
  }
  ctx.body = await readJsonBody(ctx.req, route.maxBodyBytes ?? (route.access === "public" ? PUBLIC_BODY_BYTES : MAX_BODY_BYTES));
  // A key's value never reaches a log, not even the test controls' one.
  app.test?.logRequest(ctx.method, url.pathname + url.search, route.op === "setSecret" ? { value: "[hidden]" } : ctx.body);
  await app.test?.beforeOperation(route.op);
  if (route.body) ctx.body = parseBody(route.body, ctx.body);
  const answer = await route.handler(ctx);
  if (answer === HANDLED) return;
  if (ctx.setCookies.length) ctx.res.setHeader("Set-Cookie", ctx.setCookies);
  await writeAnswer(ctx.res, answer);
}

function checkAccess(app: App, ctx: Ctx, access: "public" | "session" | "local"): void {
  if (access === "public") return;
  // Another device without a live pairing has no session either: it is told
  // "signed_out", so its page starts again and finds that it must pair.
  if (!signedIn(app, ctx)) throw new HttpError(401, "signed_out");
  if (access === "local" && ctx.remote) throw new HttpError(403, "local_only");
}
