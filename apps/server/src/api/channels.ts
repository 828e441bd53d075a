// Channels: creating one (with its first thread), changing and deleting it,
// and the checks of its members and responder.

import type { Channel } from "@tolvane/wire";
import type { App } from "../context.js";
import type { Reader } from "../valid.js";
import { deleteWithTurns } from "./threads.js";

// A channel's own texts in an imported team file, held to the limits of the channel body's schema.
export const readChannelName = (v: Reader, required: boolean) => v.str("name", { required, max: 80, trim: true, nonEmpty: true });
export const readChannelText = (v: Reader, key: "description" | "instructions") => v.str(key, { max: key === "description" ? 2000 : 20000 });

/** Ids that name no bot (a member deleted meanwhile, one the client kept) are dropped rather than refusing the whole save. */
function knownMembers<T extends { members?: string[] }>(app: App, input: T): T {
  if (!input.members) return input;
  return { ...input, members: [...new Set(input.members.filter((id) => app.store.get("bot", id) !== undefined))] };
}

/** A member responder whose bot is no member falls back to mentions. */
function fixResponder(c: Channel): Channel {
  if (c.responder.kind === "member" && !c.members.includes(c.responder.botId)) return { ...c, responder: { kind: "mentions" } };
  return c;
}

export function registerChannels(app: App): void {
  const r = app.router;
  const { store } = app;

  r.add("createChannel", (ctx) => {
    const channel = store.save("channel", fixResponder(store.makeChannel(knownMembers(app, ctx.body))));
    const thread = store.save("thread", store.makeThread("channel", channel.id));
    return { json: { channel, thread } };
  });

  r.add("patchChannel", (ctx) => {
    const cur = store.must("channel", ctx.params.id!);
    return { json: { channel: store.save("channel", fixResponder({ ...cur, ...knownMembers(app, ctx.body) })) } };
  });

  r.add("deleteChannel", (ctx) => deleteWithTurns(app, "channel", ctx.params.id!));
}
