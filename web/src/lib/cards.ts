// The shape check of a card, made when a message is decoded: each view's
// fields are checked here, and a card that lacks them is dropped from its
// message, which then shows as the system note with its text instead of
// breaking the conversation. Fields the views only test for being true
// (`allowSession`, `multiSelect`, `replaces`, `setup`) take any value.
import type { Card, CardType, RoutineSchedule } from "@tolvane/wire";
import { isObj, isText } from "./guards";

const opt = (v: unknown, check: (v: unknown) => boolean) => v === undefined || check(v);
const isNum = (v: unknown) => typeof v === "number" && Number.isFinite(v);
const texts = (v: unknown) => Array.isArray(v) && v.every(isText);

function isSchedule(v: unknown): v is RoutineSchedule {
  if (!isObj(v)) return false;
  switch (v.kind) {
    case "manual":
      return true;
    case "once":
      return isNum(v.at);
    case "interval":
      return isNum(v.everyMinutes) && (v.everyMinutes as number) > 0;
    case "cron":
      return isText(v.expr);
    case "weekly":
      return Array.isArray(v.days) && isText(v.time);
    default:
      return false;
  }
}

const isOption = (v: unknown) => isObj(v) && isText(v.label) && opt(v.description, isText);
const isQuestion = (v: unknown) =>
  isObj(v) &&
  isText(v.question) &&
  Array.isArray(v.options) &&
  v.options.every(isOption) &&
  opt(v.header, isText);

type Check = (v: unknown) => boolean;
/** The fields of one card type, each with its check: a field the wire's card does not have fails the type check. */
type Fields<C> = readonly (readonly [field: Exclude<keyof C, "type"> & string, check: Check])[];
type CardOf<T extends CardType> = Extract<Card, { type: T }>;
const isOptText = (v: unknown) => opt(v, isText);

/**
 * Per card type, the fields its view reads and the check of each: a type
 * added to the wire's cards fails the type check here until it has its list,
 * and so does a field renamed or removed on the wire.
 */
const CHECKS = {
  approval: [
    ["requestId", isText],
    ["tool", isText],
    ["summary", isText],
    ["status", isText],
    ["resolvedBy", isOptText],
    ["command", (v) => opt(v, (x) => isObj(x) && isText(x.command) && opt(x.cwd, isText))],
  ],
  question: [
    ["requestId", isText],
    ["questions", (v) => Array.isArray(v) && v.every(isQuestion)],
    ["status", isText],
    ["resolvedBy", isOptText],
    ["answers", (v) => opt(v, (a) => Array.isArray(a) && a.every(texts))],
  ],
  connector: [
    ["slug", isText],
    ["name", isText],
    ["status", isText],
    ["alias", isOptText],
    ["logo", isOptText],
    ["error", isOptText],
  ],
  skill: [
    ["name", isText],
    ["description", isText],
    ["body", isText],
    ["status", isText],
  ],
  delegation: [
    ["toBotId", isText],
    ["toName", isText],
    ["task", isText],
    ["status", isText],
    ["threadId", isText],
  ],
  routine: [
    ["name", isText],
    ["schedule", isSchedule],
    ["timezone", isText],
    ["prompt", isText],
    ["status", isText],
  ],
  "routine.run": [
    ["routineName", isText],
    ["trigger", isText],
    ["status", isText],
  ],
  // Read only for being true.
  error: [],
  "mission.prompt": [],
} satisfies { [T in CardType]: Fields<CardOf<T>> };

/**
 * Why a card cannot be shown by its view: the first field it lacks or holds
 * in the wrong form; null for a well-formed card (types without a view of
 * their own are always well formed).
 */
export function cardProblem(card: unknown): string | null {
  if (!isObj(card) || !isText(card.type)) return "it has no type";
  if (!Object.hasOwn(CHECKS, card.type)) return null;
  const fields: Fields<Record<string, unknown>> = CHECKS[card.type as CardType];
  for (const [field, check] of fields) {
    if (!check(card[field])) return card[field] === undefined ? `it has no ${field}` : `its ${field} is not in the expected form`;
  }
  return null;
}

/** Whether a card has every field its view reads (types the wire does not know pass, and show as a system note). */
export function isWellFormedCard(card: unknown): card is Card {
  return cardProblem(card) === null;
}

/** The line a message shows in place of a card its view cannot show, when the message has no text of its own. */
export function cardFallback(card: unknown): string {
  return `This card couldn't be shown: ${cardProblem(card) ?? "it is not in the expected form"}.`;
}
