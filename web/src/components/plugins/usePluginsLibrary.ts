// The plugins library's state and actions: the workspace's plugins and their
// actions (`usePlugins`), the marketplace repository being typed, and the
// search that picks and groups the listed plugins.
import { useMemo, useState, type KeyboardEvent } from "react";
import type { PluginSummary } from "@tolvane/wire";
import { usePlugins } from "./usePlugins";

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

export function usePluginsLibrary() {
  const plugins = usePlugins();
  const { state, addMarketplace } = plugins;
  const [repo, setRepo] = useState("");
  const [filter, setFilter] = useState("");
  const addRepo = () => addMarketplace(repo.trim(), () => setRepo(""));
  const repoKeyDown = (e: KeyboardEvent<HTMLInputElement>) => {
    // Enter adds any text, busy or not; the server judges it.
    if (e.key === "Enter" && repo.trim() !== "") {
      e.preventDefault();
      addRepo();
    }
  };
  const canAddRepo = REPO_PATTERN.test(repo.trim());

  const search = filter.trim();
  const groups = useMemo(() => groupByCategory(filterPlugins(state?.plugins ?? [], filter)), [state, filter]);

  return { ...plugins, repo, setRepo, addRepo, repoKeyDown, canAddRepo, filter, setFilter, search, groups };
}
