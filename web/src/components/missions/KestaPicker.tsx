// Choosing the bots that work on a mission: one by one as chips, by whole
// kestas, or by importing a kesta template on the spot.
import { ChevronDown, Loader2, Users } from "lucide-react";
import { ServiceConnect } from "../templates";
import { BotAvatar, ErrorLine, KestaIcon, Name } from "../ui";
import { useKestaPicker } from "./useKestaPicker";

export function KestaPicker({ value, onChange }: { value: readonly string[]; onChange(ids: string[]): void }) {
  const { candidates, chosen, groups, open, toggleList, toggle, addGroup, templates, importing,
    message, failure, pick, doImport, waiting, lacking, firstRequired, step } =
    useKestaPicker(value, onChange);

  return (
    <div className="flex flex-col gap-2">
      <div className="flex flex-col gap-1">
        <button type="button" aria-expanded={open} onClick={toggleList} className="btn btn-secondary self-start">
          <Users aria-hidden="true" className="size-4" />
          Add a kesta
          <ChevronDown aria-hidden="true" className={`size-4 transition-transform ${open ? "rotate-180" : ""}`} />
        </button>
        {message && (
          <p role="status" className="text-xs text-muted">
            {message}
          </p>
        )}
        {failure && <ErrorLine error={failure.error} lead={`Couldn't import ${failure.name}`} className="text-xs" />}
        {open && (
          <div className="flex max-h-72 flex-col gap-3 overflow-y-auto rounded-xl border border-line bg-panel p-2">
            {groups.length > 0 && (
              <div className="flex flex-col gap-1">
                <h4 className="px-2 text-xs font-semibold tracking-wide text-muted uppercase">Your kestas</h4>
                {groups.map(([section, ids]) => {
                  const all = ids.every((id) => chosen.has(id));
                  return (
                    <button
                      key={section}
                      type="button"
                      disabled={all}
                      onClick={() => addGroup(ids)}
                      className="flex items-center gap-2 rounded-lg px-2 py-1.5 text-left text-sm hover:bg-hover disabled:opacity-60"
                    >
                      <span className="grid size-7 place-items-center rounded-md bg-panel-2">
                        <Users aria-hidden="true" className="size-4" />
                      </span>
                      <span title={section} className="min-w-0 flex-1 truncate">
                        {section}
                      </span>
                      <span className="text-xs text-muted">{all ? "Added" : `${ids.length} ${ids.length === 1 ? "bot" : "bots"}`}</span>
                    </button>
                  );
                })}
              </div>
            )}
            <div className="flex flex-col gap-1">
              <h4 className="px-2 text-xs font-semibold tracking-wide text-muted uppercase">Import a template</h4>
              {templates === null ? (
                <p className="px-2 text-xs text-muted">Loading…</p>
              ) : templates.length === 0 ? (
                <p className="px-2 text-xs text-muted">No templates available.</p>
              ) : (
                templates.map((t) => (
                  <button
                    key={t.id}
                    type="button"
                    disabled={importing !== null}
                    onClick={() => pick(t)}
                    className="flex items-center gap-2 rounded-lg px-2 py-1.5 text-left text-sm hover:bg-hover disabled:opacity-60"
                  >
                    <KestaIcon name={t.icon} size="sm" />
                    <span className="flex min-w-0 flex-1 flex-col">
                      <span className="truncate">{t.name}</span>
                      <span className="truncate text-xs text-muted">{t.agents.map((a) => a.name).join(", ")}</span>
                    </span>
                    {importing === t.id ? (
                      <Loader2 aria-label="Importing" className="size-4 animate-spin" />
                    ) : (
                      <span className="text-xs text-muted">{t.agents.length} agents</span>
                    )}
                  </button>
                ))
              )}
              {waiting && (
                <div ref={step}>
                  {lacking ? (
                    <ServiceConnect key={lacking} service={lacking} configured={false} onSkip={() => void doImport(waiting)} />
                  ) : (
                    <div className="flex flex-col gap-2 px-2">
                      {firstRequired && <ServiceConnect service={firstRequired} configured />}
                      <button type="button" onClick={() => void doImport(waiting)} className="btn btn-primary self-start">
                        Import {waiting.name}
                      </button>
                    </div>
                  )}
                </div>
              )}
            </div>
          </div>
        )}
      </div>
      <div role="group" aria-label="Kesta" className="flex max-h-44 flex-wrap gap-1.5 overflow-y-auto">
        {candidates.length === 0 ? (
          <p className="text-xs text-muted">No bots yet. Add a kesta above or create some bots first.</p>
        ) : (
          candidates.map((b) => {
            const on = chosen.has(b.id);
            return (
              <label
                key={b.id}
                className={`inline-flex max-w-full cursor-pointer items-center gap-1.5 rounded-full border px-2 py-1 text-sm ${
                  on ? "row-active border-accent ring-1 ring-accent" : "border-line hover:bg-hover"
                }`}
              >
                <input type="checkbox" checked={on} onChange={() => toggle(b.id)} className="sr-only" />
                <BotAvatar bot={b} size="xs" />
                <Name text={b.name} />
              </label>
            );
          })
        )}
      </div>
    </div>
  );
}
