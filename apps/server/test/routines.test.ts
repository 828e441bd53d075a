// The routine scheduler and the calendar: the schedule walk against a plain
// minute-by-minute reference, and the scheduler's handling of skips and pauses.
import { afterEach, describe, expect, it, vi } from "vitest";
import type { RoutineSchedule } from "@tolvane/wire";
import type { RunningServer } from "../src/app.js";
import http from "node:http";
import { occurrences, parseCron } from "../src/schedule.js";
import { DELIVERIES_KEPT, REFUSED_KEPT } from "../src/api/routines.js";
import { Client, startSignedIn } from "./helpers.js";

const MINUTE = 60_000;
const DAY = 86_400_000;

/** Every minute of the span, matched against the expression on the zone's wall clock. */
function reference(expr: string, tz: string, from: number, until: number): number[] {
  const c = parseCron(expr)!;
  const f = new Intl.DateTimeFormat("en-US", { timeZone: tz, hourCycle: "h23", month: "numeric", day: "numeric", hour: "numeric", minute: "numeric", weekday: "short" });
  const days = ["Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"];
  const out: number[] = [];
  for (let t = Math.ceil(from / MINUTE) * MINUTE; t < until; t += MINUTE) {
    const p = Object.fromEntries(f.formatToParts(t).map((x) => [x.type, x.value]));
    const dow = days.indexOf(p.weekday!);
    const day = Number(p.day);
    const dayOk = c.domAny && c.dowAny ? true : c.domAny ? c.dow.has(dow) : c.dowAny ? c.dom.has(day) : c.dom.has(day) || c.dow.has(dow);
    if (dayOk && c.month.has(Number(p.month)) && c.hour.has(Number(p.hour) % 24) && c.minute.has(Number(p.minute))) out.push(t);
  }
  return out;
}

describe("schedule walk", () => {
  // Weeks around both daylight-saving changes of 2026 in Europe and the US,
  // and a zone with a half-hour offset.
  const spans: [string, number][] = [
    ["Europe/Berlin", Date.UTC(2026, 2, 25)],
    ["Europe/Berlin", Date.UTC(2026, 9, 22)],
    ["America/New_York", Date.UTC(2026, 2, 5)],
    ["Asia/Kolkata", Date.UTC(2026, 5, 1)],
  ];
  const exprs = ["0 * * * *", "30 0 * * *", "30 2 * * *", "*/7 9-17 * * 1-5", "15,45 23 * * 0", "0 0 1,15 * 3"];

  it.each(spans)("finds every time the reference finds, in %s from %d", (tz, from) => {
    for (const expr of exprs) {
      expect(occurrences({ kind: "cron", expr }, tz, from, from + 7 * DAY), expr).toEqual(reference(expr, tz, from, from + 7 * DAY));
    }
  });

  it.each<[RoutineSchedule, number]>([
    [{ kind: "cron", expr: "*/5 * * * *" }, 2016],
    [{ kind: "interval", everyMinutes: 5, startAt: 0 }, 2016],
    [{ kind: "weekly", days: [0, 1, 2, 3, 4, 5, 6], time: "09:00" }, 7],
  ])("bounds %j only by the span", (schedule, count) => {
    expect(occurrences(schedule, "UTC", Date.UTC(2026, 0, 1), Date.UTC(2026, 0, 8))).toHaveLength(count);
  });
});

