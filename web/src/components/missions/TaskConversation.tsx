// A task's own conversation with its assignee, made on first use.
import { useState } from "react";
import type { MissionTask } from "@tolvane/wire";
import { api } from "../../lib/api";
import { ChatView } from "../chat/ChatView";
import { failed, type Failed } from "./kesta";
import { busyButton, ErrorLine } from "../ui";

export function TaskConversation({ task }: { task: MissionTask }) {
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<Failed | null>(null);

  if (task.threadId) return <ChatView key={task.threadId} threadId={task.threadId} embedded />;

  const start = () => {
    setBusy(true);
    setError(null);
    // On success the button stays disabled until the task's frame brings its thread.
    api.taskThread(task.missionId, task.id).catch((err: unknown) => {
      setError(failed(err, "Couldn't open the conversation"));
      setBusy(false);
    });
  };

  return (
    <div className="flex flex-col items-center gap-2 p-6">
      <button type="button" {...busyButton(busy)} onClick={start} className="btn btn-primary">
        Open conversation
      </button>
      {error && <ErrorLine {...error} className="text-sm" />}
    </div>
  );
}
