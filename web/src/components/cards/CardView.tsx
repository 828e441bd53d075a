// The card dispatch: each card type a bot sends has a view of its own; error
// notes, mission-control notes, unknown types and cards that lack their
// view's fields show as the system note.
import type { ReactNode } from "react";
import type { Card, Message } from "@tolvane/wire";
import { SystemNote } from "../chat/SystemNote";
import { ApprovalView } from "./ApprovalView";
import { ConnectorView } from "./ConnectorView";
import { DelegationView } from "./DelegationView";
import { QuestionView } from "./QuestionView";
import { RoutineProposalView, RoutineRunView } from "./RoutineViews";
import { isWellFormedCard } from "../../lib/cards";
import { SkillView } from "./SkillView";

export function CardView({ message, card }: { message: Message; card: Card }): ReactNode {
  if (!isWellFormedCard(card)) return <SystemNote message={message} />;
  switch (card.type) {
    case "approval":
      return <ApprovalView message={message} card={card} />;
    case "question":
      return <QuestionView message={message} card={card} />;
    case "connector":
      return <ConnectorView message={message} card={card} />;
    case "skill":
      return <SkillView message={message} card={card} />;
    case "delegation":
      return <DelegationView card={card} />;
    case "routine":
      return <RoutineProposalView message={message} card={card} />;
    case "routine.run":
      return <RoutineRunView card={card} />;
    default:
      return <SystemNote message={message} />;
  }
}
