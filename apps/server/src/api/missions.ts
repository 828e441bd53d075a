// Missions with their Commander, channel and chat, the task board and
// evaluation runs.

import type { Mission, MissionPatchInput, MissionRun, MissionTask } from "@tolvane/wire";
import type { App } from "../context.js";
import { HttpError, invalid, notFound } from "../http.js";
import { checkSchedule, nextRun, validTimezone, defaultTimezone } from "../schedule.js";
import type { OperationHandler } from "../router.js";
import { newId, type Store } from "../store.js";
import { refusal } from "../valid.js";
import { deleteWithTurns } from "./threads.js";

interface RunDoc extends MissionRun {
  missionId: string;
}

const strip = ({ missionId: _m, ...run }: RunDoc): MissionRun => run;

const SCHEDULER_MS = 15_000;

const nextEval = (m: Pick<Mission, "evalSchedule" | "status">, tz: string, after = Date.now()) =>
  m.evalSchedule && m.status === "active" ? nextRun(m.evalSchedule, tz, after) : null;

const tzOf = (app: App, missionId: string) => app.docs.get<{ tz: string }>("missiontz", missionId)?.tz ?? defaultTimezone();

const runDocsOf = (app: App, missionId: string) => app.docs.list<RunDoc>("mrun").filter((x) => x.missionId === missionId);

/** The calendar day of a time in a time zone, as "YYYY-MM-DD". */
const dayIn = (at: number, tz: string) => new Intl.DateTimeFormat("en-CA", { timeZone: tz, year: "numeric", month: "2-digit", day: "2-digit" }).format(at);

function saveRun(app: App, mission: Mission, run: RunDoc): MissionRun {
  app.docs.put("mrun", run.id, run);
  app.store.emit({ kind: "mission.run", run: strip(run), missionId: mission.id });
  return strip(run);
}

/**
 * One evaluation cycle of the Commander: the board's share of done tasks
 * becomes the progress, and the Commander reports it in the mission chat. A
 * mission that is not active is skipped.
 */
export function evaluate(app: App, mission: Mission, trigger: string, now = Date.now()): MissionRun {
  const { store } = app;
  const base = { id: newId("mrun"), missionId: mission.id, trigger, startedAt: now };
  if (mission.status !== "active") {
    const summary = mission.status === "paused" ? "The mission is paused." : "The mission's goal is already achieved.";
    return saveRun(app, mission, { ...base, status: "skipped", progress: mission.progress, summary });
  }
  const tasks = store.list("task").filter((t) => t.missionId === mission.id);
  const done = tasks.filter((t) => t.status === "done").length;
  const progress = tasks.length ? Math.round((done / tasks.length) * 100) : null;
  const summary = tasks.length ? `${done} of ${tasks.length} tasks done.` : "The board has no tasks yet.";
  const run = saveRun(app, mission, { ...base, status: "done", progress, summary });
  store.save("mission", { ...mission, progress });
  if (store.get("thread", mission.threadId)) {
    store.addMessage({ threadId: mission.threadId, role: "bot", kind: "text", botId: mission.commanderId, text: `Evaluation: ${summary}` });
  }
  return run;
}

/**
 * Evaluates each active mission whose next evaluation is due, within its
 * daily limit of scheduled evaluations (counted per day in its time zone; a
 * run beyond the limit is recorded as skipped), then moves its next time on.
 */
export function runDueMissions(app: App, now = Date.now()): void {
  for (const mission of app.store.list("mission")) {
    if (mission.nextEvalAt === null || mission.nextEvalAt > now) continue;
    const tz = tzOf(app, mission.id);
    if (mission.status === "active") {
      const today = dayIn(now, tz);
      const used = runDocsOf(app, mission.id).filter(
        (r) => r.trigger === "schedule" && r.status !== "skipped" && dayIn(r.startedAt, tz) === today,
      ).length;
      if (used >= mission.maxRunsPerDay) {
        saveRun(app, mission, {
          id: newId("mrun"),
          missionId: mission.id,
          trigger: "schedule",
          status: "skipped",
          progress: mission.progress,
          startedAt: now,
          summary: `Daily limit of ${mission.maxRunsPerDay} evaluations reached.`,
        });
      } else evaluate(app, mission, "schedule", now);
    }
    const current = app.store.get("mission", mission.id);
    if (current) app.store.save("mission", { ...current, nextEvalAt: nextEval(current, tz, Math.max(now, mission.nextEvalAt)) });
  }
}

/**
 * What the records and the scheduler say of a mission's fields beyond
 * their shape: its bots exist, its zone is known, its schedule is one.
 * The schedule comes back in its stored form.
 */
