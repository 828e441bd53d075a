// The task's status, assignee and approvals, each changed with one request.
import { useState } from "react";
import { TASK_STATUSES, type Mission, type MissionTask, type TaskAutonomy, type TaskPatchInput, type TaskStatus } from "@tolvane/wire";
import { api } from "../../lib/api";
import { TASK_AUTONOMY_LABEL, TASK_STATUS_LABEL } from "../../lib/text";
import { useApp } from "../../state/useApp";
import { failed, type Failed, useKesta } from "./kesta";
import { ErrorLine } from "../ui";

export function TaskSummary({ task, mission }: { task: MissionTask; mission: Mission | undefined }) {
  const kesta = useKesta(mission);
  const creator = useApp((s) => (task.createdBy === "user" ? undefined : s.bots[task.createdBy]));
  const assignee = useApp((s) => (task.assigneeId ? s.bots[task.assigneeId] : undefined));
  const [error, setError] = useState<Failed | null>(null);

  const save = (patch: TaskPatchInput) => {
    setError(null);
    api.patchTask(task.missionId, task.id, patch).catch((err: unknown) => setError(failed(err, "Couldn't save the task")));
  };

  // An assignee who has left the kesta keeps an option, so the list shows the truth.
  const outside = task.assigneeId !== null && !kesta.some((b) => b.id === task.assigneeId);
  const who = task.createdBy === "user" ? "You" : (creator?.name ?? "a bot");
  const mode = mission && !mission.autonomous ? "manual review" : "autonomous";

  return (
    <div className="flex flex-col gap-2">
      <div className="grid grid-cols-[repeat(auto-fit,minmax(9.5rem,1fr))] gap-2">
        <label className="flex min-w-0 flex-col gap-1 text-xs text-muted">
          Status
          <select value={task.status} onChange={(e) => save({ status: e.target.value as TaskStatus })} className="input w-full min-w-0 text-sm">
            {TASK_STATUSES.map((s) => (
              <option key={s} value={s}>
                {TASK_STATUS_LABEL[s]}
              </option>
            ))}
          </select>
        </label>
        <label className="flex min-w-0 flex-col gap-1 text-xs text-muted">
          Assignee
          <select
            value={task.assigneeId ?? ""}
            onChange={(e) => save({ assigneeId: e.target.value === "" ? null : e.target.value })}
            className="input w-full min-w-0 text-sm"
          >
            <option value="">Unassigned</option>
            {kesta.map((b) => (
              <option key={b.id} value={b.id}>
                {b.name}
              </option>
            ))}
            {outside && <option value={task.assigneeId!}>{assignee?.name ?? "Unknown bot"}</option>}
          </select>
        </label>
        <label className="col-span-full flex min-w-0 flex-col gap-1 text-xs text-muted">
          Approvals
          <select value={task.autonomy} onChange={(e) => save({ autonomy: e.target.value as TaskAutonomy })} className="input w-full min-w-0 text-sm">
            <option value="mission">Mission default ({mode})</option>
            <option value="auto">{TASK_AUTONOMY_LABEL.auto}: run without asking</option>
            <option value="review">{TASK_AUTONOMY_LABEL.review}: ask before commands and edits</option>
          </select>
        </label>
      </div>
      {error && <ErrorLine {...error} className="text-sm" />}
      <p className="text-xs text-muted">
        Created by {who} · {new Date(task.createdAt).toLocaleString()}
      </p>
    </div>
  );
}
