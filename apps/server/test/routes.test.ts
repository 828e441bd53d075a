// Every operation the client calls has a route: none answers "no such route"
// or 405, and each lands on the operation of its name.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { RunningServer } from "../src/app.js";
import { type Client, startSignedIn } from "./helpers.js";

/** The client's operations: name, method, path below /api. */
const OPERATIONS: [string, string, string][] = [
  ["authStatus", "GET", "/auth/status"],
  ["authStart", "POST", "/auth/start"],
  ["authSession", "POST", "/auth/session"],
  ["authLogout", "POST", "/auth/logout"],
  ["pairStatus", "GET", "/pair/status"],
  ["pair", "POST", "/pair"],
  ["unpair", "POST", "/pair/logout"],
  ["createPairingCode", "POST", "/pairing"],
  ["cancelPairingCode", "DELETE", "/pairing"],
  ["devices", "GET", "/devices"],
  ["revokeDevice", "DELETE", "/devices/:id"],
  ["bootstrap", "GET", "/bootstrap"],
  ["createBot", "POST", "/bots"],
  ["patchBot", "PATCH", "/bots/:id"],
  ["deleteBot", "DELETE", "/bots/:id"],
  ["createThread", "POST", "/bots/:botId/threads"],
  ["createChannel", "POST", "/channels"],
  ["patchChannel", "PATCH", "/channels/:id"],
  ["deleteChannel", "DELETE", "/channels/:id"],
  ["createChannelThread", "POST", "/channels/:id/threads"],
  ["markRead", "PATCH", "/threads/:threadId"],
  ["patchThread", "PATCH", "/threads/:threadId"],
  ["messages", "GET", "/threads/:threadId/messages"],
  ["send", "POST", "/threads/:threadId/messages"],
  ["interrupt", "POST", "/threads/:threadId/interrupt"],
  ["respond", "POST", "/threads/:threadId/requests/:requestId"],
  ["search", "GET", "/search"],
  ["notes", "GET", "/bots/:botId/memory"],
  ["notesTopic", "GET", "/bots/:botId/memory/:topic"],
  ["saveNotes", "PUT", "/bots/:botId/memory/:topic"],
  ["notesHistory", "GET", "/bots/:botId/memory/history"],
  ["computer", "GET", "/bots/:botId/computer"],
  ["startComputer", "POST", "/bots/:botId/computer/start"],
  ["stopComputer", "POST", "/bots/:botId/computer/stop"],
  ["controlComputer", "POST", "/bots/:botId/computer/control"],
  ["computerViewer", "POST", "/bots/:botId/computer/viewer"],
  ["computerFrame", "GET", "/bots/:botId/computer/frame"],
  ["computerKinds", "GET", "/computers"],
  ["engines", "GET", "/engines"],
  ["refreshEngines", "POST", "/engines/refresh"],
  ["refreshEngine", "POST", "/engines/:id/refresh"],
  ["settings", "GET", "/settings"],
  ["patchSettings", "PATCH", "/settings"],
  ["hosted", "GET", "/hosted"],
  ["setSecret", "PUT", "/secrets/:name"],
  ["clearSecret", "DELETE", "/secrets/:name"],
  ["allowlist", "GET", "/allowlist"],
  ["removeAllowed", "DELETE", "/allowlist/:id"],
  ["usage", "GET", "/usage"],
  ["connectors", "GET", "/connectors"],
  ["catalog", "GET", "/connectors/catalog"],
  ["authorizeConnector", "POST", "/connectors/:slug/authorize"],
  ["disconnectAccount", "DELETE", "/connectors/accounts/:id"],
  ["skills", "GET", "/skills"],
  ["saveSkill", "PUT", "/skills/:name"],
  ["deleteSkill", "DELETE", "/skills/:name"],
  ["previewSkill", "POST", "/skills/preview"],
  ["importSkill", "POST", "/skills/import"],
  ["decideSkill", "POST", "/skills/requests/:messageId"],
  ["plugins", "GET", "/plugins"],
  ["refreshPlugins", "POST", "/plugins/refresh"],
  ["addMarketplace", "POST", "/plugins/marketplaces"],
  ["removeMarketplace", "DELETE", "/plugins/marketplaces"],
  ["addPlugin", "POST", "/plugins/add"],
  ["removePlugin", "POST", "/plugins/remove"],
  ["connectPlugin", "POST", "/plugins/connect"],
  ["setPluginToken", "POST", "/plugins/token"],
  ["disconnectPlugin", "POST", "/plugins/disconnect"],
  ["routines", "GET", "/routines"],
  ["createRoutine", "POST", "/routines"],
  ["patchRoutine", "PATCH", "/routines/:id"],
  ["deleteRoutine", "DELETE", "/routines/:id"],
  ["runRoutine", "POST", "/routines/:id/run"],
  ["routineRuns", "GET", "/routines/:id/runs"],
  ["calendar", "GET", "/routines/calendar"],
  ["decideRoutine", "POST", "/routines/requests/:messageId"],
  ["createWebhook", "POST", "/routines/:routineId/webhooks"],
  ["rotateWebhook", "POST", "/routines/webhooks/:id/rotate"],
  ["deleteWebhook", "DELETE", "/routines/webhooks/:id"],
  ["webhookDeliveries", "GET", "/routines/webhooks/:id/deliveries"],
  ["exportTeam", "POST", "/teams/export"],
  ["previewTeam", "POST", "/teams/preview"],
  ["importTeam", "POST", "/teams/import"],
  ["kestaTemplates", "GET", "/templates"],
  ["importKestaTemplate", "POST", "/templates/:id/import"],
  ["voiceProviders", "GET", "/voice"],
  ["voices", "GET", "/voice/:provider/voices"],
  ["speak", "POST", "/voice/speak"],
  ["chooseFolder", "POST", "/fs/choose-folder"],
  ["dirs", "GET", "/fs/dirs"],
  ["missions", "GET", "/missions"],
  ["mission", "GET", "/missions/:id"],
  ["createMission", "POST", "/missions"],
  ["patchMission", "PATCH", "/missions/:id"],
  ["deleteMission", "DELETE", "/missions/:id"],
  ["evaluateMission", "POST", "/missions/:id/evaluate"],
  ["missionRuns", "GET", "/missions/:id/runs"],
  ["createTask", "POST", "/missions/:missionId/tasks"],
  ["patchTask", "PATCH", "/missions/:missionId/tasks/:taskId"],
  ["deleteTask", "DELETE", "/missions/:missionId/tasks/:taskId"],
  ["taskThread", "POST", "/missions/:missionId/tasks/:taskId/thread"],
];

