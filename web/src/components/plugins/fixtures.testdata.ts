import type { PluginSummary, PluginsState } from "@tolvane/wire";

export const plugin = (over: Partial<PluginSummary> = {}): PluginSummary => ({
  ref: "github@market",
  name: "github",
  label: "GitHub",
  description: "Code search.",
  category: "Development",
  tags: [],
  installed: true,
  status: "disconnected",
  ...over,
});

export const stateWith = (...plugins: PluginSummary[]): PluginsState => ({ marketplaces: [], plugins });
