// One kesta template: its agents with their skills and data sources, and
// importing the whole kesta or one agent.
import { LoaderCircle, Sparkles } from "lucide-react";
import type { KestaTemplateSummary } from "@tolvane/wire";
import { busyButton, ErrorLine, KestaIcon } from "../ui";
import { ConnectDataSources, ImportResult, PluginChip } from "./ImportResult";
import { ServiceConnect } from "./ServiceConnect";
import { needsOf, SKILLS_REGISTRY } from "./services";
import { useMissingService } from "./useMissingService";
import { useTemplateDetail } from "./useTemplateDetail";

/** The detail head's counts: agents, distinct skills, and data sources when there are any. */
export function templateCounts(t: KestaTemplateSummary): string {
  const skills = new Set(t.agents.flatMap((a) => a.skills)).size;
  const sources = t.plugins ? t.plugins.length : new Set(t.agents.flatMap((a) => a.plugins ?? [])).size;
  const tail = sources === 1 ? " · 1 data source" : sources > 1 ? ` · ${sources} data sources` : "";
  return `${t.agents.length} agents · ${skills} skills from ${SKILLS_REGISTRY.host}${tail}`;
}

const Spinner = () => <LoaderCircle size={15} className="animate-spin" aria-hidden />;

/** The key step: the next missing key, or the last one connected with "Continue import". */
function KeyStep({ needs, onRun }: { needs: KestaTemplateSummary; onRun: () => void }) {
  const missing = useMissingService(needs);
  if (missing) return <ServiceConnect key={missing} service={missing} configured={false} onSkip={onRun} />;
  const first = needs.requires?.[0];
  if (!first) return null;
  return (
    <div className="flex flex-wrap items-center justify-between gap-3 rounded-xl border border-line bg-panel-2 p-4">
      <ServiceConnect service={first} configured />
      <button type="button" className="btn btn-primary" onClick={onRun}>
        Continue import
      </button>
    </div>
  );
}

export function TemplateDetail({ template }: { template: KestaTemplateSummary }) {
  const { state, target, askKey, runs, imported, importing, keyStep, run, start, agentName } = useTemplateDetail(template);
  const mainLabel =
    importing && target === null ? (
      <>
        <Spinner />
        Importing…
      </>
    ) : state.kind === "done" && imported === null ? (
      "Import again"
    ) : (
      "Import kesta"
    );

  return (
    <div className="mx-auto flex w-full max-w-[48rem] flex-col gap-4 p-4">
      <div className="flex items-start gap-4">
        <KestaIcon name={template.icon} size="lg" />
        <div className="min-w-0 flex-1">
          <h2 className="text-lg font-semibold">{template.name}</h2>
          <p className="text-sm">{template.description}</p>
          <p className="text-xs text-muted">{templateCounts(template)}</p>
        </div>
        <button type="button" className="btn btn-primary shrink-0" {...busyButton(importing)} onClick={() => start(null)}>
          {mainLabel}
        </button>
      </div>
      {askKey ? (
        <div ref={keyStep} className="contents">
          <KeyStep needs={needsOf(template, target)} onRun={() => run(target)} />
        </div>
      ) : null}
      {importing ? (
        <p role="status" className="rounded-xl border border-line bg-panel p-4 text-sm text-muted">
          Creating the agents and installing their skills. This can take a few seconds.
        </p>
      ) : null}
      {state.kind === "error" ? (
        <ErrorLine error={state.error} lead="Import failed" className="rounded-xl border border-danger/40 bg-danger/10 p-4 text-sm" />
      ) : null}
      {state.kind === "done" ? (
        <>
          <ImportResult result={state.result} agentName={agentName} template={template} />
          <ConnectDataSources key={runs} result={state.result} template={template} />
        </>
      ) : null}
      <ul className="flex flex-col gap-3">
        {template.agents.map((agent) => (
          <li key={agent.key} className="flex flex-col gap-2 rounded-xl border border-line bg-panel p-4">
            <div className="flex items-start gap-3">
              <div className="min-w-0 flex-1">
                <div className="font-semibold">{agent.name}</div>
                <div className="truncate text-xs text-muted">{agent.title}</div>
              </div>
              <button
                type="button"
                className="btn btn-secondary shrink-0"
                aria-label={`Import ${agent.name} only`}
                {...busyButton(importing)}
                onClick={() => start(agent.key)}
              >
                {importing && target === agent.key ? (
                  <>
                    <Spinner />
                    Importing…
                  </>
                ) : (
                  `Import ${agent.name}`
                )}
              </button>
            </div>
            <p className="text-sm">{agent.description}</p>
            {agent.skills.length > 0 || (agent.plugins?.length ?? 0) > 0 ? (
              <div className="flex flex-wrap gap-1.5">
                {agent.skills.map((ref) => (
                  <a
                    key={ref}
                    href={`${SKILLS_REGISTRY.url}/${ref}`}
                    target="_blank"
                    rel="noreferrer noopener"
                    title={ref}
                    className="inline-flex items-center gap-1 rounded-full border border-line px-2 py-0.5 font-mono text-xs hover:bg-hover"
                  >
                    <Sparkles size={12} aria-hidden />
                    {ref.split("/").pop()}
                  </a>
                ))}
                {(agent.plugins ?? []).map((ref) => (
                  <PluginChip key={ref} pluginRef={ref} template={template} />
                ))}
              </div>
            ) : null}
          </li>
        ))}
      </ul>
    </div>
  );
}
