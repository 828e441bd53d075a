// Plugins of the built-in catalogue and the marketplaces: adding,
// removing, connecting (by consent page or token) and disconnecting.

import type { PluginStatus, PluginSummary } from "@tolvane/wire";
import type { App } from "../context.js";
import { HttpError, notFound } from "../http.js";
import type { Ctx } from "../router.js";
import { consentPending, consentUrl, registerConsent } from "./consent.js";
import { BUILT_IN_MARKETPLACE, PLUGIN_CATALOG } from "./fixtures.js";

interface PluginState {
  ref: string;
  installed: boolean;
  status: PluginStatus;
  token?: string;
  error?: string;
}

/** Set through the test controls only: how many keys to refuse next. */
const REFUSE_KEYS = ["plugin-test", "refuse-keys"] as const;

/** A plugin's status while it is not signed in: connected when it needs nothing, else waiting for a key or a sign-in. */
const restingStatus = (auth: string): PluginStatus => (auth === "none" ? "connected" : auth === "token" ? "needs_token" : "disconnected");

function stateOf(app: App, ref: string): PluginState {
  const s = app.docs.get<PluginState>("plugin", ref) ?? { ref, installed: false, status: "available" };
  // A sign-in whose consent page expired (or was lost with a restart) ends as not connected.
  if (s.status === "authorizing" && !consentPending(app, "plugin", ref)) return { ...s, status: "disconnected" };
  return s;
}

/** A catalogue plugin's summary with its current state; null for a ref the catalogue does not hold. */
export function pluginSummary(app: App, ref: string): PluginSummary | null {
  const p = PLUGIN_CATALOG.find((x) => x.ref === ref);
  if (!p) return null;
  const s = stateOf(app, ref);
  return { ref, name: p.name, label: p.label, description: p.description, category: p.category, tags: p.tags, installed: s.installed, status: p.auth === "unsupported" ? "unsupported" : s.status, ...(s.error ? { error: s.error } : {}) };
}

/**
 * Adds a catalogue plugin to the workspace, as adding it by hand does; its
 * summary, or null for an unknown ref. A plugin connected (or signing in,
 * or in error) before it was added keeps that state.
 */
export function addCatalogPlugin(app: App, ref: string): PluginSummary | null {
  const p = PLUGIN_CATALOG.find((x) => x.ref === ref);
  if (!p) return null;
  const s = stateOf(app, ref);
  if (p.auth !== "unsupported" && !s.installed) {
    app.docs.put<PluginState>("plugin", ref, { ...s, installed: true, status: s.status === "available" ? restingStatus(p.auth) : s.status });
  }
  return pluginSummary(app, ref);
}

