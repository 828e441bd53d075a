// The templates page's loading and state: the catalogue, the category
// chosen (the chips' arrow keys included), the template open, and where the
// focus goes between the catalogue and a template.
import { useEffect, useMemo, useRef, useState, type KeyboardEvent } from "react";
import type { KestaTemplateSummary } from "@tolvane/wire";
import { api } from "../../lib/api";
import { useFocusSuccessor } from "../ui";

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

export function useTemplatesPage() {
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

  const back = () => {
    left.current = selectedId;
    setSelectedId(null);
  };

  return { page, templates, failed, category, setCategory, categories, shown, onChipKey, selected, select: setSelectedId, back };
}
