// Routines, their runs, the calendar, webhooks, and the scheduler that starts
// due routines.

import type { Routine, RoutinePatchInput, RoutineRun, RoutineTarget, WebhookDelivery, WebhookTrigger } from "@tolvane/wire";
import type { App } from "../context.js";
import { hashSecret, newSecret } from "../auth.js";
import { HttpError, invalid, notFound } from "../http.js";
import { checkSchedule, defaultTimezone, MAX_SPAN_MS, nextRun, occurrences, validTimezone } from "../schedule.js";
import { newId } from "../store.js";
import { refusal, type Reader } from "../valid.js";

export interface WebhookDoc extends WebhookTrigger {
  name: string;
  secretHash: string;
  /** Deliveries logged so far, accepted or refused (their order), and of them refused ones. */
  logged?: number;
  refused?: number;
}

/** Deliveries with the secret kept per webhook, and refused ones: the log of a hook is bounded. */
export const DELIVERIES_KEPT = 100;
export const REFUSED_KEPT = 20;

/**
 * Logs one delivery of a hook in a slot of its own bounded log (the oldest
 * of its kind is overwritten), without reading the log; answers the hook as
 * it is to be stored.
 */
export function logDelivery(app: App, hook: WebhookDoc, delivery: Omit<WebhookDelivery, "id">, refused: boolean): WebhookDoc {
  const logged = hook.logged ?? 0;
  const n = refused ? (hook.refused ?? 0) : hook.deliveries;
  const id = `${hook.id}.${refused ? "r" : "d"}${n % (refused ? REFUSED_KEPT : DELIVERIES_KEPT)}`;
  app.docs.put<DeliveryDoc>("delivery", id, { ...delivery, id, webhookId: hook.id, seq: logged });
  return { ...hook, logged: logged + 1, ...(refused ? { refused: n + 1 } : {}) };
}

/** Forgets a hook's deliveries (the hook is deleted). */
function forgetDeliveries(app: App, hookId: string): void {
  for (let i = 0; i < REFUSED_KEPT; i++) app.docs.del("delivery", `${hookId}.r${i}`);
  for (let i = 0; i < DELIVERIES_KEPT; i++) app.docs.del("delivery", `${hookId}.d${i}`);
}

interface RunDoc extends RoutineRun {
  routineId: string;
}

export interface DeliveryDoc extends WebhookDelivery {
  webhookId: string;
  /** Its place in the hook's log. */
  seq?: number;
}

const SCHEDULER_MS = 15_000;

// A routine's own fields in an imported team file, held to the limits of
// the routine body's schema.
export const readRoutineName = (v: Reader, required: boolean) => v.str("name", { required, max: 120, trim: true, nonEmpty: true });
export const readRoutinePrompt = (v: Reader, required: boolean) => v.str("prompt", { required, max: 20_000, trim: true, nonEmpty: true });
export const readSchedule = (v: Reader, required: boolean) => v.custom("schedule", checkSchedule, { required });

const TIMEZONE_ISSUE = "must be an IANA time zone name";

export function readTimezone(v: Reader, required: boolean): string | undefined {
  const tz = v.str("timezone", { required, max: 100 });
  if (tz === undefined || validTimezone(tz)) return tz;
  return v.issue("timezone", TIMEZONE_ISSUE);
}

/**
 * What the scheduler and the records say of a routine's fields beyond their
 * shape: its target exists, its cron expression is one, its zone is known.
 * The schedule comes back in its stored form.
 */
function checkRoutine(app: App, input: RoutinePatchInput): Partial<Routine> {
  const issues: string[] = [];
  const out: Partial<Routine> = { ...input };
  if (input.target && !app.store.get(input.target.kind, input.target.id)) issues.push(`target names no ${input.target.kind}`);
  if (input.schedule) {
    const schedule = checkSchedule(input.schedule);
    if (typeof schedule === "string") issues.push(`schedule ${schedule}`);
    else out.schedule = schedule;
  }
  if (input.timezone !== undefined && !validTimezone(input.timezone)) issues.push(`timezone ${TIMEZONE_ISSUE}`);
  if (issues.length) throw refusal(issues);
  return out;
}

