// The form that adds a task to a mission's board; the card appears when the
// server's task frame arrives.
import { useRef, useState, type FormEvent } from "react";
import type { Mission } from "@tolvane/wire";
import { api } from "../../lib/api";
import { busyButton, ErrorLine, useFocusSuccessor, usePanelFocus } from "../ui";
import { failed, type Failed, useKesta } from "./kesta";

export function NewTaskForm({ mission, onDone }: { mission: Mission; onDone(): void }) {
  const kesta = useKesta(mission);
  const [title, setTitle] = useState("");
  const [description, setDescription] = useState("");
  const [assigneeId, setAssigneeId] = useState("");
  const [status, setStatus] = useState<"todo" | "backlog">("todo");
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<Failed | null>(null);
  const form = useRef<HTMLFormElement>(null);
  const titleField = useRef<HTMLInputElement>(null);
  // The title takes the focus as the form opens, and while "Add task" waits;
  // the form gone, "New task" has it again.
  usePanelFocus(form, true);
  useFocusSuccessor(form, { successor: () => titleField.current });

  const submit = async (e: FormEvent) => {
    e.preventDefault();
    if (busy || title.trim() === "") return;
    setBusy(true);
    setError(null);
    try {
      await api.createTask(mission.id, {
        title: title.trim(),
        description: description.trim(),
        status,
        assigneeId: assigneeId === "" ? null : assigneeId,
      });
      onDone();
    } catch (err) {
      setError(failed(err, "Couldn't add the task"));
      setBusy(false);
    }
  };

  return (
    <form ref={form} onSubmit={submit} aria-label="New task" className="flex shrink-0 flex-col gap-3 rounded-xl border border-line bg-panel-2 p-3">
      <div className="grid gap-3 sm:grid-cols-[minmax(0,1fr)_14rem]">
        <label className="flex min-w-0 flex-col gap-1 text-sm">
          <span className="font-medium">Task title</span>
          <input ref={titleField} required maxLength={200} value={title} onChange={(e) => setTitle(e.target.value)} className="input" />
        </label>
        <label className="flex min-w-0 flex-col gap-1 text-sm">
          <span className="font-medium">Assignee</span>
          <select value={assigneeId} onChange={(e) => setAssigneeId(e.target.value)} className="input w-full min-w-0">
            <option value="">Unassigned</option>
            {kesta.map((b) => (
              <option key={b.id} value={b.id}>
                {b.name}
              </option>
            ))}
          </select>
        </label>
      </div>
      <div className="grid gap-3 sm:grid-cols-[minmax(0,1fr)_14rem]">
        <label className="flex min-w-0 flex-col gap-1 text-sm">
          <span className="font-medium">Task description</span>
          <textarea rows={3} value={description} onChange={(e) => setDescription(e.target.value)} className="input resize-y" />
        </label>
        <label className="flex min-w-0 flex-col gap-1 text-sm">
          <span className="font-medium">Status</span>
          <select value={status} onChange={(e) => setStatus(e.target.value as "todo" | "backlog")} className="input w-full min-w-0">
            <option value="todo">To do</option>
            <option value="backlog">Backlog</option>
          </select>
        </label>
      </div>
      {error && <ErrorLine {...error} className="text-sm" />}
      <div className="flex justify-end gap-2">
        <button type="button" onClick={onDone} className="btn btn-secondary">
          Cancel
        </button>
        <button type="submit" {...busyButton(busy, title.trim() === "")} className="btn btn-primary">
          Add task
        </button>
      </div>
    </form>
  );
}
