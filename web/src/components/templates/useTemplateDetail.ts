// A template's import, its state and actions: the import of the whole kesta
// or of one agent, asking first for a key it needs (the key step taking the
// focus as it appears), and the report of the finished one.
import { useLayoutEffect, useRef, useState } from "react";
import type { KestaTemplateSummary, TemplateImportResult } from "@tolvane/wire";
import { api } from "../../lib/api";
import { useApp } from "../../state/useApp";
import { missingService, needsOf } from "./services";

export type ImportState =
  | { kind: "idle" }
  | { kind: "importing" }
  | { kind: "done"; result: TemplateImportResult }
  | { kind: "error"; error: unknown };

export function useTemplateDetail(template: KestaTemplateSummary) {
  const [state, setState] = useState<ImportState>({ kind: "idle" });
  // The agent being (or last) imported alone; null for the whole kesta.
  const [target, setTarget] = useState<string | null>(null);
  const [askKey, setAskKey] = useState(false);
  const [runs, setRuns] = useState(0);
  // The target of the finished import the report describes.
  const [imported, setImported] = useState<string | null>(null);
  const importing = state.kind === "importing";
  // The key step, as it appears, takes the focus on its key field.
  const keyStep = useRef<HTMLDivElement>(null);
  useLayoutEffect(() => {
    if (askKey) keyStep.current?.querySelector<HTMLElement>("[data-autofocus]")?.focus();
  }, [askKey]);

  const run = (agentKey: string | null) => {
    setAskKey(false);
    setState({ kind: "importing" });
    setRuns((n) => n + 1);
    api.importKestaTemplate(template.id, agentKey ?? undefined).then(
      (result) => {
        setImported(agentKey);
        setState({ kind: "done", result });
      },
      (err: unknown) => setState({ kind: "error", error: err }),
    );
  };
  const start = (agentKey: string | null) => {
    setTarget(agentKey);
    if (missingService(needsOf(template, agentKey), useApp.getState().secrets)) setAskKey(true);
    else run(agentKey);
  };

  const agentName = imported === null ? null : (template.agents.find((a) => a.key === imported)?.name ?? null);

  return { state, target, askKey, runs, imported, importing, keyStep, run, start, agentName };
}
