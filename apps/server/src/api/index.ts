// Every route of /api, by family.

import { HANDLED, VERSION, type App } from "../app.js";
import { DEVICE_COOKIE } from "../auth.js";
import { registerAuth } from "./auth.js";
import { registerCore } from "./core.js";
import { registerFeatures } from "./features.js";
import { registerMissions } from "./missions.js";
import { registerRoutines } from "./routines.js";
import { registerTeams } from "./teams.js";

export function registerAll(app: App): void {
  const r = app.router;
  r.add("health", "GET", "/health", () => ({ json: { ok: true, version: VERSION, serverId: app.serverId } }), "public");
  r.add("events", "GET", "/events", (ctx) => {
    // The browser's own retries carry Last-Event-ID, which wins over a stale query.
    const header = ctx.req.headers["last-event-id"];
    const last = (typeof header === "string" && header) || ctx.query.get("lastEventId") || undefined;
    const device = ctx.remote ? app.auth.deviceByToken(ctx.cookies[DEVICE_COOKIE]) : undefined;
    app.events.subscribe(ctx.res, last, device?.id);
    return HANDLED;
  });
  registerAuth(app);
  registerCore(app);
  registerFeatures(app);
  registerRoutines(app);
  registerMissions(app);
  registerTeams(app);
}
