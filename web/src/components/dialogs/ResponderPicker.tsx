// "Who answers" in a channel: on mention, everyone, or one lead member.
import type { Bot, Responder } from "@tolvane/wire";

export const RESPONDER_CHOICES: readonly { kind: Responder["kind"]; label: string; hint: string }[] = [
  {
    kind: "mentions",
    label: "When mentioned",
    hint: "Bots reply when @mentioned; otherwise the Chief (or first member) answers.",
  },
  { kind: "everyone", label: "Everyone", hint: "Every member replies to each of your messages." },
  { kind: "member", label: "One lead", hint: "One member answers unless you @mention others." },
];

export interface ResponderPickerProps {
  value: Responder;
  /** The channel's member ids, in order. */
  members: readonly string[];
  bots: Record<string, Bot>;
  onChange(responder: Responder): void;
}

export function ResponderPicker({ value, members, bots, onChange }: ResponderPickerProps) {
  // The members that name bots in the store, in member order.
  const leads = members.map((id) => bots[id]).filter((b): b is Bot => b !== undefined);
  const lead = value.kind === "member" ? value.botId : "";
  const pick = (kind: Responder["kind"]) =>
    onChange(kind === "member" ? { kind, botId: members[0] ?? "" } : { kind });
  return (
    <fieldset className="min-w-0">
      <legend className="mb-2 text-sm font-medium text-fg">Who answers</legend>
      <div className="grid grid-cols-1 gap-2 sm:grid-cols-3">
        {RESPONDER_CHOICES.map((c) => {
          const selected = value.kind === c.kind;
          return (
            <label
              key={c.kind}
              className={`flex cursor-pointer flex-col gap-0.5 rounded-lg border px-3 py-2.5 has-focus-visible:outline-2 has-focus-visible:outline-accent/60 ${
                selected ? "row-active border-accent/50" : "border-line hover:bg-hover"
              }`}
            >
              <input
                type="radio"
                name="responder"
                value={c.kind}
                checked={selected}
                onChange={() => pick(c.kind)}
                className="sr-only"
              />
              <span className="text-sm font-medium">{c.label}</span>
              <span className="text-xs text-muted">{c.hint}</span>
            </label>
          );
        })}
      </div>
      {value.kind === "member" && (
        <label className="mt-3 flex flex-col gap-1.5">
          <span className="text-sm font-medium text-fg">Lead member</span>
          <select value={lead} onChange={(e) => onChange({ kind: "member", botId: e.target.value })} className="input">
            {/* Without a listed lead the list must not pretend its first member is the one saved. */}
            {!leads.some((b) => b.id === lead) && <option value="">Choose a lead</option>}
            {leads.map((b) => (
              <option key={b.id} value={b.id}>
                {b.name}
              </option>
            ))}
          </select>
        </label>
      )}
    </fieldset>
  );
}