describe("scheduler", () => {
  let srv: RunningServer;
  let c: Client;
  afterEach(() => srv.close());

  it("moves a skipped routine's next run on, and keeps the next run of a paused one", async () => {
    ({ srv, c } = await startSignedIn());
    const bot = (await c.post("/api/bots", { name: "Rory" })).json.bot;
    const input = { name: "Hourly", prompt: "Go", target: { kind: "bot", id: bot.id }, schedule: { kind: "interval", everyMinutes: 60, startAt: 0 }, timezone: "UTC", runLimitMinutes: null };
    const routine = (await c.post("/api/routines", input)).json.routine;
    const paused = (await c.patch(`/api/routines/${routine.id}`, { enabled: false })).json.routine;
    expect(paused.nextRunAt).toBe(routine.nextRunAt);
    await c.patch(`/api/routines/${routine.id}`, { enabled: true });

    await c.del(`/api/bots/${bot.id}`);
    await c.post("/__test/routines/tick", { at: routine.nextRunAt });
    const runs = (await c.get(`/api/routines/${routine.id}/runs`)).json.runs;
    expect(runs).toMatchObject([{ status: "skipped", threadId: "" }]);
    const after = (await c.get("/api/routines")).json.routines[0];
    expect(after.nextRunAt).toBeGreaterThan(Date.now());
    // Due once more only at the next hour, not at the next tick.
    await c.post("/__test/routines/tick");
    expect((await c.get(`/api/routines/${routine.id}/runs`)).json.runs).toHaveLength(1);
  });

  it("keeps a stored routine in a zone that does not exist paused, with a 400, until it has a zone", async () => {
    ({ srv, c } = await startSignedIn());
    const bot = (await c.post("/api/bots", { name: "Rory" })).json.bot;
    // A row as files imported before zones were checked left it.
    const stored = srv.app.store.save("routine", {
      id: "rtn_old", name: "Daily", prompt: "Go", target: { kind: "bot", id: bot.id }, schedule: { kind: "weekly", days: [1], time: "09:00" },
      timezone: "Mars/Olympus", runLimitMinutes: null, enabled: false, nextRunAt: null, lastRunAt: null,
    });
    const on = await c.patch(`/api/routines/${stored.id}`, { enabled: true });
    expect([on.status, on.json.issues]).toEqual([400, ["timezone must be an IANA time zone name"]]);
    expect((await c.patch(`/api/routines/${stored.id}`, { name: "Weekly" })).status).toBe(200);
    expect((await c.post(`/api/routines/${stored.id}/run`)).status).toBe(200);
    const fixed = await c.patch(`/api/routines/${stored.id}`, { enabled: true, timezone: "UTC" });
    expect(fixed.status).toBe(200);
    expect(new Date(fixed.json.routine.nextRunAt).getUTCHours()).toBe(9);
  });

  it("answers the calendar of 50 hourly routines for a week in full", async () => {
    ({ srv, c } = await startSignedIn());
    const bot = (await c.post("/api/bots", { name: "Rory" })).json.bot;
    for (let i = 0; i < 50; i++) {
      await c.post("/api/routines", { name: `R${i}`, prompt: "Go", target: { kind: "bot", id: bot.id }, schedule: { kind: "cron", expr: `${i} * * * *` }, timezone: "Europe/Berlin", runLimitMinutes: null });
    }
    const from = Date.UTC(2026, 2, 26);
    const cal = (await c.get(`/api/routines/calendar?from=${from}&until=${from + 7 * DAY}`)).json.occurrences;
    // A week across the spring change still holds 168 hours, each with every routine's minute.
    expect(cal).toHaveLength(50 * 168);
  });
});

