// Threads: a bot's or a channel's new thread, its title, read mark and
// archiving, and the deletion of an owner with its threads' running turns.

import type { Thread } from "@tolvane/wire";
import type { App } from "../context.js";

/**
 * Deletes a bot, channel or mission with what it owns. The turns running in
 * the threads that go with it end first, as an interrupt ends them: the reply
 * so far is kept, the turn's end is sent and the bot is idle again.
 */
export function deleteWithTurns(app: App, kind: "bot" | "channel" | "mission", id: string): void {
  for (const threadId of app.store.threadsDeletedWith(kind, id)) app.engine.interrupt(threadId);
  if (kind === "bot") app.store.deleteBot(id);
  else if (kind === "channel") app.store.deleteChannel(id);
  else app.store.deleteMission(id);
}

export function registerThreads(app: App): void {
  const r = app.router;
  const { store } = app;

  r.add("createThread", (ctx) => {
    store.must("bot", ctx.params.botId!);
    return { json: { thread: store.save("thread", store.makeThread("bot", ctx.params.botId!, ctx.body?.title)) } };
  });

  r.add("createChannelThread", (ctx) => {
    store.must("channel", ctx.params.id!);
    return { json: { thread: store.save("thread", store.makeThread("channel", ctx.params.id!, ctx.body?.title)) } };
  });

  // markRead and patchThread share the route; the body tells them apart.
  r.add("patchThread", (ctx) => {
    const cur = store.must("thread", ctx.params.threadId!);
    const { read, title, archived } = ctx.body;
    const next: Thread = { ...cur };
    if (read) next.lastReadAt = Math.max(Date.now(), cur.updatedAt);
    if (title !== undefined) next.title = title;
    if (archived !== undefined) next.archived = archived;
    return { json: { thread: store.save("thread", next) } };
  });
}
