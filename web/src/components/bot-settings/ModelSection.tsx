// The engine and model the bot thinks with, and the model's reasoning level.
import type { EffortLevel } from "@tolvane/wire";
import { useApp } from "../../state/useApp";
import { ModelPicker } from "../ui/ModelPicker";
import type { SectionProps } from "./types";

export function ModelSection({ draft, change }: SectionProps) {
  const engines = useApp((s) => s.engines);
  const selection = draft.model;
  const model = selection
    ? engines.find((e) => e.id === selection.engineId)?.models?.find((m) => m.id === selection.model)
    : undefined;
  const levels: readonly EffortLevel[] = model?.efforts ?? [];
  const hint = !selection
    ? "Choose a model above first."
    : levels.length === 0
      ? "This model has no reasoning levels — it always thinks at its own default."
      : selection.effort
        ? undefined
        : "Default: no level is sent";

  const setEffort = (effort: EffortLevel | undefined) => {
    if (!selection) return;
    const { effort: _old, ...rest } = selection;
    change({ model: effort ? { ...rest, effort } : rest });
  };
  const choice = (on: boolean) =>
    `rounded-md px-3 py-1 text-sm font-medium capitalize focus-visible:outline-2 focus-visible:outline-accent/60 ${
      on ? "bg-elevated text-fg shadow-sm" : "text-muted hover:text-fg"
    }`;

  return (
    <div className="flex flex-col gap-4">
      <div className="flex flex-col gap-1.5">
        <span className="text-sm font-medium text-fg">Model</span>
        <ModelPicker value={selection} onChange={(model) => change({ model })} />
        <span className="text-xs text-muted">The engine and model this bot thinks with. You can switch any time.</span>
      </div>
      <div className="flex flex-col gap-1.5">
        <span className="text-sm font-medium text-fg">Reasoning</span>
        {levels.length > 0 ? (
          <div role="group" aria-label="Reasoning" className="flex w-fit flex-wrap gap-1 rounded-lg bg-panel-2 p-1">
            <button type="button" aria-pressed={!selection?.effort} className={choice(!selection?.effort)} onClick={() => setEffort(undefined)}>
              Default
            </button>
            {levels.map((level) => (
              <button
                key={level}
                type="button"
                aria-pressed={selection?.effort === level}
                className={choice(selection?.effort === level)}
                onClick={() => setEffort(level)}
              >
                {level}
              </button>
            ))}
          </div>
        ) : null}
        {hint ? <span className="text-xs text-muted">{hint}</span> : null}
      </div>
    </div>
  );
}
