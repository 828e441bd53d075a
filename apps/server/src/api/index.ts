// Every route of /api, by family; every operation of the route table has its handler.

import { DEVICE_COOKIE } from "../auth.js";
import { VERSION, type App } from "../context.js";
import { HANDLED } from "../http.js";
import { registerAllowlist } from "./allowlist.js";
import { registerAttachments } from "./attachments.js";
import { registerAuth } from "./auth.js";
import { registerBootstrap } from "./bootstrap.js";
import { registerBots } from "./bots.js";
import { registerCards } from "./cards.js";
import { registerChannels } from "./channels.js";
import { registerComputers } from "./computers.js";
import { registerConnectors } from "./connectors.js";
import { registerEngines } from "./engines.js";
import { registerFs } from "./fs.js";
import { registerMessages } from "./messages.js";
import { registerMissions } from "./missions.js";
import { registerNotes } from "./notes.js";
import { registerPlugins } from "./plugins.js";
import { registerRoutines } from "./routines.js";
import { registerSecrets } from "./secrets.js";
import { registerSettings } from "./settings.js";
import { registerSkills } from "./skills.js";
import { registerTeams } from "./teams.js";
import { registerThreads } from "./threads.js";
import { registerUsage } from "./usage.js";
import { registerVoice } from "./voice.js";

export function registerAll(app: App): void {
  const r = app.router;
  r.addOwn("health", "GET", "/health", () => ({ json: { ok: true, version: VERSION, serverId: app.serverId } }), "public");
  r.addOwn("events", "GET", "/events", (ctx) => {
    // The browser's own retries carry Last-Event-ID, which wins over a stale query.
    const header = ctx.req.headers["last-event-id"];
    const last = (typeof header === "string" && header) || ctx.query.get("lastEventId") || undefined;
    const device = ctx.remote ? app.auth.deviceByToken(ctx.cookies[DEVICE_COOKIE]) : undefined;
    app.events.subscribe(ctx.res, last, device?.id);
    return HANDLED;
  });
  registerAuth(app);
  registerBootstrap(app);
  registerBots(app);
  registerChannels(app);
  registerThreads(app);
  registerMessages(app);
  registerAttachments(app);
  registerEngines(app);
  registerSettings(app);
  registerSecrets(app);
  registerAllowlist(app);
  registerUsage(app);
  registerNotes(app);
  registerComputers(app);
  registerCards(app);
  registerConnectors(app);
  registerSkills(app);
  registerPlugins(app);
  registerVoice(app);
  registerFs(app);
  registerRoutines(app);
  registerMissions(app);
  registerTeams(app);
  const missing = r.missingOperations();
  if (missing.length) throw new Error(`operations without a handler: ${missing.join(", ")}`);
}
