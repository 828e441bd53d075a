import { Link } from "@tanstack/react-router";
import { ArrowRight, Handshake } from "lucide-react";
import type { DelegationCard } from "@tolvane/wire";
import { useApp } from "../../state/useApp";
import { BotAvatar } from "../ui";
import { UNTINTED } from "./status";

const CHIP: Readonly<Record<string, { text: string; tint: string }>> = {
  working: { text: "working…", tint: "bg-accent/15 text-accent" },
  done: { text: "done", tint: "bg-ok/15 text-ok" },
  failed: { text: "didn't finish", tint: "bg-danger/15 text-danger" },
};

/** A bot reports that it handed a task to another bot. */
export function DelegationView({ card }: { card: DelegationCard }) {
  const target = useApp((s) => (Object.hasOwn(s.bots, card.toBotId) ? s.bots[card.toBotId] : undefined));
  const chip = Object.hasOwn(CHIP, card.status) ? CHIP[card.status]! : { text: "didn't finish", tint: UNTINTED };
  return (
    <div className="flex w-[34rem] max-w-[85%] min-w-0 items-center gap-3 rounded-xl border border-line bg-panel px-3.5 py-2.5 text-sm">
      {target ? (
        <BotAvatar bot={target} size="sm" />
      ) : (
        <Handshake aria-hidden="true" className="size-5 shrink-0 text-muted" />
      )}
      <div className="min-w-0 flex-1">
        <div className="flex flex-wrap items-center gap-2">
          <span className="font-medium wrap-anywhere">Asked {card.toName}</span>
          <span className={`rounded-full px-2 py-0.5 text-xs font-medium ${chip.tint}`}>{chip.text}</span>
        </div>
        <p className="line-clamp-2 text-xs text-muted wrap-anywhere">{card.task}</p>
      </div>
      <Link
        to="/chat/$threadId"
        params={{ threadId: card.threadId }}
        className="inline-flex shrink-0 items-center gap-1 text-xs font-medium text-accent hover:underline"
      >
        Open
        <ArrowRight aria-hidden="true" className="size-3.5" />
      </Link>
    </div>
  );
}