function checkMission<M extends MissionPatchInput & { timezone?: string }>(store: Store, m: M): M {
  const issues: string[] = [];
  const unknown = (m.bots ?? []).filter((id) => !store.get("bot", id));
  if (unknown.length) issues.push(`bots: no bot ${unknown.join(", ")}`);
  if (m.timezone !== undefined && !validTimezone(m.timezone)) issues.push("timezone must be an IANA time zone name");
  let evalSchedule = m.evalSchedule;
  if (evalSchedule) {
    const checked = checkSchedule(evalSchedule);
    if (typeof checked === "string") issues.push(`evalSchedule ${checked}`);
    else evalSchedule = checked;
  }
  if (issues.length) throw refusal(issues);
  return { ...m, evalSchedule };
}

/** A mission's evaluation runs, the latest first. */
const runsOf = (app: App, missionId: string) => runDocsOf(app, missionId).reverse().map(strip);

/** The bots of a mission's kesta: its channel's members. */
const kesta = (store: Store, m: Mission) => store.get("channel", m.channelId)?.members ?? [];

function checkAssignee(store: Store, m: Mission, id: string | null | undefined): void {
  if (id && !kesta(store, m).includes(id)) throw invalid("assigneeId must be a bot of the mission's kesta");
}

/** A task of the mission's board; another mission's task is not found. */
function taskOf(store: Store, missionId: string, taskId: string): MissionTask {
  const task = store.must("task", taskId);
  if (task.missionId !== missionId) throw notFound();
  return task;
}

function listMissions(app: App): OperationHandler<"missions"> {
  const { store } = app;
  return () => ({ json: { missions: store.list("mission") } });
}

function getMission(app: App): OperationHandler<"mission"> {
  const { store } = app;
  return (ctx) => {
    const mission = store.must("mission", ctx.params.id!);
    return { json: { mission, tasks: store.list("task").filter((t) => t.missionId === mission.id), runs: runsOf(app, mission.id) } };
  };
}

function createMission(app: App): OperationHandler<"createMission"> {
  const { store, docs } = app;
  return (ctx) => {
    const m = checkMission(store, ctx.body);
    const id = newId("msn");
    const commander = store.save(
      "bot",
      store.makeBot({ name: `${m.name} Commander`.slice(0, 80), title: "Mission Commander", model: m.commanderModel ?? null, chiefOfStaff: true, missionId: id }),
    );
    const channel = store.save(
      "channel",
      store.makeChannel({ name: m.name!, description: m.goal!, members: [commander.id, ...m.bots!.filter((b) => b !== commander.id)], responder: { kind: "member", botId: commander.id }, missionId: id, cwd: m.folder || null }),
    );
    const thread = store.save("thread", store.makeThread("channel", channel.id, m.name!));
    docs.put("missiontz", id, { tz: m.timezone! });
    const base = { status: "active" as const, evalSchedule: m.evalSchedule ?? null };
    const mission: Mission = {
      id,
      name: m.name!,
      description: m.description!,
      goal: m.goal!,
      folder: m.folder!,
      status: "active",
      progress: null,
      channelId: channel.id,
      commanderId: commander.id,
      threadId: thread.id,
      autonomous: false,
      evalSchedule: base.evalSchedule,
      autoContinue: m.autoContinue!,
      maxRunsPerDay: m.maxRunsPerDay!,
      nextEvalAt: nextEval(base, m.timezone!),
      createdAt: Date.now(),
    };
    store.save("mission", mission);
    store.addMessage({ threadId: thread.id, role: "user", kind: "text", text: `Mission kickoff: ${mission.goal}`, card: { type: "mission.prompt" } });
    setImmediate(() => void app.engine.respond(thread.id, `Mission kickoff: ${mission.goal}`, [commander]));
    return { json: { mission } };
  };
}

function patchMission(app: App): OperationHandler<"patchMission"> {
  const { store } = app;
  return (ctx) => {
    const cur = store.must("mission", ctx.params.id!);
    const m = checkMission(store, ctx.body);
    const next: Mission = { ...cur };
    for (const k of ["name", "description", "goal", "folder", "autoContinue", "maxRunsPerDay", "status", "autonomous"] as const) {
      if (m[k] !== undefined) (next as unknown as Record<string, unknown>)[k] = m[k];
    }
    if (m.evalSchedule !== undefined) next.evalSchedule = m.evalSchedule;
    next.nextEvalAt = nextEval(next, tzOf(app, cur.id));
    if (m.commanderModel !== undefined) {
      const c = store.get("bot", cur.commanderId);
      if (c) store.save("bot", { ...c, model: m.commanderModel });
    }
    const channel = store.get("channel", cur.channelId);
    if (channel && (m.bots || m.name !== undefined || m.folder !== undefined)) {
      store.save("channel", {
        ...channel,
        name: next.name,
        cwd: next.folder || null,
        members: m.bots ? [cur.commanderId, ...m.bots.filter((b) => b !== cur.commanderId)] : channel.members,
      });
    }
    return { json: { mission: store.save("mission", next) } };
  };
}

