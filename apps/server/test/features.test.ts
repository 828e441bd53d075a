// Representative operations of each family, over real HTTP.
import http from "node:http";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import type { RunningServer } from "../src/app.js";
import { echoReply } from "../src/engine.js";
import { Client, sleep, startSignedIn } from "./helpers.js";
import type { Message } from "@tolvane/wire";

let srv: RunningServer;
let c: Client;
beforeEach(async () => {
  ({ srv, c } = await startSignedIn());
});
afterEach(() => srv.close());

const newBot = async (name: string, extra: object = {}) => (await c.post("/api/bots", { name, ...extra })).json;

async function waitFor<T>(fn: () => Promise<T | undefined>, ms = 3000): Promise<T> {
  const end = Date.now() + ms;
  for (;;) {
    const v = await fn();
    if (v !== undefined) return v;
    if (Date.now() > end) throw new Error("timed out");
    await sleep(20);
  }
}

describe("bots, channels, threads, messages", () => {
  it("validates inputs with issues, patches single fields and cascades deletes", async () => {
    const bad = await c.post("/api/bots", { name: " ", approvalMode: "yolo", model: 3 });
    expect(bad.status).toBe(400);
    expect(bad.json.error).toBe("invalid");
    expect(bad.json.issues).toHaveLength(3);

    const a = await newBot("Ada", { model: { engineId: "echo", model: "echo-1" } });
    const b = await newBot("Bo");
    expect(a.thread).toMatchObject({ ownerKind: "bot", ownerId: a.bot.id });
    const pinned = (await c.patch(`/api/bots/${a.bot.id}`, { pinned: true })).json.bot;
    expect({ ...pinned, pinned: false }).toEqual(a.bot);

    const ch = (await c.post("/api/channels", { name: "team", description: "", instructions: "", section: "", cwd: "", members: [a.bot.id, b.bot.id], responder: { kind: "member", botId: b.bot.id } })).json;
    expect(ch.channel.section).toBeNull();
    // Ids that name no bot are dropped, the rest saved; a lead among them falls back to mentions.
    const kept = await c.patch(`/api/channels/${ch.channel.id}`, { members: ["gone", a.bot.id, "gone", b.bot.id], responder: { kind: "member", botId: "gone" } });
    expect(kept.status).toBe(200);
    expect(kept.json.channel).toMatchObject({ members: [a.bot.id, b.bot.id], responder: { kind: "mentions" } });
    await c.del(`/api/bots/${b.bot.id}`);
    const snap = (await c.get("/api/bootstrap")).json;
    const channel = snap.channels.find((x: { id: string }) => x.id === ch.channel.id);
    expect(channel.members).toEqual([a.bot.id]);
    expect(channel.responder).toEqual({ kind: "mentions" });
    expect(snap.threads.some((t: { ownerId: string }) => t.ownerId === b.bot.id)).toBe(false);
  });

  it("pages messages newest page first with a before cursor; marks read; searches", async () => {
    const { thread } = await newBot("Pager");
    const msgs = Array.from({ length: 60 }, (_, i) => ({ threadId: thread.id, role: "user", kind: "text", text: `note ${i}` }));
    for (const m of msgs) await c.post("/__test/messages", { message: m });
    const newest = (await c.get(`/api/threads/${thread.id}/messages`)).json;
    expect(newest.messages).toHaveLength(50);
    expect(newest.messages.at(-1).text).toBe("note 59");
    const older = (await c.get(`/api/threads/${thread.id}/messages?before=${newest.nextBefore}`)).json;
    expect(older.messages.map((m: Message) => m.text)).toEqual(Array.from({ length: 10 }, (_, i) => `note ${i}`));
    expect(older.nextBefore).toBeNull();

    const read = (await c.patch(`/api/threads/${thread.id}`, { read: true })).json.thread;
    expect(read.lastReadAt).toBeGreaterThanOrEqual(read.updatedAt);
    const renamed = (await c.patch(`/api/threads/${thread.id}`, { title: "Plans", archived: true })).json.thread;
    expect(renamed).toMatchObject({ title: "Plans", archived: true });
    expect((await c.get(`/api/search?q=${encodeURIComponent("NOTE 5")}`)).json.messages.map((m: Message) => m.text)).toContain("note 59");
  });

  it("channel replies follow the responder: mentions pick the named bot", async () => {
    const a = await newBot("Ada");
    const b = await newBot("Bo");
    const ch = (await c.post("/api/channels", { name: "pair", members: [a.bot.id, b.bot.id], responder: { kind: "mentions" } })).json;
    await c.post(`/api/threads/${ch.thread.id}/messages`, { text: "@Bo hi", sendId: "1" });
    const page = await waitFor(async () => {
      const p = (await c.get(`/api/threads/${ch.thread.id}/messages`)).json;
      return p.messages.length >= 2 ? p : undefined;
    });
    expect(page.messages[1]).toMatchObject({ botId: b.bot.id, text: echoReply("@Bo hi") });
  });

  it("answers an approval card once; remember saves the command", async () => {
    const { bot, thread } = await newBot("Ops");
    const card = { type: "approval", requestId: "rq1", tool: "shell", summary: "list files", command: { command: "ls -la", cwd: "/tmp" }, allowSession: true, status: "pending" };
    const m = (await c.post("/__test/messages", { message: { threadId: thread.id, role: "bot", kind: "card", botId: bot.id, card } })).json.message;
    expect((await c.post(`/api/threads/${thread.id}/requests/rq1`, { kind: "allow", remember: true })).json).toEqual({ ok: true });
    expect((await c.post(`/api/threads/${thread.id}/requests/rq1`, { kind: "deny" })).status).toBe(409);
    const page = (await c.get(`/api/threads/${thread.id}/messages`)).json;
    expect(page.messages.find((x: Message) => x.id === m.id).card.status).toBe("allowed");
    const cmds = (await c.get("/api/allowlist")).json.commands;
    expect(cmds).toEqual([{ id: expect.any(String), command: "ls -la", botId: bot.id, cwd: "/tmp" }]);
    expect((await c.del(`/api/allowlist/${cmds[0].id}`)).status).toBe(204);
  });
});

