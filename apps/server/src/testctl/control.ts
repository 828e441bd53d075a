// The test controls' state and their request path: the request log, the
// queued failures and delays of operations, the team files placed at
// addresses, and the route table of /__test (its routes are in routes.ts).

import { HttpError, readJsonBody, sendError, writeAnswer } from "../http.js";
import { Router, type Ctx, type RequestBase } from "../router.js";
import { isObj } from "../valid.js";

export const TEST_REMOTE_COOKIE = "tvn_test_remote";

export interface Failure {
  status: number;
  code: string;
  issues: string[];
  times: number;
}

export interface Delay {
  ms: number;
  times: number;
}

export interface LoggedRequest {
  method: string;
  path: string;
  body: unknown;
  at: number;
}

export class TestControl {
  /** The routes under /__test; the request body of each is a JSON object (or {}). */
  readonly routes = new Router();
  private failures = new Map<string, Failure>();
  private delays = new Map<string, Delay>();
  /** Team files "at" addresses, so that an import from an address can be tried without a network. */
  private teamFiles = new Map<string, string>();
  requests: LoggedRequest[] = [];

  logRequest(method: string, path: string, body: unknown): void {
    this.requests.push({ method, path, body: body ?? null, at: Date.now() });
    if (this.requests.length > 5000) this.requests.splice(0, 1000);
  }

  /** Applies a queued delay, then a queued failure, of this operation. */
  async beforeOperation(op: string): Promise<void> {
    const d = this.delays.get(op);
    if (d) {
      if (--d.times <= 0) this.delays.delete(op);
      await new Promise((r) => setTimeout(r, d.ms));
    }
    const f = this.failures.get(op);
    if (f) {
      if (--f.times <= 0) this.failures.delete(op);
      throw new HttpError(f.status, f.code, f.issues);
    }
  }

  failNext(op: string, failure: Failure): void {
    this.failures.set(op, failure);
  }

  delayNext(op: string, delay: Delay): void {
    this.delays.set(op, delay);
  }

  clearQueued(): void {
    this.failures.clear();
    this.delays.clear();
  }

  placeTeam(url: string, text: string): void {
    this.teamFiles.set(url, text);
  }

  teamAt(url: string): string | undefined {
    return this.teamFiles.get(url);
  }

  reset(): void {
    this.teamFiles.clear();
    this.clearQueued();
    this.requests = [];
  }

  /** Answers a request under /__test; `path` is the part after "/__test". Any unknown method or path is a 404. */
  async handle(request: RequestBase, path: string): Promise<void> {
    try {
      const body = await readJsonBody(request.req);
      // A control's path is matched exactly: a doubled or trailing slash names none.
      const found = path.includes("//") || path.endsWith("/") ? "not_found" : this.routes.match(request.method, path);
      if (typeof found === "string") throw new HttpError(404, "not_found");
      const { route, params } = found;
      const ctx: Ctx = { ...request, op: route.op, path, params, body: isObj(body) ? body : {}, setCookies: [] };
      await writeAnswer(request.res, await route.handler(ctx));
    } catch (err) {
      if (err instanceof HttpError) sendError(request.res, err);
      else throw err;
    }
  }
}
