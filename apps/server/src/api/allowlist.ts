// The commands a bot may run without asking again.

import type { AllowedCommand } from "@tolvane/wire";
import type { App } from "../context.js";
import { HttpError, notFound } from "../http.js";
import { newId } from "../store.js";
import { isObj } from "../valid.js";

export const allowlistTestControls = {
  /** Saves commands as "Always allow" on a command card would. */
  seed(app: App, commands: unknown): AllowedCommand[] {
    const text = (v: unknown) => v === undefined || v === null || typeof v === "string";
    const ok = (c: unknown): c is { command: string; botId?: string | null; cwd?: string | null } =>
      isObj(c) && typeof c.command === "string" && c.command !== "" && text(c.botId) && text(c.cwd);
    if (!Array.isArray(commands) || !commands.every(ok)) {
      throw new HttpError(400, "invalid", ["commands must be {command, botId?, cwd?}"]);
    }
    return commands.map((c) => {
      const saved: AllowedCommand = { id: newId("allow"), command: c.command, botId: c.botId ?? null, cwd: c.cwd ?? null };
      app.docs.put("allow", saved.id, saved);
      return saved;
    });
  },
};

export function registerAllowlist(app: App): void {
  const r = app.router;
  const { docs } = app;

  r.add("allowlist", () => ({ json: { commands: docs.list<AllowedCommand>("allow") } }));
  r.add("removeAllowed", (ctx) => {
    if (!docs.del("allow", ctx.params.id!)) throw notFound();
  });
}
