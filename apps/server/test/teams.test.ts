// Team files: the largest file the client admits travels whole, imports keep
// skills switched off and routines paused, and addresses are fetched only
// where a test placed a file.
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import type { RunningServer } from "../src/app.js";
import { Client, startSignedIn } from "./helpers.js";

let srv: RunningServer;
let c: Client;
beforeEach(async () => {
  ({ srv, c } = await startSignedIn());
});
afterEach(() => srv.close());

async function exported(): Promise<string> {
  const bot = (await c.post("/api/bots", { name: "Ada", section: "Ops" })).json.bot;
  await c.put("/api/skills/notes", { description: "Take notes.", body: "# Notes" });
  await c.patch(`/api/bots/${bot.id}`, { skills: ["notes"] });
  await c.post("/api/routines", { name: "Daily", prompt: "Go", target: { kind: "bot", id: bot.id }, schedule: { kind: "weekly", days: [1], time: "09:00" }, timezone: "UTC", runLimitMinutes: null });
  return (await c.post("/api/teams/export", { section: "Ops" })).json.markdown;
}

describe("team files", () => {
  it.each([
    ["quotes", '"'],
    ["line breaks", "\n"],
    ["control characters", "\u0001"],
  ])("previews and imports a 1,000,000-character file full of %s", async (_, pad) => {
    const markdown = await exported();
    const text = pad.repeat(1_000_000 - markdown.length) + markdown;
    expect(text).toHaveLength(1_000_000);
    const preview = await c.post("/api/teams/preview", { text });
    expect(preview.status).toBe(200);
    expect(preview.json.text).toBe(text);
    expect((await c.post("/api/teams/import", { text: preview.json.text })).status).toBe(200);
    expect((await c.post("/api/teams/preview", { text: text + "x" })).json.issues).toEqual(["text must be at most 1000000 characters"]);
  });

  it("creates imported bots with skills off and routines paused", async () => {
    const markdown = await exported();
    await c.post("/api/teams/import", { text: markdown });
    const snap = (await c.get("/api/bootstrap")).json;
    const copies = snap.bots.filter((b: { name: string }) => b.name === "Ada");
    expect(copies.map((b: { skills: string[] }) => b.skills)).toEqual([["notes"], []]);
    expect(snap.routines.map((r: { enabled: boolean }) => r.enabled)).toEqual([true, false]);
  });

  it("reads a file from an address only where the test controls placed one", async () => {
    const markdown = await exported();
    const url = "https://example.com/team.md";
    expect((await c.post("/api/teams/preview", { url })).status).toBe(400);
    await c.post("/__test/team-address", { url, text: markdown });
    const preview = (await c.post("/api/teams/preview", { url })).json;
    expect(preview).toMatchObject({ name: "Ops", text: markdown });
  });
});

describe("kesta templates", () => {
  it("reports unknown skills as failures and the plugins the agents still need to connect", async () => {
    const outbound = (await c.get("/api/templates")).json.templates.find((t: { id: string }) => t.id === "outbound");
    expect(outbound.requires).toEqual(["treg", "vapi"]);
    expect(outbound.plugins.map((p: { ref: string; status: string }) => [p.ref, p.status])).toEqual([
      ["github@tolvane", "available"],
      ["weather@tolvane", "available"],
      ["sentry@tolvane", "available"],
      ["screen-reader@tolvane", "unsupported"],
    ]);
    const result = (await c.post("/api/templates/outbound/import")).json;
    expect(result.botIds).toHaveLength(3);
    expect(result.failures).toEqual([{ bot: "Noor", skill: "acme/skills/pipeline-forecast", error: "not in the bundled catalogue" }]);
    expect(result.plugins).toEqual([
      { ref: "github@tolvane", status: "disconnected" },
      { ref: "weather@tolvane", status: "connected" },
      { ref: "sentry@tolvane", status: "needs_token" },
      { ref: "screen-reader@tolvane", status: "unsupported" },
    ]);
    const single = (await c.post("/api/templates/outbound/import", { agent: "caller" })).json;
    expect(single).toMatchObject({ botIds: [expect.any(String)], skills: [{ status: "existing" }], plugins: [{ ref: "weather@tolvane", status: "connected" }] });
  });
});
