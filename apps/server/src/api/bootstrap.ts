// The snapshot the client starts from.

import type { Bootstrap } from "@tolvane/wire";
import { VERSION, type App } from "../context.js";

/** The snapshot: the stored records with the turns running now, consistent with the stream. */
function bootstrap(app: App): Bootstrap {
  return {
    serverId: app.serverId,
    version: VERSION,
    ...app.store.snapshot(),
    live: app.engine.liveTurns(),
    engines: app.engine.engines(),
  };
}

export function registerBootstrap(app: App): void {
  app.router.add("bootstrap", () => ({ json: bootstrap(app) }));
}
