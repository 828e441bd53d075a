// Every operation the client calls has a route: none answers "no such route"
// or 405, and each lands on the operation of its name.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { RunningServer } from "../src/app.js";
import { BODIES, ROUTES, routeOf, type OperationName } from "@tolvane/wire";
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

describe("request bodies", () => {
  let srv: RunningServer;
  let c: Client;
  beforeAll(async () => {
    ({ srv, c } = await startSignedIn());
  });
  afterAll(() => srv.close());

  it("refuses a body that fails its route's schema with one issue per field, before the handler runs", async () => {
    const cases: [string, string, string, unknown, string[]][] = [
      ["no body", "POST", "/api/bots", undefined, ["the body must be a JSON object"]],
      ["a list for a body", "POST", "/api/bots", [], ["the body must be a JSON object"]],
      ["a missing name", "POST", "/api/bots", {}, ["name is required"]],
      [
        "several bad fields",
        "POST",
        "/api/bots",
        { name: " ", approvalMode: "yolo", model: 3, title: "t".repeat(121), cwd: 5 },
        [
          "name must not be empty",
          "title must be at most 120 characters",
          "model must be {engineId, model} or null",
          "approvalMode must be one of ask, edits, auto, full",
          "cwd must be a text or null",
        ],
      ],
      ["a flag that is a text", "PATCH", "/api/bots/nobody", { pinned: "yes" }, ["pinned must be true or false"]],
      ["a list holding a number", "PATCH", "/api/bots/nobody", { skills: ["a", 1] }, ["skills[1] must be a text"]],
      ["a responder of no kind", "POST", "/api/channels", { name: "ops", responder: { kind: "lead" } }, ["responder must be {kind: mentions | everyone} or {kind: member, botId}"]],
      ["nothing to change", "PATCH", "/api/threads/t1", {}, ["nothing to change"]],
      ["a fraction for a count", "PATCH", "/api/missions/none", { maxRunsPerDay: 1.5, status: "achieved" }, ["maxRunsPerDay must be a whole number", "status must be active or paused"]],
      ["a weekly schedule without days", "PATCH", "/api/missions/none", { evalSchedule: { kind: "weekly", days: [], time: "9:00" } }, ["evalSchedule.days must not be empty", "evalSchedule.time must be HH:MM"]],
      ["an empty message", "POST", "/api/threads/t1/messages", { text: "  ", sendId: "s" }, ["text must not be empty"]],
    ];
    const got = [];
    for (const [, method, path, body] of cases) {
      const r = await c.request(method, path, body === undefined ? {} : { body });
      got.push([r.status, r.json.error, r.json.issues]);
    }
    expect(got).toEqual(cases.map(([, , , , issues]) => [400, "invalid", issues]));
  });

  it("drops unknown keys, and a bot patch changes no description", async () => {
    const { bot } = (await c.post("/api/bots", { name: "Ada", description: "First", mood: "calm" })).json;
    expect(bot).toMatchObject({ name: "Ada", description: "First" });
    expect(bot).not.toHaveProperty("mood");
    const patched = (await c.patch(`/api/bots/${bot.id}`, { description: "Second", title: "Lead" })).json.bot;
    expect(patched).toMatchObject({ description: "First", title: "Lead" });
  });

  it("has a strict schema for every route that takes a body, and none for one that takes none", () => {
    const withBody = OPERATIONS.filter(([, spec]) => spec.body).map(([op]) => op);
    expect(Object.keys(BODIES).sort()).toEqual([...withBody].sort());
    // Every schema refuses what is not an object, and registered routes parse against them.
    const refusesNonObjects = withBody.filter((op) => !BODIES[op as keyof typeof BODIES].safeParse("text").success);
    expect(refusesNonObjects).toEqual(withBody);
    expect(srv.app.router.routes.filter((r) => r.body).map((r) => r.op).sort()).toEqual(withBody.filter((op) => !routeOf(op).sharesRouteOf).sort());
  });
});
