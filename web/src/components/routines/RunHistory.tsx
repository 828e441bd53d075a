import { Link } from "@tanstack/react-router";
import type { RunStatus } from "@tolvane/wire";
import { api } from "../../lib/api";
import { useListEffect } from "../ui/useListEffect";
import { useApp } from "../../state/useApp";
import { formatRunStart } from "./format";

/** The pill classes of each run status. */
export const RUN_STYLE: Record<RunStatus, string> = {
  running: "text-accent bg-accent/15",
  done: "text-ok bg-ok/15",
  failed: "text-danger bg-danger/15",
  skipped: "text-muted bg-hover",
};

const PILL = "inline-block rounded-full px-2 py-0.5 text-[11px] font-medium leading-4";
const SHOWN_RUNS = 8;

/** A run summary as one line of plain text: its Markdown marks removed. */
const runSummaryText = (summary: string): string => summary.replace(/[*_`#>]+/g, "").trim();

/** A run summary as a one-line link text: Markdown marks removed, or a fallback. */
export function runLinkText(summary: string): string {
  const text = runSummaryText(summary);
  return text === "" ? "Open conversation" : text;
}

export function RunPill({ status }: { status: RunStatus }) {
  return <span className={`${PILL} ${RUN_STYLE[status] ?? RUN_STYLE.skipped}`}>{status}</span>;
}

/** The latest runs of one routine, fetched again whenever a run frame arrives. */
export function RunHistory({ routineId }: { routineId: string }) {
  const runsVersion = useApp((s) => s.runsVersion);

  const [runs] = useListEffect(() => api.routineRuns(routineId), [routineId, runsVersion], (answer) =>
    Array.isArray(answer.runs) ? answer.runs : [],
  );

  if (runs === null) return null;
  return (
    <section className="flex flex-col gap-1.5">
      <h4 className="text-[11px] font-semibold uppercase tracking-wide text-muted">Recent runs</h4>
      {runs.length === 0 ? (
        <p className="text-sm text-muted">No runs yet.</p>
      ) : (
        <ul className="flex flex-col gap-1">
          {runs.slice(0, SHOWN_RUNS).map((run) => (
            <li key={run.id} className="flex min-w-0 items-center gap-2 text-sm">
              <RunPill status={run.status} />
              <span className="shrink-0 text-muted">
                {formatRunStart(run.startedAt)} · {run.trigger}
              </span>
              {run.threadId ? (
                <Link
                  to="/chat/$threadId"
                  params={{ threadId: run.threadId }}
                  className="min-w-0 truncate text-accent hover:underline"
                >
                  {runLinkText(run.summary)}
                </Link>
              ) : (
                // A run that opened no conversation (skipped: its target is gone) has nothing to link to.
                <span className="min-w-0 truncate text-muted">{runSummaryText(run.summary)}</span>
              )}
            </li>
          ))}
        </ul>
      )}
    </section>
  );
}