/**
 * The routine with its next run time from now, kept while it is paused so
 * that its place in the list stays; none while its zone is one this system
 * does not know (a row stored before zones were checked).
 */
function withNext(r: Routine): Routine {
  return { ...r, nextRunAt: validTimezone(r.timezone) ? nextRun(r.schedule, r.timezone, Date.now()) : null };
}

/** Runs a routine once: a conversation with the target, the prompt, the target's answer. */
export async function runRoutine(app: App, routine: Routine, trigger: string): Promise<RoutineRun> {
  const { store, docs } = app;
  const ownerKind = routine.target.kind;
  const owner = store.get(ownerKind, routine.target.id);
  const id = newId("run");
  const startedAt = Date.now();
  if (!owner) {
    const run: RunDoc = { id, routineId: routine.id, status: "skipped", startedAt, trigger, threadId: "", summary: "The routine's target no longer exists." };
    docs.put("rrun", id, run);
    // A skip moves the next run on as a run does, so a due routine is not skipped again at every tick.
    store.save("routine", withNext(routine));
    store.emit({ kind: "routine.run", run: strip(run), routineId: routine.id });
    return strip(run);
  }
  const thread = store.save("thread", store.makeThread(ownerKind, owner.id, routine.name));
  const run: RunDoc = { id, routineId: routine.id, status: "running", startedAt, trigger, threadId: thread.id, summary: "" };
  docs.put("rrun", id, run);
  store.save("routine", withNext({ ...routine, lastRunAt: startedAt }));
  store.emit({ kind: "routine.run", run: strip(run), routineId: routine.id });
  store.addMessage({ threadId: thread.id, role: "user", kind: "text", text: routine.prompt });
  const finished = app.engine.respond(thread.id, routine.prompt).then((replies) => {
    const done: RunDoc = { ...run, status: replies.length ? "done" : "failed", summary: replies.map((m) => m.text).join("\n\n") };
    if (docs.get("rrun", id)) {
      docs.put("rrun", id, done);
      store.emit({ kind: "routine.run", run: strip(done), routineId: routine.id });
    }
  });
  void finished;
  return strip(run);
}

/** Starts the routines whose time has come. */
export function runDueRoutines(app: App, now = Date.now()): void {
  for (const rt of app.store.list("routine")) {
    if (rt.enabled && rt.nextRunAt !== null && rt.nextRunAt <= now && rt.schedule.kind !== "manual") {
      void runRoutine(app, rt, "schedule");
    }
  }
}

const strip = ({ routineId: _r, ...run }: RunDoc): RoutineRun => run;
const trigger = ({ name: _n, secretHash: _s, logged: _l, refused: _r, ...w }: WebhookDoc): WebhookTrigger => w;

