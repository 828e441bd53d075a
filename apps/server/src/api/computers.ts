// A bot's computer. None can run under the bundled server, so each kind
// answers with the reason; the stored state still follows the requests.

import type { ComputerState } from "@tolvane/wire";
import type { App } from "../context.js";
import { HttpError } from "../http.js";
import type { Ctx } from "../router.js";
import { Reader } from "../valid.js";

export function registerComputers(app: App): void {
  const r = app.router;
  const { store, docs } = app;

  const reasons: Record<ComputerState["kind"], string> = {
    vm: "No container runtime is available to the bundled server.",
    cloud: "Cloud computers need a hosted plan, which the bundled server does not offer.",
    host: "The bundled server cannot control this computer's screen.",
  };
  r.add("computerKinds", () => ({
    json: {
      availability: {
        vm: { ok: false, reason: reasons.vm },
        cloud: { ok: false, reason: reasons.cloud },
        host: store.settings().hostComputer ? { ok: false, reason: reasons.host } : { ok: false, reason: "Turn on “Bots may use this computer” first." },
      },
    },
  }));
  const computerOf = (botId: string): ComputerState | null => {
    const bot = store.must("bot", botId);
    if (bot.computer === "off") return null;
    const saved = docs.get<ComputerState>("computer", botId);
    if (saved && saved.kind === bot.computer) return saved;
    return { kind: bot.computer, status: "unavailable", heldByUser: false, detail: reasons[bot.computer] };
  };
  const putComputer = (botId: string, state: ComputerState) => {
    docs.put("computer", botId, state);
    store.emit({ kind: "computer", botId, state });
    return { json: { state } };
  };
  const needComputer = (ctx: Ctx) => {
    const state = computerOf(ctx.params.botId!);
    if (!state) throw new HttpError(400, "computer_off");
    return state;
  };
  r.add("computer", (ctx) => ({ json: { state: computerOf(ctx.params.botId!) } }));
  r.add("startComputer", (ctx) => {
    const s = needComputer(ctx);
    return putComputer(ctx.params.botId!, { ...s, status: "unavailable", detail: reasons[s.kind] });
  });
  r.add("stopComputer", (ctx) => {
    const s = needComputer(ctx);
    return putComputer(ctx.params.botId!, { ...s, heldByUser: false });
  });
  r.add("controlComputer", (ctx) => {
    const s = needComputer(ctx);
    const v = new Reader(ctx.body);
    const held = v.bool("held", { required: true });
    v.done();
    return putComputer(ctx.params.botId!, { ...s, heldByUser: held! });
  });
  r.add("computerViewer", (ctx) => {
    needComputer(ctx);
    return { json: { url: null } };
  });
  r.add("computerFrame", (ctx) => {
    store.must("bot", ctx.params.botId!);
    return { json: { frame: null } };
  });
}
