// The application settings, and what a hosted plan would add.

import type { App } from "../context.js";

export function registerSettings(app: App): void {
  const r = app.router;
  const { store } = app;

  r.add("settings", () => ({ json: { settings: store.settings(), secrets: store.secrets() } }));
  r.add("patchSettings", (ctx) => {
    return { json: { settings: store.putSettings({ ...store.settings(), ...ctx.body }) } };
  });
  r.add("hosted", () => ({ json: { connectors: false, cloudComputers: false } }));
}
