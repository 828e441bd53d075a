// The task board: six fixed columns by status, cards in board order, a form
// for a new task, and moving cards between columns by drag and drop. Nothing
// moves before the server's task frame says so.
import { useCallback, useEffect, useMemo, useRef, useState, type DragEvent, type RefObject } from "react";
import { useNavigate } from "@tanstack/react-router";
import { Plus } from "lucide-react";
import { TASK_STATUSES, type Mission, type MissionTask, type TaskStatus } from "@tolvane/wire";
import { api } from "../../lib/api";
import { TASK_STATUS_LABEL } from "../../lib/text";
import { useApp, useRecords } from "../../state/useApp";
import { useStream } from "../../state/useStream";
import { boardTasks, failed, type Failed } from "./kesta";
import { ErrorLine } from "../ui";
import { NewTaskForm } from "./NewTaskForm";
import { TASK_DRAG_TYPE, TaskCard } from "./TaskCard";

const carriesTask = (event: DragEvent) => Array.from(event.dataTransfer.types).includes(TASK_DRAG_TYPE);

/**
 * The threads with a live turn, as one text of their ids: streamed text
 * changes the turns but not this text, so it redraws no card.
 */
function liveThreads(live: Record<string, { threadId: string }>): string {
  const ids = new Set<string>();
  for (const turn of Object.values(live)) ids.add(turn.threadId);
  return [...ids].sort().join("\n");
}

/**
 * Which sides of a sideways scroller have more to show, kept up to date as
 * it scrolls or its size or content changes: the board fades those edges.
 */
function useSidewaysEdges(ref: RefObject<HTMLElement | null>): { start: boolean; end: boolean } {
  const [edges, setEdges] = useState({ start: false, end: false });
  useEffect(() => {
    const el = ref.current;
    if (!el) return;
    const update = () => {
      const start = el.scrollLeft > 1;
      const end = el.scrollLeft + el.clientWidth < el.scrollWidth - 1;
      setEdges((e) => (e.start === start && e.end === end ? e : { start, end }));
    };
    update();
    el.addEventListener("scroll", update, { passive: true });
    const observer = typeof ResizeObserver === "function" ? new ResizeObserver(update) : null;
    observer?.observe(el);
    for (const child of el.children) observer?.observe(child);
    return () => {
      el.removeEventListener("scroll", update);
      observer?.disconnect();
    };
  }, [ref]);
  return edges;
}

const FADE = { start: "board-fade-start", end: "board-fade-end" } as const;

export function MissionBoard({ mission }: { mission: Mission }) {
  const columnsRef = useRef<HTMLDivElement>(null);
  const edges = useSidewaysEdges(columnsRef);
  const navigate = useNavigate({ from: "/missions/$missionId" });
  const tasks = useRecords("tasks");
  const bots = useRecords("bots");
  const liveKey = useStream((s) => liveThreads(s.live));
  const [creating, setCreating] = useState(false);
  const [error, setError] = useState<Failed | null>(null);
  const [dragOver, setDragOver] = useState<TaskStatus | null>(null);

  const ordered = useMemo(() => boardTasks(tasks, mission.id), [tasks, mission.id]);
  const columns = useMemo(() => {
    const by = Object.fromEntries(TASK_STATUSES.map((s) => [s, [] as MissionTask[]])) as Record<TaskStatus, MissionTask[]>;
    for (const t of ordered) by[t.status]?.push(t);
    return by;
  }, [ordered]);
  const working = useMemo(() => new Set(liveKey === "" ? [] : liveKey.split("\n")), [liveKey]);

  const open = useCallback(
    (taskId: string) => void navigate({ search: (prev) => ({ ...prev, task: taskId }), replace: true }),
    [navigate],
  );

  // A drag that ends anywhere else leaves no column marked.
  useEffect(() => {
    if (dragOver === null) return;
    const clear = () => setDragOver(null);
    window.addEventListener("dragend", clear, true);
    window.addEventListener("drop", clear, true);
    return () => {
      window.removeEventListener("dragend", clear, true);
      window.removeEventListener("drop", clear, true);
    };
  }, [dragOver]);

  const drop = (event: DragEvent, status: TaskStatus) => {
    if (!carriesTask(event)) return;
    event.preventDefault();
    setDragOver(null);
    const taskId = event.dataTransfer.getData(TASK_DRAG_TYPE);
    // Only a card of this mission's board moves; the request goes out even
    // for a drop on the card's own column.
    const task = taskId ? useApp.getState().tasks[taskId] : undefined;
    if (!task || task.missionId !== mission.id) return;
    setError(null);
    api.patchTask(mission.id, task.id, { status }).catch((err: unknown) => setError(failed(err, "Couldn't move the task")));
  };

  const count = ordered.length;
  return (
    // The panel scrolls when the new-task form leaves too little room for the columns.
    <div className="flex h-full min-h-0 flex-col gap-3 overflow-y-auto p-4">
      <div className="flex shrink-0 items-center justify-between">
        <h2 className="text-sm text-muted">
          {count} {count === 1 ? "task" : "tasks"}
        </h2>
        <button type="button" onClick={() => setCreating((c) => !c)} className="btn btn-secondary">
          <Plus aria-hidden="true" className="size-4" />
          New task
        </button>
      </div>
      {error && <ErrorLine {...error} className="text-sm" />}
      {creating && <NewTaskForm mission={mission} onDone={() => setCreating(false)} />}
      <div
        ref={columnsRef}
        className={`flex min-h-72 flex-1 gap-3 overflow-x-auto pb-1 ${edges.start ? FADE.start : ""} ${edges.end ? FADE.end : ""}`}
      >
        {TASK_STATUSES.map((status) => {
          const cards = columns[status];
          const label = TASK_STATUS_LABEL[status];
          return (
            <section
              key={status}
              aria-label={label}
              data-status={status}
              onDragOver={(e) => {
                if (!carriesTask(e)) return;
                e.preventDefault();
                e.dataTransfer.dropEffect = "move";
                if (dragOver !== status) setDragOver(status);
              }}
              onDragLeave={() => setDragOver((cur) => (cur === status ? null : cur))}
              onDrop={(e) => drop(e, status)}
              className={`flex min-h-0 max-w-80 min-w-52 flex-1 flex-col rounded-xl border bg-panel ${
                dragOver === status ? "border-accent" : "border-line"
              }`}
            >
              <h3 className="px-3 pt-2.5 pb-2 text-xs font-semibold tracking-wide text-muted uppercase">
                {label} ({cards.length})
              </h3>
              <div className="flex min-h-0 flex-1 flex-col gap-2 overflow-y-auto px-2 pb-2">
                {cards.length === 0 ? (
                  <p className="py-6 text-center text-xs text-muted/70">No tasks</p>
                ) : (
                  cards.map((t) => (
                    <TaskCard
                      key={t.id}
                      task={t}
                      missionAutonomous={mission.autonomous}
                      assignee={t.assigneeId ? bots[t.assigneeId] : undefined}
                      working={t.threadId !== null && working.has(t.threadId)}
                      onOpen={open}
                    />
                  ))
                )}
              </div>
            </section>
          );
        })}
      </div>
    </div>
  );
}
