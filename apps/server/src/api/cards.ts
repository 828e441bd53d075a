// Answers to the approval and question cards of a thread.

import type { AllowedCommand, Message } from "@tolvane/wire";
import type { App } from "../context.js";
import { HttpError, invalid, notFound } from "../http.js";
import { newId } from "../store.js";

export function registerCards(app: App): void {
  const r = app.router;
  const { store, docs } = app;

  const cardMessage = (threadId: string, test: (m: Message) => boolean): Message => {
    store.must("thread", threadId);
    let before: number | undefined;
    for (;;) {
      const page = store.page(threadId, before);
      const hit = [...page.messages].reverse().find(test);
      if (hit) return hit;
      if (page.nextBefore === null) throw notFound();
      before = page.nextBefore;
    }
  };
  r.add("respond", (ctx) => {
    const requestId = ctx.params.requestId!;
    const msg = cardMessage(
      ctx.params.threadId!,
      (m) => (m.card?.type === "approval" || m.card?.type === "question") && (m.card as { requestId: string }).requestId === requestId,
    );
    const card = msg.card!;
    if (card.type !== "approval" && card.type !== "question") throw notFound();
    if (card.status !== "pending") throw new HttpError(409, "already_resolved", ["this was already answered, perhaps on another device"]);
    const outcome = ctx.body;
    if (card.type === "approval") {
      if (outcome.kind === "answer") throw invalid("an approval is answered with allow or deny");
      store.patchMessage(msg.id, { card: { ...card, status: outcome.kind === "allow" ? "allowed" : "denied" } });
      if (outcome.kind === "allow" && outcome.remember && card.command) {
        const id = newId("cmd");
        docs.put<AllowedCommand>("allow", id, { id, command: card.command.command, botId: msg.botId ?? null, cwd: card.command.cwd ?? null });
      }
    } else {
      if (outcome.kind === "allow") throw invalid("a question is answered with answer or deny");
      store.patchMessage(msg.id, {
        card: outcome.kind === "answer" ? { ...card, status: "answered", answers: outcome.answers } : { ...card, status: "expired" },
      });
    }
    const bot = msg.botId ? store.get("bot", msg.botId) : undefined;
    if (bot?.activity === "waiting-on-you") store.save("bot", { ...bot, activity: "idle" });
    return { json: { ok: true } };
  });
}
