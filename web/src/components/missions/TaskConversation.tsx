// A task's own conversation with its assignee, made on first use.
import { useState } from "react";
import type { MissionTask } from "@tolvane/wire";
import { api } from "../../lib/api";
import { ChatView } from "../chat/ChatView";
import { failure } from "./kesta";
import { busyButton } from "../ui";

export function TaskConversation({ task }: { task: MissionTask }) {
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);

  if (task.threadId) return <ChatView key={task.threadId} threadId={task.threadId} embedded />;

  const start = () => {
    setBusy(true);
    setError(null);
    // On success the button stays disabled until the task's frame brings its thread.
    api.taskThread(task.missionId, task.id).catch((err: unknown) => {
      setError(failure(err, "Couldn't open the conversation."));
      setBusy(false);
    });
  };

  return (
    <div className="flex flex-col items-center gap-2 p-6">
      <button type="button" {...busyButton(busy)} onClick={start} className="btn btn-primary">
        Open conversation
      </button>
      {error && (
        <p role="alert" className="text-sm text-danger">
          {error}
        </p>
      )}
    </div>
  );
}
