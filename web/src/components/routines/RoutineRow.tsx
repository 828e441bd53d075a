import { memo } from "react";
import { ChevronRight, Pencil, Play, Trash2 } from "lucide-react";
import type { Routine } from "@tolvane/wire";
import { api } from "../../lib/api";
import { relative, scheduleText } from "../../lib/text";
import { RunHistory } from "./RunHistory";
import { Webhooks } from "./Webhooks";
import { Name, useSingleFlight } from "../ui";
import { useExpanded, useRoutineRows } from "./secrets";

const ignore = () => {};

/** One routine of the list; expanded, its runs and webhooks. */
export const RoutineRow = memo(function RoutineRow({
  routine,
  targetName,
  onEdit,
}: {
  routine: Routine;
  targetName: string;
  onEdit: (routine: Routine) => void;
}) {
  const open = useExpanded(routine.id);
  const flight = useSingleFlight();
  const when = [
    scheduleText(routine.schedule),
    routine.enabled && routine.nextRunAt !== null ? `next ${relative(routine.nextRunAt)}` : null,
    routine.lastRunAt !== null ? `last ${relative(routine.lastRunAt)}` : null,
  ]
    .filter(Boolean)
    .join(" · ");
  const state = routine.enabled ? "On" : "Paused";

  return (
    <div className="rounded-xl border border-line bg-panel">
      {/* Where the line is short the name keeps it, and the switch and buttons go under it. */}
      <div className="flex flex-wrap items-center gap-2 p-3">
        <button
          type="button"
          className="icon-btn shrink-0"
          aria-label={open ? "Collapse" : "Expand"}
          aria-expanded={open}
          onClick={() => useRoutineRows.getState().setExpanded(routine.id, !open)}
        >
          <ChevronRight size={16} className={`transition-transform ${open ? "rotate-90" : ""}`} aria-hidden />
        </button>
        <div className="min-w-[min(100%-2.5rem,14rem)] flex-1">
          <div className="flex items-baseline gap-1 text-sm">
            {/* Both are names: each keeps at least its floor however long the other. */}
            <Name text={routine.name} className="font-medium" />
            <span className="flex shrink-[4] items-baseline gap-1 text-muted">
              → <Name text={targetName} />
            </span>
          </div>
          <div className="text-xs text-muted">{when}</div>
        </div>
        <label className="ml-auto flex shrink-0 items-center gap-1.5 text-xs text-muted" title={state}>
          <input
            type="checkbox"
            aria-label="Enabled"
            className="accent-[var(--accent)]"
            checked={routine.enabled}
            onChange={(e) => {
              api.patchRoutine(routine.id, { enabled: e.target.checked }).then(ignore, ignore);
            }}
          />
          {state}
        </label>
        <button
          type="button"
          className="icon-btn"
          aria-label="Run now"
          title="Run now"
          aria-busy={flight.busy("run")}
          aria-disabled={flight.busy("run")}
          onClick={() => flight.run(() => api.runRoutine(routine.id), "run")?.then(ignore, ignore)}
        >
          <Play size={15} aria-hidden />
        </button>
        <button type="button" className="icon-btn" aria-label="Edit" title="Edit" onClick={() => onEdit(routine)}>
          <Pencil size={15} aria-hidden />
        </button>
        <button
          type="button"
          className="icon-btn hover:text-danger"
          aria-label="Delete"
          title="Delete"
          aria-busy={flight.busy("delete")}
          aria-disabled={flight.busy("delete")}
          onClick={() => flight.run(() => api.deleteRoutine(routine.id), "delete")?.then(ignore, ignore)}
        >
          <Trash2 size={15} aria-hidden />
        </button>
      </div>
      {open ? (
        <div className="flex flex-col gap-4 border-t border-line py-3 pl-12 pr-3">
          <RunHistory routineId={routine.id} />
          <Webhooks routineId={routine.id} />
        </div>
      ) : null}
    </div>
  );
});