/** Operations that share a route with another. */
const SAME_ROUTE: Record<string, string> = { markRead: "patchThread" };

describe("route table", () => {
  let srv: RunningServer;
  let c: Client;
  beforeAll(async () => {
    ({ srv, c } = await startSignedIn());
  });
  afterAll(() => srv.close());

  it("lists 101 distinct operations", () => {
    expect(new Set(OPERATIONS.map((o) => o[0])).size).toBe(OPERATIONS.length);
  });

  it("routes every operation to itself", () => {
    const wrong = OPERATIONS.filter(([op, method, path]) => {
      const m = srv.app.router.match(method, path.replace(/:(\w+)/g, "x-$1"));
      return typeof m === "string" || m.route.op !== (SAME_ROUTE[op] ?? op);
    });
    expect(wrong).toEqual([]);
  });

  it("answers every operation over HTTP without a missing-route answer", async () => {
    const bad: string[] = [];
    for (const [op, method, path] of OPERATIONS) {
      if (op === "authLogout" || op === "unpair") continue;
      const r = await c.request(method, "/api" + path.replace(/:(\w+)/g, "x-$1"), method === "GET" || method === "DELETE" ? {} : { body: {} });
      if (r.status === 405 || r.json?.error === "no_such_route") bad.push(`${op} ${r.status}`);
    }
    expect(bad).toEqual([]);
  });
});
