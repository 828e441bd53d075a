// The task's title and description, saved when a field is left, its times,
// its latest result and deleting it.
import { useRef, useState } from "react";
import { ChevronRight } from "lucide-react";
import type { MissionTask } from "@tolvane/wire";
import { api } from "../../lib/api";
import { busyButton, ErrorLine, RichText, useFocusSuccessor } from "../ui";
import { failed, type Failed } from "./kesta";

const when = (at: number) => new Date(at).toLocaleString();

export function TaskDetails({ task, onDeleted }: { task: MissionTask; onDeleted(): void }) {
  // Open at first only while the task has no conversation; afterwards the user decides.
  const [open, setOpen] = useState(task.threadId === null);
  const [title, setTitle] = useState(task.title);
  const [description, setDescription] = useState(task.description);
  const [seen, setSeen] = useState({ title: task.title, description: task.description });
  const [error, setError] = useState<Failed | null>(null);
  const [confirming, setConfirming] = useState(false);
  // "Delete task" and its confirmation take each other's place, focus and all.
  const section = useRef<HTMLElement>(null);
  useFocusSuccessor(section, { successor: (el) => el.querySelector<HTMLElement>("[data-delete-step]") });
  const [deleting, setDeleting] = useState(false);

  // A change from the server replaces the field it changed, and only that one:
  // an unsaved edit of the other field stays.
  if (seen.title !== task.title || seen.description !== task.description) {
    setSeen({ title: task.title, description: task.description });
    if (seen.title !== task.title) setTitle(task.title);
    if (seen.description !== task.description) setDescription(task.description);
  }

  const save = (patch: { title: string } | { description: string }) => {
    setError(null);
    api.patchTask(task.missionId, task.id, patch).catch((err: unknown) => setError(failed(err, "Couldn't save the task")));
  };

  const leaveTitle = () => {
    const next = title.trim();
    if (next !== "" && next !== task.title) save({ title: next });
    else setTitle(task.title);
  };
  const leaveDescription = () => {
    if (description !== task.description) save({ description });
  };

  const remove = async () => {
    setDeleting(true);
    setError(null);
    try {
      await api.deleteTask(task.missionId, task.id);
      onDeleted();
    } catch (err) {
      setError(failed(err, "Couldn't delete the task"));
      setDeleting(false);
    }
  };

  const result = task.result ?? "";
  return (
    <section ref={section} className="flex flex-col gap-2">
      <button
        type="button"
        aria-expanded={open}
        onClick={() => setOpen((o) => !o)}
        className="flex items-center gap-1 self-start text-sm font-medium text-fg"
      >
        <ChevronRight aria-hidden="true" className={`size-4 transition-transform ${open ? "rotate-90" : ""}`} />
        Details
      </button>
      {open && (
        <div className="flex flex-col gap-3">
          <label className="flex flex-col gap-1 text-xs text-muted">
            Title
            <input
              aria-label="Task title"
              maxLength={200}
              value={title}
              onChange={(e) => setTitle(e.target.value)}
              onBlur={leaveTitle}
              className="input text-sm"
            />
          </label>
          <label className="flex flex-col gap-1 text-xs text-muted">
            Description
            <textarea
              aria-label="Task description"
              rows={4}
              value={description}
              onChange={(e) => setDescription(e.target.value)}
              onBlur={leaveDescription}
              className="input resize-y text-sm"
            />
          </label>
          {error && <ErrorLine {...error} className="text-sm" />}
          <p className="flex flex-wrap gap-x-3 text-xs text-muted">
            <span>Updated {when(task.updatedAt)}</span>
            {task.startedAt !== null && <span>Started {when(task.startedAt)}</span>}
            {task.completedAt !== null && <span>Completed {when(task.completedAt)}</span>}
          </p>
          {result !== "" && (
            <div className="flex flex-col gap-1">
              <h4 className="text-xs font-semibold text-muted">Latest result</h4>
              <div className="rounded-lg border border-line bg-panel p-2.5 text-sm">
                <RichText text={result} />
              </div>
            </div>
          )}
          {confirming ? (
            <div className="flex items-center gap-2 text-sm">
              <span>Delete this task?</span>
              <button type="button" data-delete-step {...busyButton(deleting)} onClick={() => void remove()} className="btn btn-danger">
                Confirm delete
              </button>
              <button type="button" onClick={() => setConfirming(false)} className="btn btn-secondary">
                Cancel
              </button>
            </div>
          ) : (
            <button type="button" data-delete-step onClick={() => setConfirming(true)} className="btn btn-danger self-start">
              Delete task
            </button>
          )}
        </div>
      )}
    </section>
  );
}
