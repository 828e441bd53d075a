// The kesta picker's state and actions: the candidates and their kestas, the
// list of templates (fetched the first time the list opens), and a
// template's import, waiting first on a key it needs.
import { useEffect, useMemo, useRef, useState } from "react";
import type { Bot, KestaTemplateSummary } from "@tolvane/wire";
import { api } from "../../lib/api";
import { useApp, useRecords } from "../../state/useApp";
import { missingService } from "../templates";
import { firstFocus } from "../ui";

/** Bots that may join a kesta: not hidden and no mission's Commander, by name. */
export function kestaCandidates(bots: Record<string, Bot>): Bot[] {
  return Object.values(bots)
    .filter((b) => !b.hidden && b.missionId === null)
    .sort((a, b) => a.name.localeCompare(b.name));
}

export function useKestaCandidates(): Bot[] {
  const bots = useRecords("bots");
  return useMemo(() => kestaCandidates(bots), [bots]);
}

/** The candidates' kestas, by name, each with its bot ids in candidate order. */
export function kestaGroups(candidates: readonly Bot[]): [string, string[]][] {
  const groups = new Map<string, string[]>();
  for (const b of candidates) {
    if (!b.section) continue;
    const ids = groups.get(b.section) ?? [];
    ids.push(b.id);
    groups.set(b.section, ids);
  }
  return [...groups].sort(([a], [b]) => a.localeCompare(b));
}

const isTemplateList = (v: unknown): v is KestaTemplateSummary[] =>
  Array.isArray(v) && v.every((t) => typeof t === "object" && t !== null && typeof t.id === "string" && typeof t.name === "string" && Array.isArray(t.agents));

export function useKestaPicker(value: readonly string[], onChange: (ids: string[]) => void) {
  const candidates = useKestaCandidates();
  const secrets = useApp((s) => s.secrets);
  const [open, setOpen] = useState(false);
  const [templates, setTemplates] = useState<KestaTemplateSummary[] | null>(null);
  const fetched = useRef(false);
  const [waiting, setWaiting] = useState<KestaTemplateSummary | null>(null);
  const [importing, setImporting] = useState<string | null>(null);
  const [message, setMessage] = useState<string | null>(null);
  const [failure, setFailure] = useState<{ name: string; error: unknown } | null>(null);
  // The newest value, for answers that arrive after further changes.
  const latest = useRef(value);
  latest.current = value;

  const chosen = new Set(value);
  const groups = useMemo(() => kestaGroups(candidates), [candidates]);

  const toggleList = () => {
    if (!open && !fetched.current) {
      fetched.current = true;
      api.kestaTemplates().then(
        (a) => setTemplates(isTemplateList(a.templates) ? a.templates : []),
        () => setTemplates([]),
      );
    }
    setOpen((o) => !o);
  };

  const toggle = (id: string) => onChange(chosen.has(id) ? value.filter((x) => x !== id) : [...value, id]);

  const addGroup = (ids: readonly string[]) => {
    onChange([...value, ...ids.filter((id) => !chosen.has(id))]);
    setOpen(false);
  };

  const doImport = async (t: KestaTemplateSummary) => {
    setWaiting(null);
    setImporting(t.id);
    setMessage(null);
    setFailure(null);
    try {
      const { botIds, section } = await api.importKestaTemplate(t.id);
      const ids = Array.isArray(botIds) ? botIds.filter((x): x is string => typeof x === "string") : [];
      const now = latest.current;
      onChange([...now, ...ids.filter((id) => !now.includes(id))]);
      setMessage(`Imported ${ids.length} agents as “${section}” and added them.`);
      setOpen(false);
    } catch (err) {
      setFailure({ name: t.name, error: err });
    } finally {
      setImporting(null);
    }
  };

  const pick = (t: KestaTemplateSummary) => {
    if (missingService(t, secrets)) setWaiting(t);
    else void doImport(t);
  };

  const lacking = waiting ? missingService(waiting, secrets) : null;
  const firstRequired = waiting?.requires?.[0];
  // The step a template waits on (a key, then its import) opens under the
  // list's rows: each step is scrolled into the list's view and takes the focus.
  const step = useRef<HTMLDivElement>(null);
  useEffect(() => {
    const el = step.current;
    if (!waiting || !el) return;
    el.scrollIntoView({ block: "nearest" });
    firstFocus(el)?.focus();
  }, [waiting, lacking]);

  return { candidates, chosen, groups, open, toggleList, toggle, addGroup, templates, importing,
    message, failure, pick, doImport, waiting, lacking, firstRequired, step };
}