describe("settings, keys, notes, usage, voice, folders", () => {
  it("patches settings and keys; key values never reach the client", async () => {
    expect((await c.patch("/api/settings", { monthlyCapUsd: -1 })).status).toBe(400);
    const s = (await c.patch("/api/settings", { theme: "dark", profileName: "  Sam " })).json.settings;
    expect(s).toMatchObject({ theme: "dark", profileName: "Sam" });
    const secrets = (await c.put("/api/secrets/OPENAI_API_KEY", { value: "sk-very-secret" })).json.secrets;
    expect(secrets.find((x: { name: string }) => x.name === "OPENAI_API_KEY")).toEqual({ name: "OPENAI_API_KEY", configured: true, source: "app" });
    expect((await c.get("/api/settings")).text).not.toContain("sk-very-secret");
    expect((await c.put("/api/secrets/NOPE", { value: "x" })).status).toBe(404);
    expect((await c.del("/api/secrets/OPENAI_API_KEY")).json.secrets[0].configured).toBe(false);
  });

  it("keeps a bot's notes with their edit history; topics with a slash stay one segment", async () => {
    const { bot } = await newBot("Memo");
    const topic = encodeURIComponent("a/b");
    await c.put(`/api/bots/${bot.id}/memory/${topic}`, { content: "hello" });
    expect((await c.get(`/api/bots/${bot.id}/memory/${topic}`)).json).toEqual({ topic: "a/b", content: "hello" });
    const notes = (await c.get(`/api/bots/${bot.id}/memory`)).json;
    expect(notes.topics).toEqual([{ topic: "core", size: 0 }, { topic: "a/b", size: 5 }]);
    expect((await c.get(`/api/bots/${bot.id}/memory/history`)).json.edits[0]).toMatchObject({ topic: "a/b", chars: 5 });
  });

  it("counts turns in usage, speaks a WAV, refuses the folder dialog and folders outside home", async () => {
    const { thread } = await newBot("Talker");
    await c.post(`/api/threads/${thread.id}/messages`, { text: "count me", sendId: "u1" });
    const usage = await waitFor(async () => {
      const u = (await c.get("/api/usage")).json;
      return u.turns === 1 ? u : undefined;
    });
    expect(usage.byBot[0].label).toBe("Talker");
    expect((await c.get("/api/usage?month=2026-13")).status).toBe(400);

    const audio = await c.post("/api/voice/speak", { text: "hello world" });
    expect(audio.headers["content-type"]).toBe("audio/wav");
    expect(audio.text.startsWith("RIFF")).toBe(true);
    expect((await c.post("/api/fs/choose-folder", {})).status).toBe(501);
    expect((await c.get(`/api/fs/dirs?path=${encodeURIComponent("/etc")}`)).status).toBe(403);
    expect((await c.get(`/api/fs/dirs?path=${encodeURIComponent("../..")}`)).status).toBe(403);
    const home = (await c.get("/api/fs/dirs")).json;
    expect(home.parent).toBeNull();
    expect(home.path).toBe(home.home);
  });
});

