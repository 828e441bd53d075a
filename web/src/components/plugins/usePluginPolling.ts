import { useEffect, useRef } from "react";
import type { PluginSummary } from "@tolvane/wire";
import { api } from "../../lib/api";
import { PLUGIN_POLL_MAX_MS, PLUGIN_POLL_MS, pluginsOf } from "./status";

/**
 * While `plugin` is signing in, asks the server for the plugin list every
 * PLUGIN_POLL_MS, for at most PLUGIN_POLL_MAX_MS, and hands the first summary
 * of it with another status to `onChange`. The latest `onChange` is kept by
 * reference, so a new callback on every render does not restart the polling.
 */
export function usePluginPolling(plugin: PluginSummary, onChange: (plugin: PluginSummary) => void): void {
  const latest = useRef(onChange);
  useEffect(() => {
    latest.current = onChange;
  });

  const authorizing = plugin.status === "authorizing";
  const ref = plugin.ref;
  useEffect(() => {
    if (!authorizing) return;
    // Cleared when the row goes away or stops signing in; replies after that are dropped.
    let live = true;
    const started = Date.now();
    const timer = setInterval(() => {
      if (Date.now() - started > PLUGIN_POLL_MAX_MS) {
        clearInterval(timer);
        return;
      }
      // A tick does not wait for the previous request; a failed one is simply tried again.
      api.plugins().then(
        (state) => {
          if (!live) return;
          const fresh = pluginsOf(state).find((p) => p.ref === ref);
          if (!fresh || fresh.status === "authorizing") return;
          live = false;
          clearInterval(timer);
          latest.current(fresh);
        },
        () => {},
      );
    }, PLUGIN_POLL_MS);
    return () => {
      live = false;
      clearInterval(timer);
    };
  }, [authorizing, ref]);
}
