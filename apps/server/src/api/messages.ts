// Messages: a thread's pages, sending (which starts the bot's turn),
// interrupting the turn, and search.

import type { App } from "../context.js";
import { invalid } from "../http.js";

export function registerMessages(app: App): void {
  const r = app.router;
  const { store } = app;

  r.add("messages", (ctx) => {
    store.must("thread", ctx.params.threadId!);
    const raw = ctx.query.get("before");
    const before = raw === null || raw === "" ? undefined : Number(raw);
    if (before !== undefined && (!Number.isInteger(before) || before < 0)) throw invalid("before must be a whole number");
    return { json: store.page(ctx.params.threadId!, before) };
  });

  r.add("send", (ctx) => {
    const thread = store.must("thread", ctx.params.threadId!);
    const { text, sendId } = ctx.body;
    const message = store.addMessage({ threadId: thread.id, role: "user", kind: "text", text, sendId });
    // The turn starts once this request has answered.
    setImmediate(() => void app.engine.respond(thread.id, message.text));
    return { json: { message } };
  });

  r.add("interrupt", (ctx) => {
    store.must("thread", ctx.params.threadId!);
    return { json: { stopped: app.engine.interrupt(ctx.params.threadId!) } };
  });

  r.add("search", (ctx) => {
    const q = ctx.query.get("q") ?? "";
    if (q.length > 500) throw invalid("q must be at most 500 characters");
    return { json: { messages: store.search(q) } };
  });
}