describe("skills, plugins, connected apps", () => {
  it("previews, imports and saves skills; refuses bad names", async () => {
    const text = "---\nname: Weekly Digest\ndescription: Sum up the week\n---\n# Digest\nDo it.";
    const preview = (await c.post("/api/skills/preview", { text })).json;
    expect(preview).toEqual({ skill: { name: "weekly-digest", description: "Sum up the week", body: "# Digest\nDo it." }, exists: false });
    await c.post("/api/skills/import", preview.skill);
    expect((await c.post("/api/skills/preview", { text })).json.exists).toBe(true);
    expect((await c.put("/api/skills/Bad%20Name", { description: "", body: "" })).status).toBe(400);
    const saved = (await c.put("/api/skills/weekly-digest", { description: "d", body: "b" })).json.skill;
    expect(saved).toEqual({ name: "weekly-digest", description: "d", body: "b", source: "import" });
  });

  it("connects an oauth plugin through the local authorisation page", async () => {
    await c.post("/api/plugins/add", { ref: "github@tolvane" });
    const res = (await c.post("/api/plugins/connect", { ref: "github@tolvane" })).json;
    expect(res.status).toBe("authorizing");
    const u = new URL(res.authUrl);
    expect(u.href).toMatch(new RegExp(`^http://127\\.0\\.0\\.1:${srv.port}/api/plugins/oauth/start/`));
    const browser = new Client(srv.port);
    const page = await browser.get(u.pathname + u.search);
    const action = /action="([^"]+\/confirm[^"]*)"/.exec(page.text)![1]!.replace(/&#38;/g, "&");
    expect((await browser.post(action, undefined, { headers: { origin: u.origin } })).status).toBe(200);
    const state = (await c.get("/api/plugins")).json.plugins.find((p: { ref: string }) => p.ref === "github@tolvane");
    expect(state).toMatchObject({ installed: true, status: "connected" });
    // The page works once.
    expect((await browser.post(action, undefined, { headers: { origin: u.origin } })).status).toBe(400);
  });

  it("connected apps need their key first", async () => {
    expect((await c.get("/api/connectors")).json).toEqual({ configured: false, services: [] });
    expect((await c.post("/api/connectors/github/authorize", {})).json.error).toBe("connectors_not_configured");
    await c.put("/api/secrets/COMPOSIO_API_KEY", { value: "k" });
    expect((await c.get("/api/connectors/catalog?q=git")).json.toolkits.map((t: { slug: string }) => t.slug)).toEqual(["github"]);
    expect((await c.post("/api/connectors/github/authorize", { alias: "work" })).json.url).toContain("/api/plugins/oauth/start/");
  });
});

describe("routines, webhooks, missions, teams, templates", () => {
  it("creates a routine, plans it on the calendar, runs it by hand and by webhook", async () => {
    await srv.close();
    ({ srv, c } = await startSignedIn({ webhookPort: 0, echoDelayMs: 1 }));
    const { bot } = await newBot("Rory");
    const input = { name: "Standup", prompt: "What's up?", target: { kind: "bot", id: bot.id }, schedule: { kind: "weekly", days: [1, 3], time: "09:00" }, timezone: "UTC", runLimitMinutes: null };
    expect((await c.post("/api/routines", { ...input, timezone: "Mars/Base" })).json.issues).toEqual(["timezone must be an IANA time zone name"]);
    const routine = (await c.post("/api/routines", input)).json.routine;
    expect(new Date(routine.nextRunAt).getUTCHours()).toBe(9);
    const from = Date.UTC(2026, 0, 4); // a Sunday
    const cal = (await c.get(`/api/routines/calendar?from=${from}&until=${from + 7 * 86400000}`)).json.occurrences;
    expect(cal.map((o: { at: number }) => new Date(o.at).toISOString())).toEqual(["2026-01-05T09:00:00.000Z", "2026-01-07T09:00:00.000Z"]);

    const run = (await c.post(`/api/routines/${routine.id}/run`)).json.run;
    expect(run).toMatchObject({ status: "running", trigger: "manual" });
    await waitFor(async () => ((await c.get(`/api/routines/${routine.id}/runs`)).json.runs[0].status === "done" ? true : undefined));

    const hook = (await c.post(`/api/routines/${routine.id}/webhooks`, { name: "ci" })).json;
    const post = (secret: string) =>
      new Promise<number>((resolve) => {
        const u = new URL(hook.url);
        const req = http.request({ host: u.hostname, port: u.port, path: u.pathname, method: "POST", headers: { authorization: `Bearer ${secret}` } }, (res) => {
          res.resume();
          resolve(res.statusCode!);
        });
        req.end();
      });
    expect(await post("wrong")).toBe(401);
    expect(await post(hook.secret)).toBe(202);
    const hookId = (await c.get("/api/routines")).json.webhooks[0].id;
    const deliveries = (await c.get(`/api/routines/webhooks/${hookId}/deliveries`)).json.deliveries;
    expect(deliveries.map((d: { status: string }) => d.status)).toEqual(["accepted", "rejected"]);
    const rotated = (await c.post(`/api/routines/webhooks/${hookId}/rotate`)).json;
    expect(await post(hook.secret)).toBe(401);
    expect(await post(rotated.secret)).toBe(202);
  });

  it("creates a mission with its Commander, channel and chat; tasks; deleting it cascades", async () => {
    const { bot } = await newBot("Kit");
    const input = { name: "Launch", description: "", goal: "Ship v1", folder: "/tmp", bots: [bot.id], commanderModel: { engineId: "echo", model: "echo-1" }, timezone: "UTC", autoContinue: false, evalSchedule: null, maxRunsPerDay: 5 };
    const mission = (await c.post("/api/missions", input)).json.mission;
    const snap = (await c.get("/api/bootstrap")).json;
    expect(snap.bots.find((b: { id: string }) => b.id === mission.commanderId).missionId).toBe(mission.id);
    expect(snap.channels.find((x: { id: string }) => x.id === mission.channelId).members).toEqual([mission.commanderId, bot.id]);

    const task = (await c.post(`/api/missions/${mission.id}/tasks`, { title: "Write docs", description: "", status: "todo", assigneeId: bot.id })).json.task;
    expect((await c.post(`/api/missions/${mission.id}/tasks`, { title: "x", status: "todo", assigneeId: "nobody" })).status).toBe(400);
    const doneTask = (await c.patch(`/api/missions/${mission.id}/tasks/${task.id}`, { status: "done" })).json.task;
    expect(doneTask.completedAt).not.toBeNull();
    const tt = (await c.post(`/api/missions/${mission.id}/tasks/${task.id}/thread`)).json;
    expect(tt.task.threadId).toBe(tt.thread.id);
    expect((await c.post(`/api/missions/${mission.id}/evaluate`)).json.run).toMatchObject({ progress: 100, summary: "1 of 1 tasks done." });

    expect((await c.del(`/api/missions/${mission.id}`)).status).toBe(204);
    const after = (await c.get("/api/bootstrap")).json;
    expect(after.missions).toEqual([]);
    expect(after.tasks).toEqual([]);
    expect(after.bots.map((b: { id: string }) => b.id)).toEqual([bot.id]);
    expect(after.channels).toEqual([]);
    expect(after.threads.map((t: { ownerId: string }) => t.ownerId)).toEqual([bot.id]);
  });

  it("exports a kesta as a team file that previews and imports; imports a template", async () => {
    const tpl = (await c.post("/api/templates/studio/import")).json;
    expect(tpl.section).toBe("Studio");
    expect(tpl.botIds).toHaveLength(3);
    expect(tpl.skills.map((s: { status: string }) => s.status)).toEqual(["installed", "installed"]);
    expect((await c.post("/api/templates/studio/import", { agent: "lead" })).json.skills).toEqual([{ status: "existing" }]);

    const exp = (await c.post("/api/teams/export", { section: "Studio", name: "My studio" })).json;
    expect(exp.counts).toMatchObject({ bots: 4, skills: 2 });
    const preview = (await c.post("/api/teams/preview", { text: exp.markdown })).json;
    expect(preview.skills.map((s: { status: string }) => s.status)).toEqual(["same", "same"]);
    expect((await c.post("/api/teams/preview", { text: "# not a team" })).status).toBe(400);
    const imported = (await c.post("/api/teams/import", { text: exp.markdown })).json;
    expect(imported.threadId).toEqual(expect.any(String));
    const bots = (await c.get("/api/bootstrap")).json.bots;
    expect(bots.filter((b: { section: string }) => b.section === "My studio")).toHaveLength(4);
  });
});
