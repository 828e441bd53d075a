import { useState } from "react";
import type { Message, QuestionCard } from "@tolvane/wire";
import { api } from "../../lib/api";
import { Actions, CardBox, Decision, StatusPill, useDecision } from "./parts";
import { statusText } from "./status";

/** Per question, its chosen labels in the order chosen, then the free text when it is not blank. */
export function questionAnswers(card: QuestionCard, choices: readonly string[][], free: readonly string[]): string[][] {
  return card.questions.map((_, i) => {
    const text = (free[i] ?? "").trim();
    return [...(choices[i] ?? []), ...(text === "" ? [] : [text])];
  });
}

/** A bot asks one or more multiple-choice questions. */
export function QuestionView({ message, card }: { message: Message; card: QuestionCard }) {
  const decision = useDecision();
  const [choices, setChoices] = useState<string[][]>([]);
  const [free, setFree] = useState<string[]>([]);
  const pending = card.status === "pending";
  const answers = questionAnswers(card, choices, free);
  const ready = answers.every((a) => a.length > 0);

  const choose = (i: number, label: string, multi: boolean) =>
    setChoices((all) => {
      const next = [...all];
      const mine = next[i] ?? [];
      if (!multi) next[i] = [label];
      else next[i] = mine.includes(label) ? mine.filter((l) => l !== label) : [...mine, label];
      return next;
    });

  return (
    <CardBox waiting={pending} label="Questions">
      <div className="flex flex-col gap-3">
        {card.questions.map((q, i) => {
          const chosen = pending ? (choices[i] ?? []) : (card.answers?.[i] ?? []);
          return (
            <fieldset key={i} disabled={!pending || decision.busy} className="min-w-0">
              <legend className="mb-1.5 flex flex-wrap items-center gap-1.5 font-medium">
                {q.header && (
                  <span className="min-w-0 rounded bg-panel-2 px-1.5 py-0.5 text-[10px] tracking-wider wrap-anywhere text-muted uppercase">
                    {q.header}
                  </span>
                )}
                <span className="wrap-anywhere">{q.question}</span>
              </legend>
              <div className="flex flex-wrap gap-1.5">
                {q.options.map((o) => {
                  const on = chosen.includes(o.label);
                  return (
                    <button
                      key={o.label}
                      type="button"
                      aria-pressed={on}
                      title={o.description}
                      onClick={() => choose(i, o.label, q.multiSelect === true)}
                      className={`rounded-2xl border px-3 py-1 text-left text-[13px] wrap-anywhere disabled:cursor-not-allowed ${
                        on ? "border-accent bg-accent text-accent-fg" : "border-line-strong hover:bg-hover"
                      }`}
                    >
                      {o.label}
                    </button>
                  );
                })}
              </div>
              {pending && (
                <input
                  className="input mt-2 w-full py-1.5 text-[13px]"
                  placeholder="Or type your own answer"
                  aria-label={`Your own answer: ${q.question}`}
                  value={free[i] ?? ""}
                  onChange={(e) => {
                    const value = e.target.value;
                    setFree((all) => {
                      const next = [...all];
                      next[i] = value;
                      return next;
                    });
                  }}
                />
              )}
            </fieldset>
          );
        })}
      </div>
      {pending ? (
        <Actions>
          <Decision
            decision={decision}
            label="Send answer"
            primary
            disabled={!ready}
            send={() => api.respond(message.threadId, card.requestId, { kind: "answer", answers })}
          />
        </Actions>
      ) : (
        <div className="mt-3 flex justify-end">
          <StatusPill status={card.status} label={statusText(card)} />
        </div>
      )}
    </CardBox>
  );
}
