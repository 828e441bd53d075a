// The kesta templates: the catalogue by category, and one template open.
import { Link } from "@tanstack/react-router";
import { ArrowLeft, LayoutTemplate } from "lucide-react";
import { ErrorLine, KestaIcon } from "../ui";
import { TemplateDetail } from "./TemplateDetail";
import { useTemplatesPage } from "./useTemplatesPage";

export function TemplatesPage() {
  const { page, templates, failed, category, setCategory, categories, shown, onChipKey, selected, select, back } =
    useTemplatesPage();

  return (
    <div ref={page} className="flex h-full min-h-0 flex-col">
      <header className="flex items-center gap-2 border-b border-line bg-panel px-4 py-3">
        {selected ? (
          <button
            type="button"
            className="icon-btn"
            aria-label="Back to templates"
            data-back
            onClick={back}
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
                      onClick={() => select(t.id)}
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
