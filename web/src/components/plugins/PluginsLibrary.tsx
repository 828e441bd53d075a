// The workspace's plugins: the marketplaces that list them, and every listed
// plugin grouped by category, to add, remove and connect.
import { useMemo, useState } from "react";
import { LoaderCircle, Plus, RefreshCw, Trash2 } from "lucide-react";
import type { PluginSummary } from "@tolvane/wire";
import { Name } from "../ui";
import { PluginConnect } from "./PluginConnect";
import { usePlugins } from "./usePlugins";
import { busyButton, ErrorLine } from "../ui";

export const REPO_PATTERN = /^[\w.-]+\/[\w.-]+$/;

/** The plugins the search text finds: in label, name, description, category or a tag. */
export function filterPlugins(plugins: readonly PluginSummary[], search: string): PluginSummary[] {
  const filter = search.trim().toLowerCase();
  if (filter === "") return [...plugins];
  const has = (text: unknown) => typeof text === "string" && text.toLowerCase().includes(filter);
  return plugins.filter(
    (p) =>
      has(p.label) ||
      has(p.name) ||
      has(p.description) ||
      has(p.category) ||
      (Array.isArray(p.tags) && p.tags.some(has)),
  );
}

/** Plugins by category, the categories in the locale's alphabetical order, each keeping the server's order. */
export function groupByCategory(plugins: readonly PluginSummary[]): [string, PluginSummary[]][] {
  const groups = new Map<string, PluginSummary[]>();
  for (const p of plugins) {
    const list = groups.get(p.category);
    if (list) list.push(p);
    else groups.set(p.category, [p]);
  }
  return [...groups].sort(([a], [b]) => a.localeCompare(b));
}

const caption = "text-xs font-semibold tracking-wide text-muted uppercase";

export function PluginsLibrary() {
  const { state, failed, busy, error, replacePlugin, addMarketplace, removeMarketplace, refresh, addPlugin, removePlugin } =
    usePlugins();
  const [repo, setRepo] = useState("");
  const [filter, setFilter] = useState("");
  const addRepo = () => addMarketplace(repo.trim(), () => setRepo(""));

  const search = filter.trim();
  const groups = useMemo(() => groupByCategory(filterPlugins(state?.plugins ?? [], filter)), [state, filter]);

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
            onKeyDown={(e) => {
              // Enter adds any text, busy or not; the server judges it.
              if (e.key === "Enter" && repo.trim() !== "") {
                e.preventDefault();
                addRepo();
              }
            }}
          />
          <button
            type="button"
            className="btn btn-secondary"
            disabled={busy !== null || !REPO_PATTERN.test(repo.trim())}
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
