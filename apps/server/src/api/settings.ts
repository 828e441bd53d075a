// The application settings, and what a hosted plan would add.

import { THEMES, type AppSettings } from "@tolvane/wire";
import type { App } from "../context.js";
import { Reader } from "../valid.js";

export function registerSettings(app: App): void {
  const r = app.router;
  const { store } = app;

  r.add("settings", () => ({ json: { settings: store.settings(), secrets: store.secrets() } }));
  r.add("patchSettings", (ctx) => {
    const v = new Reader(ctx.body);
    const next: AppSettings = { ...store.settings() };
    const name = v.str("profileName", { max: 80, trim: true });
    if (name !== undefined) next.profileName = name;
    const theme = v.oneOf("theme", THEMES);
    if (theme) next.theme = theme;
    const cap = v.num("monthlyCapUsd", { min: 0, nullable: true });
    if (cap !== undefined) next.monthlyCapUsd = cap;
    const host = v.bool("hostComputer");
    if (host !== undefined) next.hostComputer = host;
    v.done();
    return { json: { settings: store.putSettings(next) } };
  });
  r.add("hosted", () => ({ json: { connectors: false, cloudComputers: false } }));
}
