// The library skills switched on for the bot, and a form for a new one.
import { useEffect, useRef, useState } from "react";
import { Plus } from "lucide-react";
import type { Bot, Skill } from "@tolvane/wire";
import { api } from "../../lib/api";
import { ErrorLine, Field } from "../ui";

const sameList = (a: readonly string[], b: readonly string[]) => a.length === b.length && a.every((x) => b.includes(x));

/** A typed skill name as it is saved: trimmed, lower case, white space runs made one "-". */
export const skillName = (typed: string) => typed.trim().toLowerCase().replace(/\s+/g, "-");

const isSkill = (s: unknown): s is Skill => {
  const x = s as Skill | null;
  return typeof x === "object" && x !== null && typeof x.name === "string" && typeof x.description === "string";
};

export function SkillsSection({ bot, onManage }: { bot: Bot; onManage: () => void }) {
  const [skills, setSkills] = useState<Skill[] | null>(null);
  const [loads, setLoads] = useState(0);
  const [form, setForm] = useState<{ name: string; description: string; body: string } | null>(null);
  const [error, setError] = useState<unknown>(null);
  // The list last sent, until the bot in the store carries it: a second
  // change before the server's answer builds on it, so no change is lost.
  const sent = useRef<string[] | null>(null);
  const stored = Array.isArray(bot.skills) ? bot.skills : [];

  useEffect(() => {
    let live = true;
    api.skills().then(
      (answer) => live && setSkills(Array.isArray(answer.skills) ? answer.skills.filter(isSkill) : []),
      () => live && setSkills([]),
    );
    return () => {
      live = false;
    };
  }, [loads]);

  useEffect(() => {
    if (sent.current && sameList(sent.current, stored)) sent.current = null;
  });

  const base = () => (sent.current && !sameList(sent.current, stored) ? sent.current : stored);
  const send = (next: string[]) => {
    sent.current = next;
    return api.patchBot(bot.id, { skills: next }).catch((e: unknown) => {
      if (sent.current === next) sent.current = null;
      throw e;
    });
  };

  const toggle = (name: string) => {
    const list = base();
    send(list.includes(name) ? list.filter((n) => n !== name) : [...list, name]).catch(() => {});
  };

  const add = async () => {
    if (!form) return;
    const name = skillName(form.name);
    if (!name || !form.description.trim()) return;
    try {
      await api.saveSkill(name, { description: form.description, body: form.body });
      const list = base();
      if (!list.includes(name)) await send([...list, name]);
      setForm(null);
      setError(null);
      setLoads((n) => n + 1);
    } catch (e) {
      setError(e);
    }
  };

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
              onChange={(e) => setForm({ ...form, name: e.target.value.toLowerCase() })}
            />
          </Field>
          <Field label="When to use it">
            <input
              className="input"
              maxLength={1024}
              value={form.description}
              onChange={(e) => setForm({ ...form, description: e.target.value })}
            />
          </Field>
          <Field label="Instructions (Markdown)">
            <textarea
              aria-label="Instructions"
              rows={6}
              className="input font-mono"
              value={form.body}
              onChange={(e) => setForm({ ...form, body: e.target.value })}
            />
          </Field>
          <ErrorLine error={error} className="text-xs" />
          <div className="flex justify-end gap-2">
            <button
              type="button"
              className="btn btn-ghost"
              onClick={() => {
                setForm(null);
                setError(null);
              }}
            >
              Cancel
            </button>
            <button type="submit" className="btn btn-primary" disabled={!form.name.trim() || !form.description.trim()}>
              Add skill
            </button>
          </div>
        </form>
      ) : (
        <button type="button" className="btn btn-secondary w-fit" onClick={() => setForm({ name: "", description: "", body: "" })}>
          <Plus aria-hidden="true" className="size-4" />
          New skill
        </button>
      )}
    </div>
  );
}