export function registerRoutines(app: App): void {
  const r = app.router;
  const { store, docs } = app;

  const hookUrl = (id: string) => `http://127.0.0.1:${app.webhookPort ?? app.port + 1}/hooks/${id}`;

  r.add("routines", () => ({
    json: { routines: store.list("routine"), webhooks: docs.list<WebhookDoc>("webhook").map(trigger), defaultTimezone: defaultTimezone() },
  }));
  r.add("createRoutine", (ctx) => {
    const input = { ...ctx.body, ...(checkRoutine(app, ctx.body) as Pick<Routine, "schedule">) };
    const routine = withNext({ id: newId("rtn"), enabled: true, nextRunAt: null, lastRunAt: null, ...input });
    return { json: { routine: store.save("routine", routine) } };
  });
  r.add("patchRoutine", (ctx) => {
    const cur = store.must("routine", ctx.params.id!);
    const next = { ...cur, ...checkRoutine(app, ctx.body) };
    // Such a row can be changed and paused, but runs on a schedule only once it has a zone.
    if (next.enabled && !validTimezone(next.timezone)) throw invalid(`timezone ${TIMEZONE_ISSUE}`);
    return { json: { routine: store.save("routine", withNext(next)) } };
  });
  r.add("deleteRoutine", (ctx) => {
    store.must("routine", ctx.params.id!);
    for (const w of docs.list<WebhookDoc>("webhook")) {
      if (w.routineId === ctx.params.id && docs.del("webhook", w.id)) forgetDeliveries(app, w.id);
    }
    store.remove("routine", ctx.params.id!);
  });
  r.add("runRoutine", async (ctx) => ({
    json: { run: await runRoutine(app, store.must("routine", ctx.params.id!), "manual") },
  }));
  r.add("routineRuns", (ctx) => {
    store.must("routine", ctx.params.id!);
    const runs = docs.list<RunDoc>("rrun").filter((x) => x.routineId === ctx.params.id).reverse().map(strip);
    return { json: { runs } };
  });
  r.add("calendar", (ctx) => {
    const from = Number(ctx.query.get("from"));
    const until = Number(ctx.query.get("until"));
    if (!Number.isInteger(from) || !Number.isInteger(until) || until < from) throw invalid("from and until must be times, from first");
    if (until - from > MAX_SPAN_MS) throw invalid("the span must be at most 62 days");
    const list: { routineId: string; at: number }[] = [];
    for (const rt of store.list("routine")) {
      if (!rt.enabled) continue;
      for (const at of occurrences(rt.schedule, rt.timezone, from, until)) list.push({ routineId: rt.id, at });
    }
    list.sort((a, b) => a.at - b.at);
    return { json: { occurrences: list } };
  });
  r.add("decideRoutine", (ctx) => {
    const msg = store.message(ctx.params.messageId!);
    if (!msg || msg.card?.type !== "routine") throw notFound();
    const { approve } = ctx.body;
    const card = msg.card;
    if (card.status !== "pending") throw new HttpError(409, "already_resolved", ["this was already answered, perhaps on another device"]);
    let routine: Routine | null = null;
    if (approve) {
      const thread = store.must("thread", msg.threadId);
      const target: RoutineTarget = msg.botId ? { kind: "bot", id: msg.botId } : { kind: thread.ownerKind, id: thread.ownerId };
      routine = store.save(
        "routine",
        withNext({
          id: newId("rtn"),
          name: card.name,
          prompt: card.prompt,
          target,
          schedule: card.schedule,
          timezone: validTimezone(card.timezone) ? card.timezone : defaultTimezone(),
          runLimitMinutes: null,
          enabled: true,
          nextRunAt: null,
          lastRunAt: null,
        }),
      );
    }
    store.patchMessage(msg.id, { card: { ...card, status: approve ? "approved" : "declined" } });
    return { json: { routine } };
  });

  r.add("createWebhook", (ctx) => {
    store.must("routine", ctx.params.routineId!);
    const name = ctx.body?.name ?? "";
    const secret = newSecret();
    const id = newId("hook");
    docs.put<WebhookDoc>("webhook", id, { id, routineId: ctx.params.routineId!, name, deliveries: 0, lastDeliveryAt: null, secretHash: hashSecret(secret) });
    return { json: { url: hookUrl(id), secret } };
  });
  r.add("rotateWebhook", (ctx) => {
    const w = docs.get<WebhookDoc>("webhook", ctx.params.id!);
    if (!w) throw notFound();
    const secret = newSecret();
    docs.put("webhook", w.id, { ...w, secretHash: hashSecret(secret) });
    return { json: { url: hookUrl(w.id), secret } };
  });
  r.add("deleteWebhook", (ctx) => {
    if (!docs.del("webhook", ctx.params.id!)) throw notFound();
    forgetDeliveries(app, ctx.params.id!);
  });
  r.add("webhookDeliveries", (ctx) => {
    if (!docs.get("webhook", ctx.params.id!)) throw notFound();
    const deliveries = docs
      .list<DeliveryDoc>("delivery")
      .map((d, i) => ({ d, at: d.seq ?? i - 1e9 }))
      .filter(({ d }) => d.webhookId === ctx.params.id)
      .sort((a, b) => b.at - a.at)
      .map(({ d: { webhookId: _w, seq: _s, ...d } }) => d);
    return { json: { deliveries } };
  });

  const timer = setInterval(() => runDueRoutines(app), SCHEDULER_MS);
  timer.unref();
  app.closers.push(() => clearInterval(timer));
}
