import { AlarmClock } from "lucide-react";
import type { Message, RoutineCard, RoutineRunCard } from "@tolvane/wire";
import { api } from "../../lib/api";
import { scheduleText } from "../../lib/text";
import { Actions, CardBox, Decision, IconDisc, StatusPill, useDecision } from "./parts";
import { UNTINTED } from "./status";

/** A bot proposes a scheduled routine. */
export function RoutineProposalView({ message, card }: { message: Message; card: RoutineCard }) {
  const decision = useDecision();
  const pending = card.status === "pending";
  return (
    <CardBox waiting={pending} label={`Routine: ${card.name}`}>
      <div className="flex items-center gap-2">
        <IconDisc>
          <AlarmClock className="size-4" />
        </IconDisc>
        <span className="min-w-0 font-medium wrap-anywhere">Routine: {card.name}</span>
        {!pending &&
          (card.status === "approved" ? (
            <StatusPill status="allowed" label="Scheduled" />
          ) : (
            <StatusPill status="denied" label="Declined" />
          ))}
      </div>
      <div className="mt-1 text-xs text-muted">
        {scheduleText(card.schedule)} · {card.timezone}
      </div>
      <div className="mt-2 rounded-md border border-line bg-panel p-2.5 text-[13px] whitespace-pre-wrap wrap-anywhere">
        {card.prompt}
      </div>
      {pending && (
        <Actions>
          <Decision decision={decision} label="No thanks" send={() => api.decideRoutine(message.id, false)} />
          <Decision decision={decision} label="Schedule it" primary send={() => api.decideRoutine(message.id, true)} />
        </Actions>
      )}
    </CardBox>
  );
}

const TRIGGER: Readonly<Record<string, string>> = { schedule: "scheduled run", webhook: "webhook" };
const RUN_STATUS: Readonly<Record<string, { text: string; tint: string }>> = {
  running: { text: "running…", tint: "bg-accent/15 text-accent" },
  done: { text: "done", tint: "bg-ok/15 text-ok" },
  failed: { text: "didn't finish", tint: "bg-danger/15 text-danger" },
  skipped: { text: "skipped", tint: UNTINTED },
};

/** The pill's text of a routine run marker. */
export function routineRunText(card: RoutineRunCard): string {
  const trigger = Object.hasOwn(TRIGGER, card.trigger) ? TRIGGER[card.trigger]! : "run now";
  const status = Object.hasOwn(RUN_STATUS, card.status) ? RUN_STATUS[card.status]!.text : card.status;
  return `${card.routineName} · ${trigger} · ${status}`;
}

/** A marker where a routine ran; no actions. */
export function RoutineRunView({ card }: { card: RoutineRunCard }) {
  const tint = Object.hasOwn(RUN_STATUS, card.status) ? RUN_STATUS[card.status]!.tint : UNTINTED;
  return (
    <div className="flex justify-center">
      <span className={`inline-flex max-w-[85%] items-center gap-1.5 rounded-full px-3 py-1 text-xs ${tint}`}>
        <AlarmClock aria-hidden="true" className="size-3.5 shrink-0" />
        <span className="truncate" title={routineRunText(card)}>
          {routineRunText(card)}
        </span>
      </span>
    </div>
  );
}
