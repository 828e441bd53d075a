// Every operation the client calls has a route: none answers "no such route"
// or 405, and each lands on the operation of its name.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { RunningServer } from "../src/app.js";
import { ROUTES, routeOf, type OperationName } from "@tolvane/wire";
import { type Client, startSignedIn } from "./helpers.js";

/** Every operation with its route, as the client sends it. */
const OPERATIONS = (Object.keys(ROUTES) as OperationName[]).map((op) => [op, routeOf(op)] as const);

describe("route table", () => {
  let srv: RunningServer;
  let c: Client;
  beforeAll(async () => {
    ({ srv, c } = await startSignedIn());
  });
  afterAll(() => srv.close());

  it("routes every operation to itself, or to the operation whose route it shares", () => {
    const wrong = OPERATIONS.filter(([op, { method, path, sharesRouteOf }]) => {
      const m = srv.app.router.match(method, path.replace(/:(\w+)/g, "x-$1"));
      return typeof m === "string" || m.route.op !== (sharesRouteOf ?? op);
    });
    expect(wrong).toEqual([]);
  });

  it("answers every operation over HTTP without a missing-route answer", async () => {
    const bad: string[] = [];
    for (const [op, { method, path, body }] of OPERATIONS) {
      if (op === "authLogout" || op === "unpair") continue;
      const r = await c.request(method, "/api" + path.replace(/:(\w+)/g, "x-$1"), body ? { body: {} } : {});
      if (r.status === 405 || r.json?.error === "no_such_route") bad.push(`${op} ${r.status}`);
    }
    expect(bad).toEqual([]);
  });

  it("refuses to register an operation twice, one served by another's route, or an own route under an operation's name", () => {
    const r = srv.app.router;
    expect(() => r.add("bootstrap", () => ({ status: 204, raw: "", type: "text/plain" }))).toThrow("registered twice");
    expect(() => r.add("markRead", () => ({ status: 204, raw: "", type: "text/plain" }))).toThrow("served by patchThread");
    expect(() => r.addOwn("devices", "GET", "/devices", () => undefined)).toThrow("operation of the route table");
    expect(r.missingOperations()).toEqual([]);
  });
});
