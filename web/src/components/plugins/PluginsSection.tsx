// A bot's plugins: a switch for each plugin of the workspace (and for each
// one the bot still uses after it left the workspace), with a connect row
// under a switched-on plugin that still needs connecting.
import { useCallback, useEffect, useRef } from "react";
import type { Bot, PluginSummary } from "@tolvane/wire";
import { api } from "../../lib/api";
import { useListEffect } from "../ui/useListEffect";
import { Name } from "../ui";
import { PluginConnect } from "./PluginConnect";
import { PluginStatusPill } from "./PluginStatusPill";
import { isPluginSummary, pluginsOf } from "./status";

const sameSet = (a: readonly string[], b: readonly string[]) =>
  a.length === b.length && a.every((x) => b.includes(x));

export interface PluginsSectionProps {
  bot: Bot;
  onManage: () => void;
}

export function PluginsSection({ bot, onManage }: PluginsSectionProps) {
  // The list last sent, until the bot in the store carries it: a second
  // toggle before the server's answer builds on it, so no change is lost.
  const sent = useRef<string[] | null>(null);

  const [plugins, setPlugins] = useListEffect(() => api.plugins(), [], pluginsOf);

  const stored = Array.isArray(bot.plugins) ? bot.plugins : [];
  useEffect(() => {
    if (sent.current && sameSet(sent.current, stored)) sent.current = null;
  });

  const toggle = (ref: string) => {
    const base = sent.current && !sameSet(sent.current, stored) ? sent.current : stored;
    const next = base.includes(ref) ? base.filter((r) => r !== ref) : [...base, ref];
    sent.current = next;
    api.patchBot(bot.id, { plugins: next }).catch(() => {
      // The bot keeps its stored list; the next toggle starts from it.
      if (sent.current === next) sent.current = null;
    });
  };

  const replacePlugin = useCallback((next: PluginSummary) => {
    if (!isPluginSummary(next)) return;
    setPlugins((list) => list && list.map((p) => (p.ref === next.ref ? next : p)));
  }, [setPlugins]);

  const shown = (plugins ?? []).filter((p) => p.installed || stored.includes(p.ref));

  return (
    <div className="flex flex-col gap-3">
      <div className="flex items-center justify-between gap-2">
        <p className="text-sm text-muted">Switch on the data sources this bot may use.</p>
        <button type="button" className="shrink-0 text-sm font-medium text-accent hover:underline" onClick={onManage}>
          Manage plugins
        </button>
      </div>
      {plugins !== null && shown.length === 0 ? (
        <p className="text-sm text-muted">No plugins added yet — add some in Settings → Plugins.</p>
      ) : null}
      <ul className="flex flex-col gap-2">
        {shown.map((p) => {
          const on = stored.includes(p.ref);
          return (
            <li key={p.ref} className={`rounded-xl border px-3 py-2 ${on ? "border-accent/40 bg-accent/5" : "border-line"}`}>
              <label className="flex cursor-pointer items-start gap-3">
                <input
                  type="checkbox"
                  className="mt-1 accent-(--accent)"
                  aria-label={`Use ${p.label}`}
                  checked={on}
                  onChange={() => toggle(p.ref)}
                />
                <span className="flex min-w-0 flex-1 flex-col gap-0.5">
                  <span className="flex min-w-0 items-center gap-2">
                    <Name text={p.label} className="text-sm font-medium text-fg" />
                    <PluginStatusPill status={p.status} error={p.error} />
                  </span>
                  {p.description ? <span className="line-clamp-2 text-xs text-muted">{p.description}</span> : null}
                </span>
              </label>
              {on && p.status !== "connected" && p.status !== "unsupported" ? (
                <div className="mt-1 border-t border-line pl-7">
                  <PluginConnect plugin={p} onChange={replacePlugin} hideDescription />
                </div>
              ) : null}
            </li>
          );
        })}
      </ul>
    </div>
  );
}