describe("the webhook receiver", () => {
  let srv: RunningServer | undefined;
  afterEach(() => srv?.close());

  it("keeps only the latest refused deliveries, counts only those with the secret, and answers only its own host", async () => {
    let c: Client;
    ({ srv, c } = await startSignedIn({ webhookPort: 0 }));
    const bot = (await c.post("/api/bots", { name: "Ada" })).json.bot;
    const routine = (await c.post("/api/routines", { name: "Hook", prompt: "Go", target: { kind: "bot", id: bot.id }, schedule: { kind: "manual" }, timezone: "UTC", runLimitMinutes: null })).json.routine;
    const hook = (await c.post(`/api/routines/${routine.id}/webhooks`, { name: "ci" })).json;
    const u = new URL(hook.url);
    const post = (headers: Record<string, string>) =>
      new Promise<number>((resolve, reject) => {
        const req = http.request({ host: u.hostname, port: u.port, path: u.pathname, method: "POST", headers }, (res) => {
          res.resume();
          resolve(res.statusCode!);
        });
        req.on("error", reject);
        req.end("{}");
      });
    for (let i = 0; i < REFUSED_KEPT + 15; i++) expect(await post(i % 2 ? { authorization: `Bearer wrong${i}` } : {})).toBe(401);
    expect(await post({ authorization: `Bearer ${hook.secret}`, host: `attacker.test:${u.port}` })).toBe(403);
    expect(await post({ authorization: `Bearer ${hook.secret}` })).toBe(202);
    const { webhooks } = (await c.get("/api/routines")).json;
    expect(webhooks[0].deliveries).toBe(1);
    const deliveries = (await c.get(`/api/routines/webhooks/${webhooks[0].id}/deliveries`)).json.deliveries;
    expect(deliveries.map((d: { status: string }) => d.status)).toEqual(["accepted", ...Array(REFUSED_KEPT).fill("rejected")]);
  });

  it("keeps a bounded log of accepted deliveries too, and refuses without reading the log", async () => {
    let c: Client;
    ({ srv, c } = await startSignedIn({ webhookPort: 0 }));
    const bot = (await c.post("/api/bots", { name: "Ada" })).json.bot;
    const routine = (await c.post("/api/routines", { name: "Hook", prompt: "Go", target: { kind: "bot", id: bot.id }, schedule: { kind: "manual" }, timezone: "UTC", runLimitMinutes: null })).json.routine;
    const hook = (await c.post(`/api/routines/${routine.id}/webhooks`, { name: "ci" })).json;
    const other = (await c.post(`/api/routines/${routine.id}/webhooks`, { name: "other" })).json;
    const u = new URL(hook.url);
    const agent = new http.Agent({ keepAlive: true, maxSockets: 1 });
    const post = (pathname: string, secret: string) =>
      new Promise<number>((resolve, reject) => {
        const req = http.request({ host: u.hostname, port: u.port, path: pathname, method: "POST", agent, headers: { authorization: `Bearer ${secret}` } }, (res) => {
          res.resume();
          resolve(res.statusCode!);
        });
        req.on("error", reject);
        req.end("{}");
      });
    await post(new URL(other.url).pathname, other.secret);
    for (let i = 0; i < DELIVERIES_KEPT + 30; i++) await post(u.pathname, hook.secret);
    const list = vi.spyOn(srv!.app.docs, "list");
    for (let i = 0; i < REFUSED_KEPT + 5; i++) expect(await post(u.pathname, "wrong")).toBe(401);
    expect(list.mock.calls.filter(([kind]) => kind === "delivery")).toEqual([]);
    list.mockRestore();
    agent.destroy();
    const hookId = u.pathname.split("/").pop();
    const deliveries = (await c.get(`/api/routines/webhooks/${hookId}/deliveries`)).json.deliveries;
    expect(deliveries).toHaveLength(DELIVERIES_KEPT + REFUSED_KEPT);
    expect(deliveries.slice(0, REFUSED_KEPT).map((d: { detail?: string }) => d.detail)).toEqual(Array(REFUSED_KEPT).fill("The secret did not match."));
    expect(deliveries.slice(REFUSED_KEPT).every((d: { status: string }) => d.status === "accepted")).toBe(true);
    const times = deliveries.map((d: { receivedAt: number }) => d.receivedAt);
    expect(times).toEqual([...times].sort((a, b) => b - a));
    expect((await c.get("/api/routines")).json.webhooks.find((w: { id: string }) => w.id === hookId)).toEqual({ id: hookId, routineId: routine.id, deliveries: DELIVERIES_KEPT + 30, lastDeliveryAt: expect.any(Number) });
    // Deleting the hook forgets its log; the other hook's stays.
    await c.del(`/api/routines/webhooks/${hookId}`);
    expect(srv!.app.docs.list<{ webhookId: string }>("delivery").map((d) => d.webhookId)).toEqual([new URL(other.url).pathname.split("/").pop()]);
  });
});
