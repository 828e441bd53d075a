// Bots: creating one (with its first thread), changing and deleting it, and
// the checks of a bot's model and voice.

import type { ModelSelection } from "@tolvane/wire";
import type { App } from "../context.js";
import { isObj, Reader } from "../valid.js";
import { deleteWithTurns } from "./threads.js";

export function checkModel(v: unknown): ModelSelection | null | string {
  if (v === null) return null;
  if (!isObj(v) || typeof v.engineId !== "string" || typeof v.model !== "string") return "must be {engineId, model} or null";
  if (v.effort !== undefined && typeof v.effort !== "string") return "effort must be a text";
  const out: ModelSelection = { engineId: v.engineId, model: v.model };
  if (typeof v.effort === "string") out.effort = v.effort;
  return out;
}

// The rules of a bot's own texts, shared by the bot routes and imported team files.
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
