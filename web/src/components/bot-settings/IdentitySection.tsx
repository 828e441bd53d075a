// Who the bot is: name, role, team, Chief of Staff and colour.
import { BOT_COLORS } from "@tolvane/wire";
import { Field } from "../ui";
import type { SectionProps } from "./types";

export function IdentitySection({ botId, draft, change }: SectionProps & { botId: string }) {
  return (
    <div className="flex flex-col gap-4">
      <div className="grid grid-cols-1 gap-3 sm:grid-cols-2">
        <Field label="Name">
          <input
            className="input"
            required
            aria-required="true"
            maxLength={80}
            value={draft.name}
            onChange={(e) => change({ name: e.target.value })}
          />
        </Field>
        <Field label="Role">
          <input className="input" maxLength={120} value={draft.title} onChange={(e) => change({ title: e.target.value })} />
        </Field>
      </div>
      <Field label="Team" hint="Bots in the same team work together; groups them in the sidebar">
        <input
          className="input"
          maxLength={80}
          placeholder="e.g. Growth"
          value={draft.section ?? ""}
          onChange={(e) => change({ section: e.target.value === "" ? null : e.target.value })}
        />
      </Field>
      <label className="flex cursor-pointer items-start gap-3">
        <input
          type="checkbox"
          className="mt-1 accent-(--accent)"
          checked={draft.chiefOfStaff}
          onChange={(e) => change({ chiefOfStaff: e.target.checked })}
        />
        <span className="flex flex-col">
          <span className="text-sm font-medium text-fg">Chief of Staff</span>
          <span className="text-xs text-muted">Plans work and delegates it to the team</span>
        </span>
      </label>
      <div className="flex flex-col gap-1.5">
        <span className="text-sm font-medium text-fg">Color</span>
        <div className="flex flex-wrap gap-2">
          {BOT_COLORS.map((color) => {
            const chosen = draft.color === color;
            return (
              <button
                key={color}
                type="button"
                aria-label={color}
                aria-pressed={chosen}
                onClick={() => change({ color })}
                className={`bot-${color} size-7 rounded-full bg-(--bot) transition-opacity focus-visible:outline-2 focus-visible:outline-accent/60 ${
                  chosen ? "ring-2 ring-fg ring-offset-2 ring-offset-panel" : "opacity-60 hover:opacity-100"
                }`}
              />
            );
          })}
        </div>
      </div>
      <p className="text-xs text-muted">
        Bot ID: <span className="font-mono">{botId}</span>
      </p>
    </div>
  );
}
