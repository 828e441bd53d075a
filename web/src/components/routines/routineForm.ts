// The routine dialog's form as plain values: its fields, their first values
// for a new or an existing routine, the request body they make, and the
// readings of the date-time, run limit and error texts.
import type { Routine, RoutineCreateInput, RoutineSchedule } from "@tolvane/wire";

export type Kind = RoutineSchedule["kind"];

const HOUR = 3_600_000;

/**
 * An instant as a date-time field shows it ("yyyy-MM-ddTHH:mm", local time).
 * The offset is the instant's own, so a time across a daylight-saving change
 * reads back as the same instant.
 */
export function toLocalInput(at: number): string {
  const offset = new Date(at).getTimezoneOffset() * 60_000;
  return new Date(at - offset).toISOString().slice(0, 16);
}

/** A date-time field's text read as local time; null for an empty or invalid text. */
export function fromLocalInput(text: string): number | null {
  if (text.trim() === "") return null;
  const at = new Date(text).getTime();
  return Number.isFinite(at) ? at : null;
}

/** The run limit field: null for empty or not a number, else rounded and at least 1. */
export function parseRunLimit(text: string): number | null {
  const trimmed = text.trim();
  if (trimmed === "") return null;
  const n = Number(trimmed);
  return Number.isFinite(n) ? Math.max(1, Math.round(n)) : null;
}


export interface RoutineForm {
  name: string;
  target: string;
  prompt: string;
  kind: Kind;
  days: number[];
  time: string;
  everyMinutes: string;
  startAt: string;
  at: string;
  expr: string;
  timezone: string;
  runLimit: string;
}

function browserZone(): string {
  try {
    return Intl.DateTimeFormat().resolvedOptions().timeZone || "UTC";
  } catch {
    return "UTC";
  }
}

/** The form's first values: the routine's own, the defaults for everything else. */
export function initialForm(routine: Routine | null, firstChoice: string, now: number): RoutineForm {
  const form: RoutineForm = {
    name: "",
    target: firstChoice,
    prompt: "",
    kind: "weekly",
    days: [1, 2, 3, 4, 5],
    time: "09:00",
    everyMinutes: "60",
    startAt: toLocalInput(Math.ceil(now / HOUR) * HOUR),
    at: toLocalInput(now + HOUR),
    expr: "0 9 * * 1",
    timezone: browserZone(),
    runLimit: "",
  };
  if (!routine) return form;
  form.name = routine.name;
  form.target = `${routine.target.kind}:${routine.target.id}`;
  form.prompt = routine.prompt;
  form.timezone = routine.timezone;
  form.runLimit = routine.runLimitMinutes === null ? "" : String(routine.runLimitMinutes);
  const s = routine.schedule;
  form.kind = s.kind;
  if (s.kind === "weekly") {
    form.days = [...s.days];
    form.time = s.time;
  } else if (s.kind === "interval") {
    form.everyMinutes = String(s.everyMinutes);
    form.startAt = toLocalInput(s.startAt);
  } else if (s.kind === "once") {
    form.at = toLocalInput(s.at);
  } else if (s.kind === "cron") {
    form.expr = s.expr;
  }
  return form;
}

/** The request body the form makes. A date-time field that reads as no time is sent as null. */
export function buildInput(form: RoutineForm): RoutineCreateInput {
  const colon = form.target.indexOf(":");
  const kind = form.target.slice(0, colon) as "bot" | "channel";
  const id = form.target.slice(colon + 1);
  let schedule: RoutineSchedule;
  switch (form.kind) {
    case "weekly":
      schedule = { kind: "weekly", days: form.days, time: form.time };
      break;
    case "interval":
      schedule = { kind: "interval", everyMinutes: Number(form.everyMinutes), startAt: fromLocalInput(form.startAt) as number };
      break;
    case "once":
      schedule = { kind: "once", at: fromLocalInput(form.at) as number };
      break;
    case "cron":
      schedule = { kind: "cron", expr: form.expr.trim() };
      break;
    case "manual":
      schedule = { kind: "manual" };
      break;
  }
  return {
    name: form.name.trim(),
    prompt: form.prompt.trim(),
    target: { kind, id },
    schedule,
    timezone: form.timezone,
    runLimitMinutes: parseRunLimit(form.runLimit),
  };
}

/** The form can be sent: a name, a prompt and a target, and for a weekly routine at least one day. */
export function formReady(form: RoutineForm): boolean {
  return (
    form.name.trim() !== "" &&
    form.prompt.trim() !== "" &&
    form.target !== "" &&
    !(form.kind === "weekly" && form.days.length === 0)
  );
}
