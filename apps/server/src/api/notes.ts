// A bot's notes: topics, their text and the history of edits.

import { topicNameProblem, type MemoryEdit } from "@tolvane/wire";
import type { App } from "../context.js";
import { invalid, notFound } from "../http.js";
import type { Ctx } from "../router.js";
import { newId } from "../store.js";

interface MemoryDoc {
  botId: string;
  topic: string;
  content: string;
}

export function registerNotes(app: App): void {
  const r = app.router;
  const { store, docs } = app;

  const memTopics = (botId: string) => docs.list<MemoryDoc>("memory").filter((m) => m.botId === botId);
  const topicParam = (ctx: Ctx) => {
    const t = ctx.params.topic!;
    const problem = topicNameProblem(t);
    if (problem) throw invalid(problem);
    return t;
  };
  r.add("notes", (ctx) => {
    store.must("bot", ctx.params.botId!);
    const topics = memTopics(ctx.params.botId!);
    const core = topics.find((t) => t.topic === "core")?.content ?? "";
    const list = [{ topic: "core", size: core.length }, ...topics.filter((t) => t.topic !== "core").map((t) => ({ topic: t.topic, size: t.content.length }))];
    return { json: { topics: list, core } };
  });
  r.add("notesHistory", (ctx) => {
    store.must("bot", ctx.params.botId!);
    const edits = docs
      .list<MemoryEdit & { botId: string }>("memedit")
      .filter((e) => e.botId === ctx.params.botId)
      .reverse()
      .map(({ botId: _b, ...e }) => e);
    return { json: { edits } };
  });
  r.add("notesTopic", (ctx) => {
    store.must("bot", ctx.params.botId!);
    const topic = topicParam(ctx);
    const doc = docs.get<MemoryDoc>("memory", memKey(ctx.params.botId!, topic));
    if (!doc && topic !== "core") throw notFound();
    return { json: { topic, content: doc?.content ?? "" } };
  });
  r.add("saveNotes", (ctx) => {
    const botId = store.must("bot", ctx.params.botId!).id;
    const topic = topicParam(ctx);
    const { content } = ctx.body;
    writeNotes(app, botId, topic, content, "user");
    return { json: { topic, content } };
  });
}

const memKey = (botId: string, topic: string) => `${botId}\u0000${topic}`;

/** Stores a topic's text and records the edit under `actor`. */
function writeNotes(app: App, botId: string, topic: string, content: string, actor: string): void {
  const before = app.docs.get<MemoryDoc>("memory", memKey(botId, topic))?.content ?? "";
  app.docs.put("memory", memKey(botId, topic), { botId, topic, content });
  const id = newId("edit");
  app.docs.put("memedit", id, { id, botId, actor, topic, chars: content.length - before.length, at: Date.now() });
}

export const notesTestControls = {
  /** The bot itself rewrites one of its topics, as a turn of its own would. */
  botEdit(app: App, botId: string, topic: string, content: string): void {
    app.store.must("bot", botId);
    const problem = topicNameProblem(topic);
    if (problem) throw invalid(problem);
    writeNotes(app, botId, topic, content, "bot");
  },
};
