import { useState } from "react";
import { Sparkles } from "lucide-react";
import type { Message, SkillCard } from "@tolvane/wire";
import { api } from "../../lib/api";
import { RichText } from "../ui";
import { Actions, CardBox, Decision, IconDisc, StatusPill, useDecision } from "./parts";

/** A bot proposes a new library skill, or an update of one. */
export function SkillView({ message, card }: { message: Message; card: SkillCard }) {
  const decision = useDecision();
  const pending = card.status === "pending";
  // Shown at first exactly when the card still waits for a decision.
  const [shown, setShown] = useState(pending);
  const kind = card.replaces === true ? "Update skill" : "New skill";
  return (
    <CardBox waiting={pending} label={`${kind}: ${card.name}`}>
      <div className="flex items-center gap-2">
        <IconDisc>
          <Sparkles className="size-4" />
        </IconDisc>
        <span className="min-w-0 font-medium wrap-anywhere">
          {kind}: <span className="font-mono">{card.name}</span>
        </span>
        {!pending &&
          (card.status === "approved" ? (
            <StatusPill status="allowed" label="Saved" />
          ) : (
            <StatusPill status="denied" label="Rejected" />
          ))}
        <button
          type="button"
          className="ml-auto shrink-0 text-xs text-accent hover:underline"
          aria-expanded={shown}
          onClick={() => setShown((s) => !s)}
        >
          {shown ? "Hide" : "Show"}
        </button>
      </div>
      <p className="mt-1 text-[13px] text-muted wrap-anywhere">{card.description}</p>
      {shown && (
        <div data-skill-body="" className="mt-2 max-h-72 overflow-auto rounded-md border border-line bg-panel p-2.5">
          <RichText text={card.body} />
        </div>
      )}
      {pending && (
        <Actions>
          <Decision decision={decision} label="Reject" send={() => api.decideSkill(message.id, false)} />
          <Decision decision={decision} label="Save skill" primary send={() => api.decideSkill(message.id, true)} />
        </Actions>
      )}
    </CardBox>
  );
}