function deleteMission(app: App): OperationHandler<"deleteMission"> {
  return (ctx) => deleteWithTurns(app, "mission", ctx.params.id!);
}

function missionRuns(app: App): OperationHandler<"missionRuns"> {
  const { store } = app;
  return (ctx) => ({ json: { runs: runsOf(app, store.must("mission", ctx.params.id!).id) } });
}

function evaluateMission(app: App): OperationHandler<"evaluateMission"> {
  const { store } = app;
  return (ctx) => ({ json: { run: evaluate(app, store.must("mission", ctx.params.id!), "manual") } });
}

function createTask(app: App): OperationHandler<"createTask"> {
  const { store } = app;
  return (ctx) => {
    const mission = store.must("mission", ctx.params.missionId!);
    const { title, description, status, assigneeId } = ctx.body;
    checkAssignee(store, mission, assigneeId);
    const board = store.list("task").filter((t) => t.missionId === mission.id);
    const t = Date.now();
    const task: MissionTask = {
      id: newId("tsk"),
      missionId: mission.id,
      title,
      description,
      status,
      assigneeId,
      autonomy: "mission",
      position: board.reduce((max, x) => Math.max(max, x.position), 0) + 1,
      threadId: null,
      result: null,
      createdBy: "user",
      createdAt: t,
      updatedAt: t,
      startedAt: null,
      completedAt: null,
    };
    return { json: { task: store.save("task", task) } };
  };
}

function patchTask(app: App): OperationHandler<"patchTask"> {
  const { store } = app;
  return (ctx) => {
    const mission = store.must("mission", ctx.params.missionId!);
    const cur = taskOf(store, mission.id, ctx.params.taskId!);
    const { title, description, status, assigneeId, autonomy } = ctx.body;
    checkAssignee(store, mission, assigneeId);
    const t = Date.now();
    const next: MissionTask = { ...cur, updatedAt: t };
    if (title !== undefined) next.title = title;
    if (description !== undefined) next.description = description;
    if (assigneeId !== undefined) next.assigneeId = assigneeId;
    if (autonomy) next.autonomy = autonomy;
    if (status && status !== cur.status) {
      next.status = status;
      if (status === "in_progress" && next.startedAt === null) next.startedAt = t;
      next.completedAt = status === "done" ? t : null;
    }
    return { json: { task: store.save("task", next) } };
  };
}

function deleteTask(app: App): OperationHandler<"deleteTask"> {
  const { store } = app;
  return (ctx) => {
    const task = taskOf(store, ctx.params.missionId!, ctx.params.taskId!);
    if (task.threadId && store.get("thread", task.threadId)) {
      app.engine.interrupt(task.threadId);
      store.deleteThread(task.threadId);
    }
    store.remove("task", task.id);
  };
}

function taskThread(app: App): OperationHandler<"taskThread"> {
  const { store } = app;
  return (ctx) => {
    const mission = store.must("mission", ctx.params.missionId!);
    const task = taskOf(store, mission.id, ctx.params.taskId!);
    const existing = task.threadId ? store.get("thread", task.threadId) : undefined;
    if (existing) return { json: { thread: existing, task } };
    if (!store.get("channel", mission.channelId)) throw new HttpError(409, "mission_channel_missing", ["the mission's channel was deleted, so its tasks have nowhere to talk"]);
    const thread = store.save("thread", store.makeThread("channel", mission.channelId, task.title));
    const next = store.save("task", { ...task, threadId: thread.id, updatedAt: Date.now() });
    return { json: { thread, task: next } };
  };
}

/** Runs the due evaluations every `SCHEDULER_MS` until the server closes. */
function startScheduler(app: App): void {
  const timer = setInterval(() => runDueMissions(app), SCHEDULER_MS);
  timer.unref();
  app.closers.push(() => clearInterval(timer));
}

export function registerMissions(app: App): void {
  const r = app.router;
  r.add("missions", listMissions(app));
  r.add("mission", getMission(app));
  r.add("createMission", createMission(app));
  r.add("patchMission", patchMission(app));
  r.add("deleteMission", deleteMission(app));
  r.add("missionRuns", missionRuns(app));
  r.add("evaluateMission", evaluateMission(app));
  r.add("createTask", createTask(app));
  r.add("patchTask", patchTask(app));
  r.add("deleteTask", deleteTask(app));
  r.add("taskThread", taskThread(app));
  startScheduler(app);
}
