// The routes of /api: each is one named operation whose method and path
// pattern come from the shared route table, or one of the server's own routes
// (the event stream, health, the local provider's pages). ":name" segments
// are percent-decoded after the path is split, so an encoded "/" stays inside
// its segment.

import type { IncomingMessage, ServerResponse } from "node:http";
import { BODIES, ROUTES, routeOf, type BodyOperation, type BodySchema, type OperationAnswer, type OperationBody, type OperationName } from "@tolvane/wire";
import type { Answer, AnswerOf } from "./http.js";

export type Access =
  /** Anyone, signed in or not (sign-in, pairing, the local provider pages). */
  | "public"
  /** A signed-in session (the default). */
  | "session"
  /** A signed-in session on this computer itself; paired devices are refused. */
  | "local";

/** A request on its route; `body` is what the route's schema gave, when it has one. */
export interface Ctx<B = unknown> {
  req: IncomingMessage;
  res: ServerResponse;
  op: string;
  method: string;
  /** Path below /api, without the query. */
  path: string;
  query: URLSearchParams;
  params: Record<string, string>;
  body: B;
  cookies: Record<string, string>;
  /** The request comes from another device (not this computer). */
  remote: boolean;
  /** The origin the request addressed, e.g. "http://127.0.0.1:8899". */
  selfOrigin: string;
  /** The request came over HTTPS through a forwarding proxy: cookies set for it are Secure. */
  https: boolean;
  /** Headers to add to the answer (cookies). */
  setCookies: string[];
}

/** What a request carries before a route is chosen: the fields of `Ctx` that do not depend on the route. */
export type RequestBase = Omit<Ctx, "op" | "path" | "params" | "body" | "setCookies">;

export type Handler = (ctx: Ctx) => Answer | Promise<Answer>;

/** The handler of an operation, given its parsed body and held to its answer in the route table. */
export type OperationHandler<O extends OperationName> = (
  ctx: Ctx<OperationBody<O>>,
) => AnswerOf<OperationAnswer<O>> | Promise<AnswerOf<OperationAnswer<O>>>;

export interface Route {
  op: string;
  method: string;
  pattern: string;
  segments: string[];
  access: Access;
  handler: Handler;
  /** The schema the body is parsed against before the handler runs. */
  body?: BodySchema;
  /** The largest JSON body the route takes, where it differs from the server's default. */
  maxBodyBytes?: number;
}

/** Settings of one route beyond its handler and access. */
export interface RouteOptions {
  maxBodyBytes?: number;
}

export interface Match {
  route: Route;
  params: Record<string, string>;
}

export class Router {
  readonly routes: Route[] = [];

  /** Registers the handler of an operation of the route table. */
  add<O extends OperationName>(op: O, handler: OperationHandler<O>, access: Access = "session", options: RouteOptions = {}): void {
    const spec = routeOf(op);
    if (spec.sharesRouteOf) throw new Error(`${op} is served by ${spec.sharesRouteOf}`);
    const body: BodySchema | undefined = spec.body ? BODIES[op as BodyOperation] : undefined;
    this.push(op, spec.method, spec.path, handler as Handler, access, { ...options, ...(body && { body }) });
  }

  /** Registers one of the server's own routes, which the client's operations do not name. */
  addOwn(name: string, method: string, pattern: string, handler: Handler, access: Access = "session"): void {
    if (Object.hasOwn(ROUTES, name)) throw new Error(`${name} is an operation of the route table`);
    this.push(name, method, pattern, handler, access);
  }

  /** Operations of the route table that have no handler yet (those served by another's route aside). */
  missingOperations(): OperationName[] {
    const have = new Set(this.routes.map((r) => r.op));
    return (Object.keys(ROUTES) as OperationName[]).filter((op) => !have.has(op) && !routeOf(op).sharesRouteOf);
  }

  private push(op: string, method: string, pattern: string, handler: Handler, access: Access, options: RouteOptions & Pick<Route, "body"> = {}): void {
    if (this.routes.some((r) => r.op === op)) throw new Error(`${op} is registered twice`);
    this.routes.push({ op, method, pattern, segments: split(pattern), access, handler, ...options });
  }

  /** The best route for a path: static segments win over parameters. Undefined path: 404; wrong method: 405. */
  match(method: string, path: string): Match | "not_found" | "method_not_allowed" {
    const parts = split(path);
    let best: { m: Match; score: number } | undefined;
    let pathMatched = false;
    for (const route of this.routes) {
      const params = matchSegments(route.segments, parts);
      if (!params) continue;
      pathMatched = true;
      if (route.method !== method) continue;
      const score = route.segments.filter((s) => !s.startsWith(":")).length;
      if (!best || score > best.score) best = { m: { route, params }, score };
    }
    if (best) return best.m;
    return pathMatched ? "method_not_allowed" : "not_found";
  }
}

function split(path: string): string[] {
  return path.split("/").filter((s) => s.length > 0);
}

function matchSegments(pattern: string[], parts: string[]): Record<string, string> | null {
  if (pattern.length !== parts.length) return null;
  const params: Record<string, string> = {};
  for (let i = 0; i < pattern.length; i++) {
    const p = pattern[i]!;
    const v = parts[i]!;
    if (p.startsWith(":")) {
      try {
        params[p.slice(1)] = decodeURIComponent(v);
      } catch {
        return null;
      }
    } else if (p !== v) {
      return null;
    }
  }
  return params;
}
