// The mission's conversation with its Commander and kesta.
import type { Mission } from "@tolvane/wire";
import { ChatView } from "../chat/ChatView";

export function MissionChat({ mission }: { mission: Mission }) {
  return <ChatView key={mission.threadId} threadId={mission.threadId} embedded />;
}
