import type { ApprovalMode } from "@tolvane/wire";

export const APPROVAL_MODES: readonly { id: ApprovalMode; label: string; hint: string }[] = [
  { id: "ask", label: "Ask", hint: "Asks before running commands or editing files." },
  { id: "edits", label: "Edits", hint: "Edits files on its own; asks before running commands." },
  { id: "auto", label: "Auto", hint: "The engine's own safety reviewer decides; asks only when unsure." },
  { id: "full", label: "Full access", hint: "Never asks. Only for bots you fully trust." },
];

// The selected card keeps the active row's bar and adds a thin accent ring.
const SELECTED =
  "row-active border-transparent [box-shadow:inset_2px_0_0_var(--accent),inset_0_0_0_1px_color-mix(in_oklab,var(--accent)_50%,transparent)]!";

/** The approval-mode chooser: one radio card per mode. */
export function PermissionsSection({
  value,
  onChange,
}: {
  value: ApprovalMode | null | undefined;
  onChange: (mode: ApprovalMode) => void;
}) {
  return (
    <fieldset className="min-w-0">
      <legend className="mb-2 text-[11px] font-semibold tracking-wider text-muted uppercase">Approvals</legend>
      <div className="grid grid-cols-1 gap-2 sm:grid-cols-2">
        {APPROVAL_MODES.map((mode) => {
          const selected = value === mode.id;
          return (
            <label
              key={mode.id}
              className={`flex cursor-pointer flex-col gap-0.5 rounded-lg border px-3 py-2.5 transition-colors has-focus-visible:outline-2 has-focus-visible:outline-accent/60 ${
                selected ? SELECTED : "border-line hover:bg-hover"
              }`}
            >
              <input
                type="radio"
                name="approval"
                value={mode.id}
                checked={selected}
                onChange={() => onChange(mode.id)}
                className="sr-only"
              />
              <span className={`text-sm font-medium ${mode.id === "full" ? "text-danger" : ""}`}>{mode.label}</span>
              <span className="text-xs text-muted">{mode.hint}</span>
            </label>
          );
        })}
      </div>
    </fieldset>
  );
}
