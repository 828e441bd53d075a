import { useState } from "react";
import { Link } from "@tanstack/react-router";
import { Check, MessageSquare, Plug, TriangleAlert } from "lucide-react";
import type { KestaTemplateSummary, PluginSummary, TemplateImportResult } from "@tolvane/wire";
import { PluginConnect, PLUGIN_STATUS } from "../plugins";

/** What an import did: the agents made, the skills installed, the ones that failed, the chat to open. */
export function ImportResult({
  result,
  agentName,
  template,
}: {
  result: TemplateImportResult;
  /** The agent imported alone; null for the whole kesta. */
  agentName: string | null;
  template: KestaTemplateSummary;
}) {
  const installed = result.skills.filter((s) => s.status === "installed").length;
  const existing = result.skills.filter((s) => s.status === "existing").length;
  const failures = result.failures;
  const openName = agentName ?? template.agents[0]?.name ?? "";
  return (
    <div role="status" className="flex flex-col gap-2 rounded-xl border border-line bg-panel p-4">
      <p className="flex items-center gap-2 text-sm font-medium">
        <Check size={16} className="text-ok" aria-hidden />
        {agentName !== null
          ? `Imported ${agentName} into “${result.section}”.`
          : `Imported ${result.botIds.length} agents into “${result.section}”.`}
      </p>
      <p className="text-xs text-muted">
        {installed} new skills installed, {existing} already in your library.
      </p>
      {failures.length > 0 ? (
        <div className="flex flex-col gap-1 rounded-lg border border-danger/30 bg-danger/10 p-3 text-sm">
          <p className="flex items-center gap-1.5 font-medium">
            <TriangleAlert size={14} className="text-danger" aria-hidden />
            {failures.length} {failures.length === 1 ? "skill" : "skills"} couldn't be installed
          </p>
          <ul className="flex flex-col gap-0.5 text-xs">
            {failures.map((f, i) => (
              <li key={i}>
                {f.bot} · <code className="font-mono">{f.skill}</code> — {f.error}
              </li>
            ))}
          </ul>
          <p className="text-xs text-muted">The agents were still created. Add these skills later under Settings → Skills.</p>
        </div>
      ) : null}
      {result.threadId ? (
        <div>
          <Link
            to="/chat/$threadId"
            params={{ threadId: result.threadId }}
            className="inline-flex items-center gap-1.5 text-sm text-accent hover:underline"
          >
            <MessageSquare size={14} aria-hidden />
            Open {openName}
          </Link>
        </div>
      ) : null}
    </div>
  );
}

/** The plugins an import left unconnected, each with its connect row. */
export function ConnectDataSources({ result, template }: { result: TemplateImportResult; template: KestaTemplateSummary }) {
  const entries = result.plugins ?? [];
  // Reported by the rows below: the person has acted on these.
  const [latest, setLatest] = useState<Record<string, PluginSummary>>({});
  // Decided once: the box stays up, with its ticks, while plugins get connected.
  const [show] = useState(() => entries.some((e) => e.status !== "connected"));

  const shown: PluginSummary[] = [];
  for (const entry of entries) {
    const reported = Object.hasOwn(latest, entry.ref) ? latest[entry.ref] : undefined;
    const base = reported ?? template.plugins?.find((p) => p.ref === entry.ref);
    if (!base) continue;
    if (reported) {
      shown.push({ ...reported, installed: true });
      continue;
    }
    const error = entry.error ?? base.error;
    const { error: _dropped, ...rest } = base;
    shown.push({ ...rest, installed: true, status: entry.status, ...(error !== undefined ? { error } : {}) });
  }
  if (!show || shown.length === 0) return null;
  return (
    <div className="flex flex-col gap-3 rounded-xl border border-line bg-panel p-4">
      <div>
        <h3 className="flex items-center gap-2 text-sm font-semibold">
          <Plug size={15} aria-hidden />
          Connect data sources
        </h3>
        <p className="text-xs text-muted">Agents can still work without them; they'll ask when they need one.</p>
      </div>
      {shown.map((plugin) => (
        <PluginConnect
          key={plugin.ref}
          plugin={plugin}
          onChange={(next) => setLatest((l) => ({ ...l, [plugin.ref]: next }))}
        />
      ))}
    </div>
  );
}

/** A plugin of an agent: its label and a dot in its status's colour. */
export function PluginChip({ pluginRef, template }: { pluginRef: string; template: KestaTemplateSummary }) {
  const summary = template.plugins?.find((p) => p.ref === pluginRef);
  const status = summary?.status ?? "available";
  const look = Object.hasOwn(PLUGIN_STATUS, status) ? PLUGIN_STATUS[status] : PLUGIN_STATUS.available;
  const label = summary?.label ?? pluginRef.split("/").pop() ?? pluginRef;
  const title = summary ? `${summary.label}: ${look.label}${summary.error ? ` (${summary.error})` : ""}` : pluginRef;
  return (
    <span
      title={title}
      className={`inline-flex items-center gap-1 rounded-full border border-line px-2 py-0.5 text-xs ${
        status === "unsupported" ? "opacity-50" : ""
      }`}
    >
      <Plug size={12} aria-hidden />
      {label}
      <span className={`size-1.5 rounded-full ${look.dot}`} aria-hidden />
      <span className="sr-only">{look.label}</span>
    </span>
  );
}
