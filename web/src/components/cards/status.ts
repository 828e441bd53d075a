// The resolution texts of approval and question cards, and the tints of the
// status pill.
import type { ApprovalCard, QuestionCard } from "@tolvane/wire";

export const STATUS_LABEL: Readonly<Record<string, string>> = Object.freeze({
  allowed: "Allowed",
  denied: "Denied",
  answered: "Answered",
  expired: "Expired",
});

/** How a settled approval or question card reads. */
export function statusText(card: Pick<ApprovalCard | QuestionCard, "status" | "resolvedBy">): string {
  if (card.resolvedBy === "auto" && card.status === "allowed") return "Auto-allowed · saved command";
  if (card.resolvedBy === "timeout") return "Timed out";
  return Object.hasOwn(STATUS_LABEL, card.status) ? STATUS_LABEL[card.status]! : card.status;
}

const TINTS: Readonly<Record<string, string>> = Object.freeze({
  allowed: "bg-ok/15 text-ok",
  answered: "bg-ok/15 text-ok",
  denied: "bg-danger/15 text-danger",
  expired: "bg-panel-2 text-muted",
});

export const UNTINTED = "bg-hover text-fg";

/** The pill's classes for a status word. */
export function statusTint(status: string): string {
  return Object.hasOwn(TINTS, status) ? TINTS[status]! : UNTINTED;
}
