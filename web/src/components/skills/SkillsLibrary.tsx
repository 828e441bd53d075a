// The workspace's library of skills: the list, with the editor and the
// import view in its place while one of them is open.
import { useEffect, useState } from "react";
import { Download, Pencil, Plus, Sparkles, Trash2 } from "lucide-react";
import type { Skill, SkillInput } from "@tolvane/wire";
import { api } from "../../lib/api";
import { SkillEditor } from "./SkillEditor";
import { SkillImport } from "./SkillImport";
import { Name, useSingleFlight } from "../ui";

type Mode = { kind: "list" } | { kind: "edit"; skill: SkillInput; isNew: boolean } | { kind: "import" };

const LIST: Mode = { kind: "list" };
const EMPTY: SkillInput = { name: "", description: "", body: "" };

export function sourceLabel(source: unknown): string {
  return source === "bot" ? "learned" : source === "import" ? "imported" : "yours";
}

function skillsOf(answer: unknown): Skill[] {
  const list = (answer as { skills?: unknown } | null)?.skills;
  return Array.isArray(list) ? list.filter((s): s is Skill => typeof s?.name === "string") : [];
}

export function SkillsLibrary() {
  const [mode, setMode] = useState<Mode>(LIST);
  const [skills, setSkills] = useState<Skill[] | null>(null);
  // Bumped to read the list again without leaving it (after a deletion).
  const [loads, setLoads] = useState(0);
  const flight = useSingleFlight();

  const listing = mode.kind === "list";
  useEffect(() => {
    if (!listing) return;
    let live = true;
    api.skills().then(
      (answer) => live && setSkills(skillsOf(answer)),
      () => live && setSkills([]),
    );
    return () => {
      live = false;
    };
  }, [listing, loads]);

  if (mode.kind === "edit") {
    return (
      <SkillEditor
        skill={mode.skill}
        isNew={mode.isNew}
        existingNames={(skills ?? []).map((s) => s.name)}
        onDone={() => setMode(LIST)}
      />
    );
  }
  if (mode.kind === "import") return <SkillImport onDone={() => setMode(LIST)} />;

  const remove = (name: string) =>
    flight.run(() => api.deleteSkill(name), name)?.then(
      () => setLoads((n) => n + 1),
      () => {},
    );

  return (
    <div className="flex flex-col gap-5">
      <header className="flex flex-col gap-1">
        <h2 className="text-lg font-semibold text-fg">Skills</h2>
        <p className="text-sm text-muted">
          Reusable instructions (SKILL.md) bots follow when a task calls for them. Switch skills on per bot under its Bot
          settings → Skills.
        </p>
      </header>
      <div className="flex flex-wrap gap-2">
        <button type="button" className="btn btn-primary" onClick={() => setMode({ kind: "edit", skill: EMPTY, isNew: true })}>
          <Plus className="size-4" aria-hidden="true" />
          New skill
        </button>
        <button type="button" className="btn btn-secondary" onClick={() => setMode({ kind: "import" })}>
          <Download className="size-4" aria-hidden="true" />
          Import SKILL.md
        </button>
      </div>
      {skills !== null && skills.length === 0 ? (
        <div className="flex flex-col items-center gap-2 py-8 text-sm text-muted">
          <Sparkles className="size-6" aria-hidden="true" />
          No skills yet.
        </div>
      ) : null}
      {skills !== null && skills.length > 0 ? (
        <ul className="flex flex-col divide-y divide-line rounded-xl border border-line">
          {skills.map((s) => (
            <li key={s.name} className="flex items-start gap-3 px-3 py-2.5">
              <div className="flex min-w-0 flex-1 flex-col gap-0.5">
                <div className="flex min-w-0 items-center gap-2">
                  <Name text={s.name} className="min-w-0 font-mono text-sm text-fg" />
                  <span className="shrink-0 rounded-full bg-hover px-2 py-0.5 text-xs text-muted">
                    {sourceLabel(s.source)}
                  </span>
                </div>
                <p className="text-xs text-muted wrap-anywhere">{s.description}</p>
              </div>
              <button
                type="button"
                className="icon-btn"
                aria-label={`Edit ${s.name}`}
                onClick={() =>
                  setMode({ kind: "edit", skill: { name: s.name, description: s.description, body: s.body }, isNew: false })
                }
              >
                <Pencil className="size-4" aria-hidden="true" />
              </button>
              <button type="button" className="icon-btn" aria-label={`Delete ${s.name}`} aria-busy={flight.busy(s.name)} aria-disabled={flight.busy(s.name)} onClick={() => void remove(s.name)}>
                <Trash2 className="size-4" aria-hidden="true" />
              </button>
            </li>
          ))}
        </ul>
      ) : null}
    </div>
  );
}
