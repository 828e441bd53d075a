// The dialog that creates a routine or edits one: the name, who runs it, the
// prompt, the schedule of the chosen kind and the run limit.
import type { Routine } from "@tolvane/wire";
import { Field, FormDialog, TextField } from "../ui";
import type { Kind, RoutineForm } from "./routineForm";
import { useRoutineForm, type SetField } from "./useRoutineForm";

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


/** Creates a routine, or edits one. */
export function RoutineDialog({ routine, onClose }: { routine: Routine | null; onClose: (saved?: Routine) => void }) {
  const { choices, form, set, bind, toggleDay, shownTarget, canSubmit, busy, error, submit } = useRoutineForm(
    routine,
    onClose,
  );

  return (
    <FormDialog
      kind="routine"
      title={routine ? "Edit routine" : "New routine"}
      form={{ error, busy }}
      submit={{ label: routine ? "Save" : "Create routine", disabled: !canSubmit }}
      onClose={() => onClose()}
      onSubmit={submit}
    >
      <div className="grid gap-3 sm:grid-cols-2">
        <TextField
          label="Name" aria-label="Routine name" required data-autofocus maxLength={120} placeholder="Monday briefing"
          {...bind("name")}
        />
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
          {...bind("prompt")}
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
          <TextField label="Time zone" aria-label="Time zone" {...bind("timezone")} />
        ) : null}
      </fieldset>
      <TextField
        label="Run limit (minutes)" hint="Optional: stop a run that takes longer than this"
        type="number" step="any" aria-label="Run limit (minutes)" placeholder="No limit" {...bind("runLimit")}
      />
    </FormDialog>
  );
}

function KindFields({
  form,
  set,
  toggleDay,
}: {
  form: RoutineForm;
  set: SetField;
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
