// Every operation of the API client, called from a real browser, reaches a
// route of the stand-in server with the route table's method and the address
// and body its case names, and every body it sends passes its operation's
// schema. Signed out, so nothing changes: a session route
// answers 401 signed_out once it has matched a route.
import { expect, inject, it } from "vitest";
import { harnessReady } from "./lib/browser";
import { browserSuite } from "./lib/suite";
import { BODIES, ROUTES, routeOf, type BodyOperation } from "@tolvane/wire";
import { ROUTE_CASES } from "../src/lib/api.routes.testdata";

const suite = browserSuite({ webDir: inject("harnessDir") });

it("routes all operations of api to the server as the table says", async () => {
  await suite.server.reset();
  const page = await suite.open();
  await harnessReady(page);
  await suite.server.clearRequests();
  // What the browser itself sent: the content type travels only with a body.
  const sentTypes: (string | null)[] = [];
  const sentBodies: unknown[] = [];
  page.on("request", (req) => {
    if (!new URL(req.url()).pathname.startsWith("/api/")) return;
    sentTypes.push(req.headers()["content-type"] ?? null);
    const data = req.postData();
    sentBodies.push(data === null ? null : JSON.parse(data));
  });

  const results = await page.evaluate(() => window.tvn.callEveryRoute());
  const log = await suite.server.requests();
  await page.context().close();

  expect(sentTypes).toEqual(ROUTE_CASES.map((r) => (r.body === undefined ? null : "application/json")));
  expect(sentBodies).toEqual(ROUTE_CASES.map((r) => r.body ?? null));

  // What the server would parse each body as: none refused, and a body only where the route takes one.
  const refused = ROUTE_CASES.flatMap((r, i) => {
    if (!routeOf(r.op).body) return sentBodies[i] === null ? [] : [`${r.op}: sent a body`];
    const parsed = BODIES[r.op as BodyOperation].safeParse(sentBodies[i] ?? undefined);
    return parsed.success ? [] : [`${r.op}: ${parsed.error.issues.map((x) => `${x.path.join(".")} ${x.message}`).join("; ")}`];
  });
  expect(refused).toEqual([]);

  const unrouted = results.filter((r) => r.status === 404 && r.code === "not_found" || r.status === 405).map((r) => r.op);
  expect(unrouted).toEqual([]);
  // The server logs only requests that matched a route: each one, as sent,
  // except that a key's value never reaches the log, and a request refused
  // for want of a session is logged without its body, which is never read.
  const seen = log.map((r) => ({ method: r.method, url: r.path, body: r.body }));
  const expected = ROUTE_CASES.map((r, i) => ({
    method: ROUTES[r.op].method,
    url: r.url,
    body: results[i]!.status === 401 ? null : r.op === "setSecret" ? { value: "[hidden]" } : (r.body ?? null),
  }));
  expect(seen).toEqual(expected);
});
