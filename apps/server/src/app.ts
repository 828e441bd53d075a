// The HTTP server: the Host and Origin rules, CORS, the /api route table with
// its access rules, the test controls and the client's files.

import http from "node:http";
import type { AddressInfo } from "node:net";
import { randomUUID } from "node:crypto";
import { Auth } from "./auth.js";
import { signedIn, type App, type ServerConfig } from "./context.js";
import { Docs, openDb } from "./db.js";
import { EventHub } from "./events.js";
import { HANDLED, HttpError, readJsonBody, sendError, writeAnswer, parseCookies } from "./http.js";
import { Router, type Ctx } from "./router.js";
import { hostAllowed, isForwarded, isForwardedHttps, isLoopbackAddress, originAllowed, ownOrigins } from "./security.js";
import { serveStatic } from "./static.js";
import { TestControl, TEST_REMOTE_COOKIE } from "./testctl.js";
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
  const events = new EventHub();
  const auth = new Auth(db);
  const router = new Router();
  const log = config.log ?? ((l: string) => process.stdout.write(l + "\n"));
  const warn = config.warn ?? ((l: string) => process.stderr.write(l + "\n"));
  const store = new Store(db, docs, events);
  const engine = new Engine(store, docs, config.echoDelayMs);
  const app: App = {
    config,
    db,
    docs,
    store,
    events,
    auth,
    engine,
    router,
    test: config.testControl ? new TestControl() : null,
    serverId: randomUUID(),
    port: config.port,
    webhookPort: null,
    log,
    warn,
    closers: [],
  };
  store.ensureDefaults();
  registerAll(app);

  const server = http.createServer((req, res) => {
    handle(app, req, res).catch((err) => {
      warn(`request failed: ${req.method} ${(req.url ?? "").split("?")[0]}: ${err instanceof Error ? err.message : String(err)}`);
      if (!res.headersSent) sendError(res, new HttpError(500, "internal"));
      else res.destroy();
    });
  });
  server.keepAliveTimeout = 5000;
  await listen(server, config.port);
  app.port = (server.address() as AddressInfo).port;

  let hookServer: http.Server | null = null;
  if (config.webhookPort !== undefined) {
    hookServer = createWebhookServer(app);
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

/** Local unless the peer is not loopback, a proxy forwarded it, or a test marked this client remote. */
function isRemote(app: App, req: http.IncomingMessage, cookies: Record<string, string>): boolean {
  if (!isLoopbackAddress(req.socket.remoteAddress)) return true;
  if (isForwarded(req)) return true;
  return Boolean(app.test && cookies[TEST_REMOTE_COOKIE] === "1");
}

async function handle(app: App, req: http.IncomingMessage, res: http.ServerResponse): Promise<void> {
  const method = (req.method ?? "GET").toUpperCase();
  const url = new URL(req.url ?? "/", "http://placeholder");
  const forwarded = isForwarded(req);
  const host = req.headers.host;

  if (!hostAllowed(host, app.port, forwarded)) {
    sendError(res, new HttpError(403, "forbidden_host"));
    return;
  }
  const own = ownOrigins(app.port, host, forwarded);
  const selfOrigin = forwarded ? `https://${host!.toLowerCase()}` : `http://${host!.toLowerCase()}`;
  const origin = req.headers.origin;
  const originOk = origin === undefined || originAllowed(origin, own);
  const isApi = url.pathname === "/api" || url.pathname.startsWith("/api/") || url.pathname.startsWith("/__test");

  res.setHeader("Vary", "Origin");
  if (origin !== undefined && originOk) {
    res.setHeader("Access-Control-Allow-Origin", origin);
    res.setHeader("Access-Control-Allow-Credentials", "true");
  }
  // A foreign page may not act through this server: refuse every request it
  // sends except plain reads of the client's files.
  if (!originOk && (method !== "GET" || isApi)) {
    sendError(res, new HttpError(403, "forbidden_origin"));
    return;
  }
  if (method === "OPTIONS") {
    res.setHeader("Access-Control-Allow-Methods", "GET, POST, PUT, PATCH, DELETE");
    res.setHeader("Access-Control-Allow-Headers", "content-type, last-event-id");
    res.setHeader("Access-Control-Max-Age", "600");
    if (req.headers["access-control-request-private-network"] === "true") {
      res.setHeader("Access-Control-Allow-Private-Network", "true");
    }
    res.statusCode = 204;
    res.end();
    return;
  }

  const cookies = parseCookies(req.headers.cookie);
  const remote = isRemote(app, req, cookies);

  if (url.pathname === "/__test" || url.pathname.startsWith("/__test/")) {
    if (app.test) await app.test.handle(app, req, res, url, method);
    else sendError(res, new HttpError(404, "not_found"));
    return;
  }

  if (!isApi) {
    serveStatic(app.config.webDir, url.pathname, method, res);
    return;
  }

  const path = url.pathname.slice("/api".length) || "/";
  const found = app.router.match(method, path);
  if (found === "not_found") {
    // Distinct from a missing record's "not_found", so a client can tell a missing route.
    sendError(res, new HttpError(404, "no_such_route"));
    return;
  }
  if (found === "method_not_allowed") {
    sendError(res, new HttpError(405, "method_not_allowed"));
    return;
  }
  const { route, params } = found;
  const ctx: Ctx = {
    req,
    res,
    op: route.op,
    method,
    path,
    query: url.searchParams,
    params,
    body: undefined,
    cookies,
    remote,
    selfOrigin,
    https: isForwardedHttps(req),
    setCookies: [],
  };
  try {
    ctx.body = await readJsonBody(req, route.maxBodyBytes);
    // A key's value never reaches a log, not even the test controls' one.
    app.test?.logRequest(method, url.pathname + url.search, route.op === "setSecret" ? { value: "[hidden]" } : ctx.body);
    checkAccess(app, ctx, route.access);
    await app.test?.beforeOperation(route.op);
    const answer = await route.handler(ctx);
    if (answer === HANDLED) return;
    if (ctx.setCookies.length) res.setHeader("Set-Cookie", ctx.setCookies);
    writeAnswer(res, answer);
  } catch (err) {
    if (err instanceof HttpError) {
      if (ctx.setCookies.length && !res.headersSent) res.setHeader("Set-Cookie", ctx.setCookies);
      sendError(res, err);
    } else throw err;
  }
}

function checkAccess(app: App, ctx: Ctx, access: "public" | "session" | "local"): void {
  if (access === "public") return;
  // Another device without a live pairing has no session either: it is told
  // "signed_out", so its page starts again and finds that it must pair.
  if (!signedIn(app, ctx)) throw new HttpError(401, "signed_out");
  if (access === "local" && ctx.remote) throw new HttpError(403, "local_only");
}
