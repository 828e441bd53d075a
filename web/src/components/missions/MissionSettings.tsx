// The "Mission Goals" tab: the mission's fields, its evaluation settings, its
// evaluation history and deleting it. Untouched fields follow the live
// mission; a save sends only what the person changed.
import type { Mission, ModelSelection, RoutineSchedule } from "@tolvane/wire";
import { relative } from "../../lib/text";
import { ModelPicker } from "../ui/ModelPicker";
import { busyButton, ErrorLine, Field } from "../ui";
import { FolderPicker } from "./FolderPicker";
import { KestaPicker } from "./KestaPicker";
import { CADENCE_OPTIONS, scheduleFor, type CadenceKey } from "./schedule";
import { useMissionRuns, useMissionSettings } from "./useMissionSettings";

const RUN_PILL: Record<string, string> = {
  running: "bg-accent/15 text-accent",
  done: "bg-ok/15 text-ok",
  failed: "bg-danger/15 text-danger",
  skipped: "bg-panel-2 text-muted",
};

export function MissionSettings({ mission }: { mission: Mission }) {
  const { shown, edit, cadence, maxRuns, busy, saved, error, unsavable, save, confirmDelete, setConfirmDelete, deleting, remove } =
    useMissionSettings(mission);

  return (
    // Positioned, so that the visually hidden inputs of its pickers scroll (and are clipped) with it.
    <div className="relative h-full overflow-y-auto">
      <div className="mx-auto flex max-w-2xl flex-col gap-4 p-4">
        <div className="grid gap-4 min-[40rem]:grid-cols-2">
          <Field label="Mission name">
            <input required maxLength={80} value={shown.name} onChange={(e) => edit("name", e.target.value)} className="input" />
          </Field>
          <Field label="Short description" hint="Optional">
            <input maxLength={2000} value={shown.description} onChange={(e) => edit("description", e.target.value)} className="input" />
          </Field>
        </div>
        <Field label="Goal" hint="A measurable outcome the Commander works toward">
          <textarea required rows={3} value={shown.goal} onChange={(e) => edit("goal", e.target.value)} className="input resize-y" />
        </Field>
        <div className="flex flex-col gap-1.5">
          <label htmlFor="mission-settings-folder" className="text-sm font-medium text-fg">
            Folder
          </label>
          <FolderPicker id="mission-settings-folder" value={shown.folder} onChange={(v) => edit("folder", v)} />
        </div>
        <div className="flex flex-col gap-1.5">
          <span className="text-sm font-medium text-fg">Kesta ({shown.bots.length})</span>
          <KestaPicker value={shown.bots} onChange={(ids) => edit("bots", ids)} />
        </div>
        <div className="flex flex-col gap-1.5">
          <span className="text-sm font-medium text-fg">Commander model</span>
          <ModelPicker value={shown.commanderModel} onChange={(m: ModelSelection) => edit("commanderModel", m)} />
        </div>
        <fieldset className="flex flex-col gap-3 rounded-xl border border-line p-3">
          <legend className="px-1 text-xs font-semibold tracking-wide text-muted uppercase">Evaluation</legend>
          <Field label="Evaluation cadence">
            <select
              value={cadence}
              onChange={(e) => edit("evalSchedule", scheduleFor(e.target.value as CadenceKey) as RoutineSchedule | null)}
              className="input"
            >
              {CADENCE_OPTIONS.map((o) => (
                <option key={o.key} value={o.key}>
                  {o.label}
                </option>
              ))}
              {cadence === "custom" && (
                <option value="custom" disabled>
                  Custom
                </option>
              )}
            </select>
          </Field>
          {mission.nextEvalAt !== null && (
            <p className="text-xs text-muted">
              Next evaluation {relative(mission.nextEvalAt)} ({new Date(mission.nextEvalAt).toLocaleString()})
            </p>
          )}
          <label className="flex items-center gap-2 text-sm">
            <input type="checkbox" checked={shown.autoContinue} onChange={(e) => edit("autoContinue", e.target.checked)} />
            Auto-continue when the board is idle
          </label>
          <Field label="Max evaluations per day">
            <input
              type="number"
              min={1}
              max={200}
              {...maxRuns}
              className="input w-28"
            />
          </Field>
        </fieldset>
        {error && <ErrorLine {...error} className="text-sm" />}
        <div className="flex items-center gap-3">
          <button
            type="button"
            // A save that succeeds leaves nothing touched: the button then ignores
            // presses (aria-disabled) but keeps the focus, which would otherwise
            // move on to "Delete mission".
            {...busyButton(busy)}
            aria-disabled={busy || unsavable || undefined}
            onClick={() => void save()}
            className="btn btn-primary"
          >
            Save changes
          </button>
          {saved && <span className="text-sm text-ok">Saved</span>}
        </div>
        <RunHistory missionId={mission.id} />
        <section className="flex flex-col gap-2 rounded-xl border border-danger/50 p-3">
          <h2 className="text-sm font-semibold text-danger">Danger zone</h2>
          <p className="text-xs text-muted">
            Deleting a mission stops its bots and removes its board — files already in {mission.folder} are kept.
          </p>
          {confirmDelete ? (
            <div className="flex flex-wrap items-center gap-2 text-sm">
              <span className="min-w-0 wrap-anywhere">Delete "{mission.name}"?</span>
              <button type="button" {...busyButton(deleting)} onClick={() => void remove()} className="btn btn-danger">
                Confirm delete
              </button>
              <button type="button" onClick={() => setConfirmDelete(false)} className="btn btn-secondary">
                Cancel
              </button>
            </div>
          ) : (
            <button type="button" onClick={() => setConfirmDelete(true)} className="btn btn-danger self-start">
              Delete mission
            </button>
          )}
        </section>
      </div>
    </div>
  );
}

const runTime = new Intl.DateTimeFormat(undefined, { dateStyle: "short", timeStyle: "short" });

/** The mission's evaluations. */
function RunHistory({ missionId }: { missionId: string }) {
  const runs = useMissionRuns(missionId);

  return (
    <section className="flex flex-col gap-2">
      <h2 className="text-xs font-semibold tracking-wide text-muted uppercase">Evaluation history</h2>
      {runs !== null &&
        (runs.length === 0 ? (
          <p className="text-sm text-muted">No evaluations yet.</p>
        ) : (
          <ul className="flex flex-col gap-2">
            {runs.map((r) => (
              <li key={r.id} className="rounded-lg border border-line bg-panel p-2.5 text-sm">
                <div className="flex flex-wrap items-center gap-2">
                  <span className={`rounded-full px-2 py-0.5 text-xs font-medium ${RUN_PILL[r.status] ?? RUN_PILL.skipped}`}>{r.status}</span>
                  <span className="text-xs text-muted">{r.trigger}</span>
                  {r.progress !== null && <span className="text-xs tabular-nums">{r.progress}%</span>}
                  <span className="ml-auto text-xs text-muted">{runTime.format(r.startedAt)}</span>
                </div>
                {r.summary !== "" && <p className="mt-1 text-sm">{r.summary}</p>}
              </li>
            ))}
          </ul>
        ))}
    </section>
  );
}
