// The engines the bots run on, and refreshing their status.

import type { App } from "../context.js";
import { notFound } from "../http.js";

export function registerEngines(app: App): void {
  const r = app.router;
  const { store } = app;

  r.add("engines", () => ({ json: { engines: app.engine.engines() } }));
  const refresh = () => {
    const engines = app.engine.refresh();
    store.emit({ kind: "engines", engines });
    return { json: { engines } };
  };
  r.add("refreshEngines", refresh);
  r.add("refreshEngine", (ctx) => {
    if (!app.engine.engines().some((e) => e.id === ctx.params.id)) throw notFound();
    return refresh();
  });
}
