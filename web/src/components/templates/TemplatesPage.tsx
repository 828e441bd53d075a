import { useEffect, useMemo, useRef, useState, type KeyboardEvent } from "react";
import { Link } from "@tanstack/react-router";
import { ArrowLeft, LayoutTemplate } from "lucide-react";
import type { KestaTemplateSummary } from "@tolvane/wire";
import { api } from "../../lib/api";
import { ErrorLine, KestaIcon, useFocusSuccessor } from "../ui";
import { TemplateDetail } from "./TemplateDetail";

export const ALL = "All";

/** "All" and every category in the order of its first template. */
export function categoriesOf(templates: readonly KestaTemplateSummary[]): string[] {
  return [ALL, ...new Set(templates.map((t) => t.category))];
}

/** The templates of a category, in catalogue order; "All" is every one. */
export function templatesIn(templates: readonly KestaTemplateSummary[], category: string): KestaTemplateSummary[] {
  return category === ALL ? [...templates] : templates.filter((t) => t.category === category);
}

function isTemplate(v: unknown): v is KestaTemplateSummary {
  const t = v as KestaTemplateSummary | null;
  return (
    typeof t === "object" &&
    t !== null &&
    typeof t.id === "string" &&
    typeof t.name === "string" &&
    typeof t.category === "string" &&
    Array.isArray(t.agents) &&
    t.agents.every((a) => typeof a === "object" && a !== null && typeof a.key === "string" && Array.isArray(a.skills))
  );
}

export function TemplatesPage() {
  const [templates, setTemplates] = useState<KestaTemplateSummary[] | null>(null);
  const [failed, setFailed] = useState<unknown>(null);
  const [category, setCategory] = useState(ALL);
  const [selectedId, setSelectedId] = useState<string | null>(null);

  useEffect(() => {
    let current = true;
    api.kestaTemplates().then(
      (answer) => current && setTemplates(Array.isArray(answer.templates) ? answer.templates.filter(isTemplate) : []),
      (e: unknown) => {
        if (!current) return;
        setFailed(e);
        setTemplates([]);
      },
    );
    return () => {
      current = false;
    };
  }, []);

  const selected = templates?.find((t) => t.id === selectedId) ?? null;
  // Between the catalogue and a template the pressed control goes: the
  // detail's focus starts on its way back, the catalogue's on the template left.
  const page = useRef<HTMLDivElement>(null);
  const left = useRef<string | null>(null);
  useFocusSuccessor(page, {
    successor: (el, lost) =>
      selectedId !== null
        ? // Only from the catalogue: a control of the detail that goes leaves the focus near it.
          lost.hasAttribute("data-template-id")
          ? el.querySelector<HTMLElement>("[data-back]")
          : null
        : [...el.querySelectorAll<HTMLElement>("[data-template-id]")].find((card) => card.dataset.templateId === left.current),
  });
  const categories = useMemo(() => categoriesOf(templates ?? []), [templates]);
  const shown = useMemo(() => templatesIn(templates ?? [], category), [templates, category]);
  // The chips are one tab stop: the arrow keys (and Home, End) choose and focus the next one.
  const onChipKey = (e: KeyboardEvent<HTMLDivElement>) => {
    const at = categories.indexOf(category);
    const n = categories.length;
    const steps: Record<string, number> = { ArrowRight: at + 1, ArrowDown: at + 1, ArrowLeft: at + n - 1, ArrowUp: at + n - 1, Home: 0, End: n - 1 };
    if (at < 0 || !Object.hasOwn(steps, e.key)) return;
    const to = steps[e.key]! % n;
    e.preventDefault();
    setCategory(categories[to]!);
    e.currentTarget.querySelectorAll<HTMLElement>('[role="tab"]')[to]?.focus();
  };

  return (
    <div ref={page} className="flex h-full min-h-0 flex-col">
      <header className="flex items-center gap-2 border-b border-line bg-panel px-4 py-3">
        {selected ? (
          <button
            type="button"
            className="icon-btn"
            aria-label="Back to templates"
            data-back
            onClick={() => {
              left.current = selectedId;
              setSelectedId(null);
            }}
          >
            <ArrowLeft size={16} aria-hidden />
          </button>
        ) : (
          <Link to="/" className="icon-btn md:hidden" aria-label="Back">
            <ArrowLeft size={16} aria-hidden />
          </Link>
        )}
        <LayoutTemplate size={18} className="shrink-0 text-accent" aria-hidden />
        <h1 title={selected?.name} className="min-w-0 truncate text-base font-semibold">
          {selected ? selected.name : "Kesta templates"}
        </h1>
      </header>
      {/* Made anew for the list and for each detail, so each opens at its top. */}
      <div key={selected ? selected.id : "list"} className="min-h-0 flex-1 overflow-y-auto">
        {selected ? (
          <TemplateDetail key={selected.id} template={selected} />
        ) : (
          <div className="mx-auto flex w-full max-w-[64rem] flex-col gap-4 p-4">
            <p className="text-sm text-muted">
              Ready-made kestas of agents, each with its own instructions and skills. Import one and every agent shows
              up in your sidebar, ready to work.
            </p>
            {templates === null ? (
              <p className="text-sm text-muted">Loading templates…</p>
            ) : failed ? (
              <ErrorLine error={failed} lead="Couldn't load templates" />
            ) : templates.length > 0 ? (
              <>
                <div role="tablist" aria-label="Category" className="flex flex-wrap gap-1.5" onKeyDown={onChipKey}>
                  {categories.map((c) => (
                    <button
                      key={c}
                      type="button"
                      role="tab"
                      aria-selected={c === category}
                      tabIndex={c === category ? 0 : -1}
                      className={`rounded-full px-3 py-1 text-xs font-medium ${
                        c === category ? "bg-accent text-black" : "bg-panel-2 text-muted hover:text-fg"
                      }`}
                      onClick={() => setCategory(c)}
                    >
                      {c}
                    </button>
                  ))}
                </div>
                <div className="grid grid-cols-1 gap-3 sm:grid-cols-2 lg:grid-cols-3">
                  {shown.map((t) => (
                    <button
                      key={t.id}
                      type="button"
                      data-template-id={t.id}
                      className="flex flex-col items-start gap-2 rounded-xl border border-line bg-panel p-4 text-left hover:bg-hover"
                      onClick={() => setSelectedId(t.id)}
                    >
                      <KestaIcon name={t.icon} size="md" />
                      <span className="font-semibold">{t.name}</span>
                      <span className="text-xs text-muted">
                        {t.category} · {t.agents.length} agents
                      </span>
                      <span className="text-sm">{t.description}</span>
                      <span className="w-full truncate text-xs text-muted">{t.agents.map((a) => a.name).join(", ")}</span>
                    </button>
                  ))}
                </div>
              </>
            ) : null}
          </div>
        )}
      </div>
    </div>
  );
}

export default TemplatesPage;
