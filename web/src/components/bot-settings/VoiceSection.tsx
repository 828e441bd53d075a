// The bot's voice and its alerts.
import { VoicePicker } from "./VoicePicker";
import type { SectionProps } from "./types";

export function VoiceSection({ draft, change, storedName }: SectionProps & { storedName: string }) {
  return (
    <div className="flex flex-col gap-4">
      <VoicePicker value={draft.voice} onChange={(voice) => change({ voice })} botName={draft.name.trim() ? draft.name : storedName} />
      <label className="flex cursor-pointer items-center gap-3 text-sm">
        <input
          type="checkbox"
          className="accent-(--accent)"
          checked={draft.speakReplies === true}
          onChange={(e) => change({ speakReplies: e.target.checked })}
        />
        Read new replies aloud while this chat is open
      </label>
      <label className="flex cursor-pointer items-center gap-3 text-sm">
        <input
          type="checkbox"
          className="accent-(--accent)"
          checked={draft.notifications !== false}
          onChange={(e) => change({ notifications: e.target.checked })}
        />
        Notify me when this bot replies
      </label>
    </div>
  );
}
