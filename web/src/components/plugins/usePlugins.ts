// The plugins list's data and actions: the workspace's plugins state as the
// server last answered it, and one action at a time, keyed for its spinner.
import { useCallback, useEffect, useState } from "react";
import type { PluginSummary, PluginsState } from "@tolvane/wire";
import { api } from "../../lib/api";
import { isPluginSummary, isPluginsState } from "./status";

export function usePlugins() {
  const [state, setState] = useState<PluginsState | null>(null);
  const [failed, setFailed] = useState<unknown>(null);
  const [busy, setBusy] = useState<string | null>(null);
  const [error, setError] = useState<unknown>(null);

  useEffect(() => {
    let live = true;
    api.plugins().then(
      (answer) => {
        if (!live) return;
        if (isPluginsState(answer)) setState(answer);
        else setFailed(new Error("The server's answer was not a list of plugins."));
      },
      (e: unknown) => live && setFailed(e),
    );
    return () => {
      live = false;
    };
  }, []);

  const replacePlugin = useCallback((next: PluginSummary) => {
    if (!isPluginSummary(next)) return;
    setState((s) => s && { ...s, plugins: s.plugins.map((p) => (p.ref === next.ref ? next : p)) });
  }, []);

  async function run(key: string, op: () => Promise<unknown>) {
    setBusy(key);
    setError(null);
    try {
      const answer = await op();
      if (isPluginsState(answer)) setState(answer);
    } catch (e) {
      setError(e);
    } finally {
      setBusy(null);
    }
  }

  /** Adds a marketplace by its "owner/name"; `added` runs once the server took it. */
  const addMarketplace = (repo: string, added: () => void) =>
    void run("add-mp", async () => {
      const answer = await api.addMarketplace(repo);
      added();
      return answer;
    });
  const removeMarketplace = (repo: string) => void run(`rm:${repo}`, () => api.removeMarketplace(repo));
  const refresh = () => void run("refresh", () => api.refreshPlugins());
  const addPlugin = (ref: string) =>
    void run(`add:${ref}`, async () => {
      const { plugin } = await api.addPlugin(ref);
      replacePlugin(plugin);
    });
  const removePlugin = (ref: string) => void run(`rm:${ref}`, () => api.removePlugin(ref));

  return { state, failed, busy, error, replacePlugin, addMarketplace, removeMarketplace, refresh, addPlugin, removePlugin };
}
