// The engines the bots run on, and refreshing their status.

import type { App } from "../context.js";
import { notFound } from "../http.js";

export function registerEngines(app: App): void {
  const r = app.router;
  const { store } = app;

  r.add("engines", "GET", "/engines", () => ({ json: { engines: app.engine.engines() } }));
  const refresh = () => {
    const engines = app.engine.engines();
    store.emit({ kind: "engines", engines });
    return { json: { engines } };
  };
  r.add("refreshEngines", "POST", "/engines/refresh", refresh);
  r.add("refreshEngine", "POST", "/engines/:id/refresh", (ctx) => {
    if (!app.engine.engines().some((e) => e.id === ctx.params.id)) throw notFound();
    return refresh();
  });
}
