// The workspace's plugins: the marketplaces that list them, and every listed
// plugin grouped by category, to add, remove and connect.
import { LoaderCircle, Plus, RefreshCw, Trash2 } from "lucide-react";
import { busyButton, ErrorLine, Name } from "../ui";
import { PluginConnect } from "./PluginConnect";
import { usePluginsLibrary } from "./usePluginsLibrary";

const caption = "text-xs font-semibold tracking-wide text-muted uppercase";

export function PluginsLibrary() {
  const { state, failed, busy, error, replacePlugin, removeMarketplace, refresh, addPlugin, removePlugin, repo, setRepo,
    addRepo, repoKeyDown, canAddRepo, filter, setFilter, search, groups } = usePluginsLibrary();

  return (
    <div className="flex flex-col gap-6">
      <header className="flex flex-col gap-1">
        <h2 className="text-lg font-semibold text-fg">Plugins</h2>
        <p className="text-sm text-muted">
          Data sources and tools for your bots. Add a plugin, connect it once, then switch it on per bot.
        </p>
      </header>

      <section aria-label="Marketplaces" className="flex flex-col gap-2">
        <h3 className={caption}>Marketplaces</h3>
        {state && state.marketplaces.length > 0 ? (
          <ul className="flex flex-col divide-y divide-line rounded-xl border border-line">
            {state.marketplaces.map((m) => (
              <li key={m.repo} className="flex flex-col gap-1 px-3 py-2">
                <div className="flex items-center gap-2">
                  <Name text={m.name} className="text-sm font-medium text-fg" />
                  <Name text={m.repo} className="shrink-[8] font-mono text-xs text-muted" />
                  <span className="ml-auto shrink-0">
                    {m.builtIn ? (
                      <span className="rounded-full bg-hover px-2 py-0.5 text-xs text-muted">Built in</span>
                    ) : (
                      <button
                        type="button"
                        className="icon-btn"
                        aria-label={`Remove marketplace ${m.repo}`}
                        {...busyButton(busy === `rm:${m.repo}`)}
                        onClick={() => removeMarketplace(m.repo)}
                      >
                        <Trash2 className="size-4" aria-hidden="true" />
                      </button>
                    )}
                  </span>
                </div>
                {m.error ? <p className="text-xs text-danger">{m.error}</p> : null}
              </li>
            ))}
          </ul>
        ) : null}
        <div className="flex flex-wrap items-center gap-2">
          <input
            className="input min-w-0 flex-1 font-mono text-sm"
            placeholder="owner/repo"
            aria-label="Marketplace repository"
            value={repo}
            onChange={(e) => setRepo(e.target.value)}
            onKeyDown={repoKeyDown}
          />
          <button
            type="button"
            className="btn btn-secondary"
            disabled={busy !== null || !canAddRepo}
            onClick={addRepo}
          >
            {busy === "add-mp" ? (
              <LoaderCircle className="size-4 animate-spin" aria-hidden="true" />
            ) : (
              <Plus className="size-4" aria-hidden="true" />
            )}
            Add marketplace
          </button>
          <button
            type="button"
            className="btn btn-ghost"
            aria-label="Refresh plugins"
            {...busyButton(busy !== null)}
            onClick={refresh}
          >
            <RefreshCw className={`size-4 ${busy === "refresh" ? "animate-spin" : ""}`} aria-hidden="true" />
            Refresh
          </button>
        </div>
        <ErrorLine error={error} />
      </section>

      <section aria-label="Available plugins" className="flex flex-col gap-3">
        <h3 className={caption}>Available plugins</h3>
        <input
          type="search"
          className="input text-sm"
          placeholder="Search plugins"
          aria-label="Search plugins"
          value={filter}
          onChange={(e) => setFilter(e.target.value)}
        />
        {state === null ? (
          failed ? (
            <ErrorLine error={failed} lead="Couldn't load plugins" />
          ) : (
            <p className="text-sm text-muted">Loading plugins…</p>
          )
        ) : groups.length === 0 ? (
          <p className="text-sm text-muted">
            {search !== "" ? `Nothing matches “${search}”.` : "No plugins yet. Add a marketplace above."}
          </p>
        ) : (
          groups.map(([category, plugins]) => (
            <div key={category} className="flex flex-col">
              <h4 className={caption}>{category}</h4>
              <div className="flex flex-col divide-y divide-line">
                {plugins.map((p) => (
                  <PluginConnect
                    key={p.ref}
                    plugin={p}
                    onChange={replacePlugin}
                    actions={
                      // Keyed: Add replaced by Remove is another control, and the focus goes to the next step.
                      p.installed ? (
                        <button
                          key="remove"
                          type="button"
                          className="icon-btn"
                          aria-label={`Remove ${p.label}`}
                          {...busyButton(busy !== null)}
                          onClick={() => removePlugin(p.ref)}
                        >
                          <Trash2 className="size-4" aria-hidden="true" />
                        </button>
                      ) : p.status !== "unsupported" ? (
                        <button
                          key="add"
                          type="button"
                          className="btn btn-secondary px-3 py-1"
                          aria-label={`Add ${p.label}`}
                          {...busyButton(busy !== null)}
                          onClick={() => addPlugin(p.ref)}
                        >
                          {busy === `add:${p.ref}` ? (
                            <LoaderCircle className="size-4 animate-spin" aria-hidden="true" />
                          ) : null}
                          Add
                        </button>
                      ) : null
                    }
                  />
                ))}
              </div>
            </div>
          ))
        )}
      </section>
    </div>
  );
}
