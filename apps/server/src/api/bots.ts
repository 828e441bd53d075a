// Bots: creating one (with its first thread), changing and deleting it.

import type { App } from "../context.js";
import type { Reader } from "../valid.js";
import { deleteWithTurns } from "./threads.js";

// A bot's own texts in an imported team file, held to the limits of the bot body's schema.
export const readBotName = (v: Reader, required: boolean) => v.str("name", { required, max: 80, trim: true, nonEmpty: true });
export const readBotText = (v: Reader, key: "title" | "description" | "soul") => v.str(key, { max: key === "title" ? 120 : 20000 });

export function registerBots(app: App): void {
  const r = app.router;
  const { store } = app;

  r.add("createBot", (ctx) => {
    const bot = store.save("bot", store.makeBot(ctx.body));
    const thread = store.save("thread", store.makeThread("bot", bot.id));
    return { json: { bot, thread } };
  });

  r.add("patchBot", (ctx) => {
    const cur = store.must("bot", ctx.params.id!);
    return { json: { bot: store.save("bot", { ...cur, ...ctx.body }) } };
  });

  r.add("deleteBot", (ctx) => deleteWithTurns(app, "bot", ctx.params.id!));
}
