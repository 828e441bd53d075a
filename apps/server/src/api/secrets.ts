// The managed keys: set or cleared by name; a value never goes back out.

import { SECRET_NAMES, type SecretName } from "@tolvane/wire";
import type { App } from "../context.js";
import { notFound } from "../http.js";
import type { Ctx } from "../router.js";

export function registerSecrets(app: App): void {
  const r = app.router;
  const { store } = app;

  const secretName = (ctx: Ctx): SecretName => {
    const n = ctx.params.name!;
    if (!(SECRET_NAMES as readonly string[]).includes(n)) throw notFound("unknown_key");
    return n as SecretName;
  };
  r.add("setSecret", (ctx) => {
    const name = secretName(ctx);
    return { json: { secrets: store.setSecret(name, ctx.body.value) } };
  });
  r.add("clearSecret", (ctx) => ({ json: { secrets: store.setSecret(secretName(ctx), null) } }));
}