export function registerPlugins(app: App): void {
  const r = app.router;
  const { store, docs } = app;

  const pluginState = (ref: string) => stateOf(app, ref);
  const summary = (ref: string) => pluginSummary(app, ref)!;
  const plugins = () => ({
    marketplaces: [BUILT_IN_MARKETPLACE, ...docs.list<{ name: string; repo: string; builtIn: boolean; error?: string }>("marketplace")],
    plugins: PLUGIN_CATALOG.map((p) => summary(p.ref)),
  });
  const pluginRef = (ctx: Ctx<{ ref: string }>) => {
    const { ref } = ctx.body;
    if (!PLUGIN_CATALOG.some((p) => p.ref === ref)) throw notFound("unknown_plugin");
    return PLUGIN_CATALOG.find((p) => p.ref === ref)!;
  };
  const setPlugin = (ref: string, patch: Partial<PluginState>) => docs.put<PluginState>("plugin", ref, { ...pluginState(ref), ...patch });
  const disconnected = restingStatus;
  const marketplaceRepo = (ctx: Ctx<{ repo: string }>) => ctx.body.repo;
  r.add("plugins", () => ({ json: plugins() }));
  r.add("refreshPlugins", () => ({ json: plugins() }));
  r.add("addMarketplace", (ctx) => {
    const repo = marketplaceRepo(ctx);
    if (repo !== BUILT_IN_MARKETPLACE.repo && !docs.get("marketplace", repo)) {
      docs.put("marketplace", repo, { name: repo.split("/")[1]!, repo, builtIn: false, error: "The bundled server does not fetch marketplaces; no plugins were listed." });
    }
    return { json: plugins() };
  });
  r.add("removeMarketplace", (ctx) => {
    const repo = marketplaceRepo(ctx);
    if (repo === BUILT_IN_MARKETPLACE.repo) throw new HttpError(400, "built_in", ["the built-in marketplace can't be removed"]);
    if (!docs.del("marketplace", repo)) throw notFound();
    return { json: plugins() };
  });
  r.add("addPlugin", (ctx) => {
    const p = pluginRef(ctx);
    if (p.auth === "unsupported") throw new HttpError(400, "unsupported", [`${p.label} can't be connected from Tolvane`]);
    return { json: { plugin: addCatalogPlugin(app, p.ref)! } };
  });
  r.add("removePlugin", (ctx) => {
    const p = pluginRef(ctx);
    docs.del("plugin", p.ref);
    for (const b of store.list("bot")) if (b.plugins.includes(p.ref)) store.save("bot", { ...b, plugins: b.plugins.filter((x) => x !== p.ref) });
    return { json: plugins() };
  });
  registerConsent(app, "plugin", (ref) => PLUGIN_CATALOG.find((p) => p.ref === ref)?.label ?? null, (ref, _extra, ok) => {
    setPlugin(ref, { status: ok ? "connected" : "disconnected", error: undefined });
  });
  r.add("connectPlugin", (ctx) => {
    const p = pluginRef(ctx);
    if (p.auth === "unsupported") throw new HttpError(400, "unsupported", [`${p.label} can't be connected from Tolvane`]);
    if (p.auth === "oauth") {
      const authUrl = consentUrl(app, ctx, "plugin", p.ref, {});
      setPlugin(p.ref, { status: "authorizing", error: undefined });
      return { json: { status: "authorizing", authUrl, plugin: summary(p.ref) } };
    }
    const status = p.auth === "token" && !pluginState(p.ref).token ? "needs_token" : "connected";
    setPlugin(p.ref, { status, error: undefined });
    return { json: { status, plugin: summary(p.ref) } };
  });
  r.add("setPluginToken", (ctx) => {
    const { ref, token } = ctx.body;
    const p = PLUGIN_CATALOG.find((x) => x.ref === ref);
    if (!p) throw notFound("unknown_plugin");
    if (p.auth !== "token") throw new HttpError(400, "no_token_needed", [`${p.label} signs in without a key`]);
    const refusals = docs.get<number>(...REFUSE_KEYS) ?? 0;
    if (refusals > 0) {
      docs.put(...REFUSE_KEYS, refusals - 1);
      setPlugin(p.ref, { status: "needs_token", token: undefined });
      return { json: { plugin: summary(p.ref) } };
    }
    setPlugin(p.ref, { installed: true, token, status: "connected", error: undefined });
    return { json: { plugin: summary(p.ref) } };
  });
  r.add("disconnectPlugin", (ctx) => {
    const p = pluginRef(ctx);
    setPlugin(p.ref, { status: disconnected(p.auth), token: undefined, error: undefined });
    return { json: { plugin: summary(p.ref) } };
  });
}

/** Test controls: refuse the next `times` keys; give a plugin a status and an error text. */
export const pluginTestControls = {
  refuseKeys(app: App, times: number): void {
    app.docs.put(...REFUSE_KEYS, times);
  },
  setStatus(app: App, ref: string, status: PluginStatus, error?: string): void {
    if (!PLUGIN_CATALOG.some((p) => p.ref === ref)) throw notFound("unknown_plugin");
    const cur = app.docs.get<PluginState>("plugin", ref) ?? { ref, installed: false, status: "available" };
    app.docs.put<PluginState>("plugin", ref, { ...cur, status, error });
  },
};
