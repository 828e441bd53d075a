// The settings families behind the settings modal and the bot panel: keys
// that never travel back out, notes topics that cannot collide with other
// routes, and the test controls that give each tab real content.
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import type { RunningServer } from "../src/app.js";
import { Client, startSignedIn } from "./helpers.js";

let srv: RunningServer;
let c: Client;
beforeEach(async () => {
  ({ srv, c } = await startSignedIn());
});
afterEach(() => srv.close());

const newBot = async (name: string) => (await c.post("/api/bots", { name })).json.bot as { id: string };

describe("keys", () => {
  it("keeps a saved value out of every answer, frame, error and log, and names the environment as a source", async () => {
    const secret = "sk-live-7f3a9c-do-not-show";
    const live = await c.stream();
    await live.until((f) => f.kind === "hello");
    const before = process.env.MISTRAL_API_KEY;
    process.env.MISTRAL_API_KEY = "from-the-environment";
    try {
      const put = await c.put("/api/secrets/OPENAI_API_KEY", { value: `  ${secret} ` });
      expect(put.json.secrets.slice(0, 3)).toEqual([
        { name: "OPENAI_API_KEY", configured: true, source: "app" },
        { name: "OPENROUTER_API_KEY", configured: false, source: null },
        { name: "MISTRAL_API_KEY", configured: true, source: "env" },
      ]);
      await live.until((f) => f.kind === "settings");
      // A refused value is not echoed either.
      const refused = await c.put("/api/secrets/OPENAI_API_KEY", { value: secret.repeat(1000) });
      expect(refused.status).toBe(400);
      const seen = [
        put.text,
        refused.text,
        (await c.get("/api/settings")).text,
        (await c.get("/api/bootstrap")).text,
        (await c.get("/__test/requests")).text,
        JSON.stringify(live.frames),
      ];
      for (const text of seen) expect(text).not.toContain(secret);
    } finally {
      if (before === undefined) delete process.env.MISTRAL_API_KEY;
      else process.env.MISTRAL_API_KEY = before;
      live.close();
    }
  });
});

describe("notes topics", () => {
  it.each([
    ["history", 400],
    ["x".repeat(121), 400],
    [" ", 400],
    ["x".repeat(120), 200],
    ["plans", 200],
  ])("a topic named %j is answered %i", async (topic, status) => {
    const bot = await newBot("Memo");
    const path = `/api/bots/${bot.id}/memory/${encodeURIComponent(topic)}`;
    expect((await c.put(path, { content: "text" })).status).toBe(status);
    if (status === 200) expect((await c.get(path)).json).toEqual({ topic, content: "text" });
  });

  it("records the bot's own edits beside the person's, newest first", async () => {
    const bot = await newBot("Memo");
    await c.put(`/api/bots/${bot.id}/memory/core`, { content: "hello world" });
    expect((await c.post("/__test/notes/bot-edit", { botId: bot.id, topic: "core", content: "hello" })).status).toBe(200);
    expect((await c.post("/__test/notes/bot-edit", { botId: bot.id, topic: "history", content: "x" })).status).toBe(400);
    const edits = (await c.get(`/api/bots/${bot.id}/memory/history`)).json.edits;
    expect(edits.map((e: { actor: string; chars: number }) => [e.actor, e.chars])).toEqual([
      ["bot", -6],
      ["user", 11],
    ]);
    expect((await c.get(`/api/bots/${bot.id}/memory/core`)).json.content).toBe("hello");
  });
});

describe("test controls for the settings tabs", () => {
  it("seeds usage rows with their costs, summed by bot and by engine", async () => {
    const bot = await newBot("Spender");
    const rows = [
      { botId: bot.id, engineId: "echo", input: 1200, output: 300, costUsd: 0.25 },
      { botId: bot.id, engineId: "echo", input: 800, output: 700, costUsd: 1.5 },
      { botId: bot.id, engineId: "echo", input: 1, output: 1, costUsd: 9, month: "2020-01" },
    ];
    expect((await c.post("/__test/usage", { rows })).status).toBe(200);
    expect((await c.post("/__test/usage", { rows: [{ botId: bot.id, engineId: "echo", input: -1, output: 0, costUsd: 0 }] })).status).toBe(400);
    const u = (await c.get("/api/usage")).json;
    expect(u).toMatchObject({ turns: 2, totalCostUsd: 1.75 });
    expect(u.byBot).toEqual([{ key: bot.id, label: "Spender", turns: 2, input: 2000, output: 1000, costUsd: 1.75 }]);
    expect(u.byEngine[0]).toMatchObject({ key: "echo", turns: 2, costUsd: 1.75 });
  });

  it("seeds allowed commands that the list shows and removal deletes", async () => {
    const seeded = (await c.post("/__test/allowlist", { commands: [{ command: "npm test", cwd: "/srv/app" }, { command: "ls", botId: "bot_x" }] })).json.commands;
    expect((await c.get("/api/allowlist")).json.commands).toEqual(seeded);
    expect((await c.del(`/api/allowlist/${seeded[0].id}`)).status).toBe(204);
    expect((await c.get("/api/allowlist")).json.commands).toEqual([seeded[1]]);
  });

  it("makes computer kinds available until the control is taken back", async () => {
    const availability = { vm: { ok: true }, cloud: { ok: false, reason: "No key" }, host: { ok: true } };
    expect((await c.post("/__test/computers/kinds", { availability: { vm: { ok: "yes" } } })).status).toBe(400);
    await c.post("/__test/computers/kinds", { availability });
    expect((await c.get("/api/computers")).json.availability).toEqual(availability);
    await c.post("/__test/computers/kinds", { availability: null });
    expect((await c.get("/api/computers")).json.availability.vm.ok).toBe(false);
  });
});
