// Missions on the server: the evaluation scheduler with its daily limit, the
// statuses a client may set, and the scripted folder chooser and listing root
// of the test controls.
import { mkdirSync, mkdtempSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import type { RunningServer } from "../src/app.js";
import { Client, startSignedIn } from "./helpers.js";

let srv: RunningServer;
let c: Client;

beforeEach(async () => {
  ({ srv, c } = await startSignedIn());
});
afterEach(async () => {
  await srv.close();
});

async function newMission(extra: Record<string, unknown> = {}) {
  const bot = (await c.post("/api/bots", { name: "Rory" })).json.bot;
  const res = await c.post("/api/missions", {
    name: "Launch",
    description: "",
    goal: "Ship it",
    folder: "/tmp",
    bots: [bot.id],
    commanderModel: { engineId: "echo", model: "echo-1" },
    timezone: "UTC",
    autoContinue: true,
    evalSchedule: { kind: "interval", everyMinutes: 60, startAt: tomorrowAt(9, 0) },
    maxRunsPerDay: 2,
    ...extra,
  });
  expect(res.status).toBe(200);
  return res.json.mission;
}

/** Tomorrow (in UTC) at a time of day in UTC: a start in the future at a chosen hour. */
function tomorrowAt(hour: number, minute: number): number {
  const d = new Date();
  d.setUTCDate(d.getUTCDate() + 1);
  return d.setUTCHours(hour, minute, 0, 0);
}

const runs = async (id: string) => (await c.get(`/api/missions/${id}/runs`)).json.runs as { status: string; trigger: string; summary: string }[];
const mission = async (id: string) => (await c.get(`/api/missions/${id}`)).json.mission;

describe("mission scheduler", () => {
  it("evaluates a due mission, keeps to the daily limit with a skipped run and moves the next time on", async () => {
    const m = await newMission();
    expect(m.nextEvalAt).toBeGreaterThan(Date.now());
    let at = m.nextEvalAt as number;
    for (let i = 0; i < 3; i++) {
      await c.post("/__test/missions/tick", { at });
      const next = (await mission(m.id)).nextEvalAt;
      expect(next).toBeGreaterThan(at);
      at = next;
    }
    const list = await runs(m.id);
    // Newest first: the third scheduled evaluation of the day was over the limit.
    expect(list.map((r) => [r.trigger, r.status])).toEqual([
      ["schedule", "skipped"],
      ["schedule", "done"],
      ["schedule", "done"],
    ]);
    expect(list[0]!.summary).toBe("Daily limit of 2 evaluations reached.");
    // An evaluation asked for by hand is outside the budget.
    expect((await c.post(`/api/missions/${m.id}/evaluate`)).json.run.status).toBe("done");
  });

  // Three hourly evaluations with a limit of 2 a day: whether the third is
  // over the limit depends on the calendar day of the mission's time zone.
  const days: [string, string, number, string][] = [
    ["all on one day", "UTC", 9, "skipped"],
    ["the third after midnight", "UTC", 22, "done"],
    ["across midnight in the mission's zone", "Europe/Berlin", 21, "done"],
  ];
  it.each(days)("counts the daily limit by the mission's day: %s (%s)", async (_, timezone, hour, third) => {
    const m = await newMission({ timezone, evalSchedule: { kind: "interval", everyMinutes: 60, startAt: tomorrowAt(hour, 30) } });
    for (let at = m.nextEvalAt as number, i = 0; i < 3; i++, at += 3_600_000) await c.post("/__test/missions/tick", { at });
    expect((await runs(m.id)).map((r) => r.status)).toEqual([third, "done", "done"]);
  });

  it("leaves a mission that is not yet due alone", async () => {
    const m = await newMission();
    await c.post("/__test/missions/tick", { at: m.nextEvalAt - 1 });
    expect(await runs(m.id)).toEqual([]);
    expect((await mission(m.id)).nextEvalAt).toBe(m.nextEvalAt);
  });

  it("skips an evaluation asked for on a paused mission, with a summary", async () => {
    const m = await newMission();
    await c.patch(`/api/missions/${m.id}`, { status: "paused" });
    expect((await mission(m.id)).nextEvalAt).toBeNull();
    const { run } = (await c.post(`/api/missions/${m.id}/evaluate`)).json;
    expect(run).toMatchObject({ status: "skipped", summary: "The mission is paused." });
  });

  it("refuses the status achieved from a client", async () => {
    const m = await newMission();
    const res = await c.patch(`/api/missions/${m.id}`, { status: "achieved" });
    expect(res.status).toBe(400);
    expect((await mission(m.id)).status).toBe("active");
  });
});

describe("folder test controls", () => {
  it("answers the chooser with 501 until a choice is scripted, then once with it", async () => {
    expect((await c.post("/api/fs/choose-folder", {})).status).toBe(501);
    await c.post("/__test/fs/choose-folder", { path: "/srv/app" });
    expect((await c.post("/api/fs/choose-folder", {})).json).toEqual({ path: "/srv/app" });
    await c.post("/__test/fs/choose-folder", { path: null });
    expect((await c.post("/api/fs/choose-folder", {})).json).toEqual({ path: null });
    expect((await c.post("/api/fs/choose-folder", {})).status).toBe(501);
  });

  it("lists a fixture tree as the home folder", async () => {
    const home = mkdtempSync(path.join(os.tmpdir(), "tvn-home-"));
    mkdirSync(path.join(home, "projects", "app"), { recursive: true });
    await c.post("/__test/fs/home", { path: home });
    const top = (await c.get("/api/fs/dirs")).json;
    expect(top).toMatchObject({ path: home, parent: null, home, dirs: [{ name: "projects" }] });
    const inner = (await c.get(`/api/fs/dirs?path=${encodeURIComponent(path.join(home, "projects"))}`)).json;
    expect(inner.dirs).toEqual([{ name: "app", path: path.join(home, "projects", "app") }]);
  });
});
