// One card of the task board: the title, who works on it, an autonomy badge
// where the task departs from its mission, and the latest result.
import { memo, type DragEvent } from "react";
import { Shield, Zap } from "lucide-react";
import type { Bot, Mission, MissionTask } from "@tolvane/wire";
import { TASK_AUTONOMY_LABEL } from "../../lib/text";
import { BotAvatar } from "../ui";
import { taskAutonomous } from "./kesta";

/** The drag data type of a task card; columns accept only drags that carry it. */
export const TASK_DRAG_TYPE = "application/x-tolvane-task";

export function startTaskDrag(event: DragEvent, taskId: string): void {
  event.dataTransfer.setData("text/plain", taskId);
  event.dataTransfer.setData(TASK_DRAG_TYPE, taskId);
  event.dataTransfer.effectAllowed = "move";
}

export interface TaskCardProps {
  task: MissionTask;
  /** The mission's own autonomy, or undefined while the mission is loading. */
  missionAutonomous: boolean | undefined;
  assignee: Bot | undefined;
  /** A bot is answering in the task's conversation. */
  working: boolean;
  onOpen(taskId: string): void;
}

export const TaskCard = memo(function TaskCard({ task, missionAutonomous, assignee, working, onOpen }: TaskCardProps) {
  const mission = missionAutonomous === undefined ? undefined : ({ autonomous: missionAutonomous } as Pick<Mission, "autonomous">);
  const autonomous = taskAutonomous(task, mission);
  const differs = autonomous !== (missionAutonomous ?? true);
  const result = task.result ?? "";
  return (
    <button
      type="button"
      draggable
      aria-label={task.title}
      data-task-id={task.id}
      onDragStart={(e) => startTaskDrag(e, task.id)}
      onClick={() => onOpen(task.id)}
      className="flex w-full cursor-grab flex-col gap-1.5 rounded-lg border border-line bg-panel-2 p-2.5 text-left hover:border-line-strong active:cursor-grabbing"
    >
      <span className="flex items-start gap-2">
        <span className="min-w-0 flex-1 text-sm font-medium break-words text-fg">{task.title}</span>
        {working && (
          <span title="Working" className="mt-1.5 size-2 shrink-0 animate-pulse rounded-full bg-accent">
            <span className="sr-only">Working</span>
          </span>
        )}
      </span>
      <span className="flex items-center gap-1.5 text-xs text-muted">
        {assignee ? (
          <>
            <BotAvatar bot={assignee} size="xs" />
            <span title={assignee.name} className="min-w-0 truncate">
              {assignee.name}
            </span>
          </>
        ) : (
          <span>Unassigned</span>
        )}
        {differs && (
          <span
            title={autonomous ? "Runs without approvals" : "Asks before commands and edits"}
            className="ml-auto inline-flex shrink-0 items-center gap-1 rounded-full bg-panel px-1.5 py-0.5"
          >
            {autonomous ? <Zap aria-hidden="true" className="size-3 text-accent" /> : <Shield aria-hidden="true" className="size-3" />}
            {TASK_AUTONOMY_LABEL[autonomous ? "auto" : "review"]}
          </span>
        )}
      </span>
      {result !== "" && <span className="truncate text-xs text-muted">{result}</span>}
    </button>
  );
});
