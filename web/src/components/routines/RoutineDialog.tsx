import { useEffect, useMemo, useRef, useState, type FormEvent } from "react";
import { X } from "lucide-react";
import type { Routine, RoutineCreateInput, RoutineSchedule } from "@tolvane/wire";
import { api } from "../../lib/api";
import { useRecords } from "../../state/useApp";
import { Field, Modal } from "../ui";

type Kind = RoutineSchedule["kind"];

const HOUR = 3_600_000;
const KINDS: { kind: Kind; label: string }[] = [
  { kind: "weekly", label: "Days & time" },
  { kind: "interval", label: "Repeat" },
  { kind: "once", label: "Once" },
  { kind: "cron", label: "Cron" },
  { kind: "manual", label: "Manual" },
];
const DAY_BUTTONS = [
  ["S", "Sunday"],
  ["M", "Monday"],
  ["T", "Tuesday"],
  ["W", "Wednesday"],
  ["T", "Thursday"],
  ["F", "Friday"],
  ["S", "Saturday"],
] as const;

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

/** An error as the dialog's error line shows it: a leading status number removed. */
export function errorLine(err: unknown): string {
  const message = err instanceof Error ? err.message : String(err);
  return message.replace(/^\d+ /, "");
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

/** Creates a routine, or edits one. */
export function RoutineDialog({ routine, onClose }: { routine: Routine | null; onClose: () => void }) {
  const bots = useRecords("bots");
  const channels = useRecords("channels");
  const choices = useMemo(
    () => [
      ...Object.values(bots)
        .filter((b) => !b.hidden)
        .map((b) => ({ value: `bot:${b.id}`, label: b.name })),
      ...Object.values(channels).map((c) => ({ value: `channel:${c.id}`, label: `#${c.name}` })),
    ],
    [bots, channels],
  );
  const [form, setForm] = useState<RoutineForm>(() => initialForm(routine, choices[0]?.value ?? "", Date.now()));
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const live = useRef(true);

  useEffect(() => {
    live.current = true;
    return () => {
      live.current = false;
    };
  }, []);

  const set = <K extends keyof RoutineForm>(key: K, value: RoutineForm[K]) => setForm((f) => ({ ...f, [key]: value }));
  const toggleDay = (day: number) =>
    setForm((f) => ({ ...f, days: f.days.includes(day) ? f.days.filter((d) => d !== day) : [...f.days, day] }));

  // A target outside the choices (a hidden or deleted one) shows the first
  // choice, but stays the routine's own until another is picked.
  const shownTarget = choices.some((c) => c.value === form.target) ? form.target : (choices[0]?.value ?? "");
  const canSubmit =
    !busy &&
    form.name.trim() !== "" &&
    form.prompt.trim() !== "" &&
    form.target !== "" &&
    !(form.kind === "weekly" && form.days.length === 0);

  const submit = (e: FormEvent) => {
    e.preventDefault();
    if (!canSubmit) return;
    const input = buildInput(form);
    setBusy(true);
    setError(null);
    const done = routine ? api.patchRoutine(routine.id, input) : api.createRoutine(input);
    done.then(
      () => live.current && onClose(),
      (err: unknown) => {
        if (!live.current) return;
        setError(errorLine(err));
        setBusy(false);
      },
    );
  };

  return (
    <Modal
      onClose={onClose}
      aria-labelledby="routine-dialog-title"
      className="surface-float m-auto w-[min(40rem,calc(100vw-2rem))] max-h-[90vh] overflow-y-auto rounded-2xl p-0 text-fg backdrop:bg-black/50"
    >
      <form className="flex flex-col gap-4 p-5" onSubmit={submit}>
        <div className="flex items-center gap-2">
          <h2 id="routine-dialog-title" className="flex-1 text-lg font-semibold">
            {routine ? "Edit routine" : "New routine"}
          </h2>
          <button type="button" className="icon-btn" aria-label="Close" onClick={onClose}>
            <X size={16} aria-hidden />
          </button>
        </div>
        <div className="grid gap-3 sm:grid-cols-2">
          <Field label="Name">
            <input
              className="input"
              aria-label="Routine name"
              required
              data-autofocus
              maxLength={120}
              placeholder="Monday briefing"
              value={form.name}
              onChange={(e) => set("name", e.target.value)}
            />
          </Field>
          <Field label="Who runs it">
            <select
              className="input"
              aria-label="Target"
              required
              value={shownTarget}
              onChange={(e) => set("target", e.target.value)}
            >
              {choices.map((c) => (
                <option key={c.value} value={c.value}>
                  {c.label}
                </option>
              ))}
            </select>
          </Field>
        </div>
        <Field label="What to do each time">
          <textarea
            className="input resize-y"
            aria-label="Prompt"
            required
            rows={4}
            placeholder="Check my inbox and calendar, then give me a 5-bullet briefing for the day."
            value={form.prompt}
            onChange={(e) => set("prompt", e.target.value)}
          />
        </Field>
        <fieldset className="flex flex-col gap-3">
          <legend className="mb-1.5 text-sm font-medium">When</legend>
          <div className="flex flex-wrap gap-1 rounded-lg bg-panel-2 p-1">
            {KINDS.map(({ kind, label }) => (
              <button
                key={kind}
                type="button"
                aria-pressed={form.kind === kind}
                className={`btn px-3 py-1 text-xs ${form.kind === kind ? "bg-elevated text-fg shadow-sm" : "btn-ghost"}`}
                onClick={() => set("kind", kind)}
              >
                {label}
              </button>
            ))}
          </div>
          <KindFields form={form} set={set} toggleDay={toggleDay} />
          {form.kind === "weekly" || form.kind === "cron" ? (
            <Field label="Time zone">
              <input
                className="input"
                aria-label="Time zone"
                value={form.timezone}
                onChange={(e) => set("timezone", e.target.value)}
              />
            </Field>
          ) : null}
        </fieldset>
        <Field label="Run limit (minutes)" hint="Optional: stop a run that takes longer than this">
          <input
            className="input"
            type="number"
            step="any"
            aria-label="Run limit (minutes)"
            placeholder="No limit"
            value={form.runLimit}
            onChange={(e) => set("runLimit", e.target.value)}
          />
        </Field>
        {error ? (
          <p role="alert" className="text-sm text-danger">
            {error}
          </p>
        ) : null}
        <div className="flex justify-end gap-2">
          <button type="button" className="btn btn-ghost" onClick={onClose}>
            Cancel
          </button>
          <button type="submit" className="btn btn-primary" disabled={!canSubmit}>
            {routine ? "Save" : "Create routine"}
          </button>
        </div>
      </form>
    </Modal>
  );
}

function KindFields({
  form,
  set,
  toggleDay,
}: {
  form: RoutineForm;
  set: <K extends keyof RoutineForm>(key: K, value: RoutineForm[K]) => void;
  toggleDay: (day: number) => void;
}) {
  switch (form.kind) {
    case "weekly":
      return (
        <div className="flex flex-wrap items-center gap-3">
          <div role="group" aria-label="Days" className="flex gap-1">
            {DAY_BUTTONS.map(([letter, name], day) => (
              <button
                key={name}
                type="button"
                title={name}
                aria-pressed={form.days.includes(day)}
                className={`grid size-8 place-items-center rounded-full text-xs font-medium ${
                  form.days.includes(day) ? "bg-accent text-accent-fg" : "bg-panel-2 text-muted hover:bg-hover"
                }`}
                onClick={() => toggleDay(day)}
              >
                {letter}
              </button>
            ))}
          </div>
          <input
            className="input"
            type="time"
            aria-label="Time"
            required
            value={form.time}
            onChange={(e) => set("time", e.target.value)}
          />
        </div>
      );
    case "interval":
      return (
        <div className="flex flex-wrap items-center gap-2 text-sm">
          <span>Every</span>
          <input
            className="input w-24"
            type="number"
            aria-label="Minutes"
            min={5}
            max={1440}
            required
            value={form.everyMinutes}
            onChange={(e) => set("everyMinutes", e.target.value)}
          />
          <span>minutes, starting</span>
          <input
            className="input"
            type="datetime-local"
            aria-label="Start"
            value={form.startAt}
            onChange={(e) => set("startAt", e.target.value)}
          />
        </div>
      );
    case "once":
      return (
        <input
          className="input w-fit"
          type="datetime-local"
          aria-label="When"
          value={form.at}
          onChange={(e) => set("at", e.target.value)}
        />
      );
    case "cron":
      return (
        <input
          className="input font-mono"
          aria-label="Cron expression"
          placeholder="0 9 * * 1"
          value={form.expr}
          onChange={(e) => set("expr", e.target.value)}
        />
      );
    case "manual":
      return <p className="text-sm text-muted">Runs only from “Run now” or a webhook.</p>;
  }
}
