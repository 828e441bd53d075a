// Sending the person's text to a thread: shown at once as a pending bubble
// under a send id of its own, then posted. The answer's stored message takes
// the bubble's place; a failed post marks the bubble Not sent and keeps it.
import { api } from "../lib/api";
import { requestNotificationPermission } from "../lib/notifications";
import { useApp } from "./useApp";

/** Sends `text` trimmed; answers its send id, or null for a blank text, which sends nothing. */
export function sendMessage(threadId: string, text: string): string | null {
  const trimmed = text.trim();
  if (trimmed === "") return null;
  const sendId = crypto.randomUUID();
  useApp.getState().addPending(threadId, { sendId, text: trimmed, at: Date.now() });
  // A send is the person's gesture on which a browser may ask to show notifications.
  requestNotificationPermission();
  api.send(threadId, trimmed, sendId).then(
    (answer) => useApp.getState().resolvePending(threadId, sendId, false, answer?.message),
    () => useApp.getState().resolvePending(threadId, sendId, true),
  );
  return sendId;
}
