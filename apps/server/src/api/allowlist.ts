// The commands a bot may run without asking again.

import type { AllowedCommand } from "@tolvane/wire";
import type { App } from "../context.js";
import { notFound } from "../http.js";

export function registerAllowlist(app: App): void {
  const r = app.router;
  const { docs } = app;

  r.add("allowlist", () => ({ json: { commands: docs.list<AllowedCommand>("allow") } }));
  r.add("removeAllowed", (ctx) => {
    if (!docs.del("allow", ctx.params.id!)) throw notFound();
  });
}
