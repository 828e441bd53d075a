// The library skills switched on for the bot, and a form for a new one.
import { Plus } from "lucide-react";
import type { Bot } from "@tolvane/wire";
import { ErrorLine, Field } from "../ui";
import { useSkillsSection } from "./useSkillsSection";

export function SkillsSection({ bot, onManage }: { bot: Bot; onManage: () => void }) {
  const { skills, stored, form, error, toggle, add, openForm, editForm, closeForm } = useSkillsSection(bot);

  return (
    <div className="flex flex-col gap-3">
      <div className="flex items-center justify-between gap-2">
        <p className="text-sm text-muted">Switch on the skills this bot should follow.</p>
        <button type="button" className="shrink-0 text-sm font-medium text-accent hover:underline" onClick={onManage}>
          Manage library
        </button>
      </div>
      {skills !== null && skills.length === 0 && !form ? (
        <p className="text-sm text-muted">The library is empty. Add one below, or bots can propose skills.</p>
      ) : null}
      <ul className="flex flex-col gap-2">
        {(skills ?? []).map((s) => {
          const on = stored.includes(s.name);
          return (
            <li key={s.name} className={`rounded-xl border px-3 py-2 ${on ? "border-accent/40 bg-accent/5" : "border-line"}`}>
              <label className="flex cursor-pointer items-start gap-3">
                <input type="checkbox" className="mt-1 accent-(--accent)" checked={on} onChange={() => toggle(s.name)} />
                <span className="flex min-w-0 flex-col gap-0.5">
                  <span className="font-mono text-sm text-fg">{s.name}</span>
                  {s.description ? <span className="line-clamp-2 text-xs text-muted">{s.description}</span> : null}
                </span>
              </label>
            </li>
          );
        })}
      </ul>
      {form ? (
        <form
          className="flex flex-col gap-3 rounded-xl border border-line p-3"
          onSubmit={(e) => {
            e.preventDefault();
            void add();
          }}
        >
          <Field label="Name" hint="lowercase-with-dashes">
            <input
              aria-label="Skill name"
              className="input font-mono"
              value={form.name}
              onChange={(e) => editForm({ name: e.target.value.toLowerCase() })}
            />
          </Field>
          <Field label="When to use it">
            <input
              className="input"
              maxLength={1024}
              value={form.description}
              onChange={(e) => editForm({ description: e.target.value })}
            />
          </Field>
          <Field label="Instructions (Markdown)">
            <textarea
              aria-label="Instructions"
              rows={6}
              className="input font-mono"
              value={form.body}
              onChange={(e) => editForm({ body: e.target.value })}
            />
          </Field>
          <ErrorLine error={error} className="text-xs" />
          <div className="flex justify-end gap-2">
            <button
              type="button"
              className="btn btn-ghost"
              onClick={closeForm}
            >
              Cancel
            </button>
            <button type="submit" className="btn btn-primary" disabled={!form.name.trim() || !form.description.trim()}>
              Add skill
            </button>
          </div>
        </form>
      ) : (
        <button type="button" className="btn btn-secondary w-fit" onClick={openForm}>
          <Plus aria-hidden="true" className="size-4" />
          New skill
        </button>
      )}
    </div>
  );
}
