// Connected apps: the catalogue, the accounts, and authorizing through the
// local consent page.

import type { ConnectedService } from "@tolvane/wire";
import type { App } from "../context.js";
import { HttpError, notFound } from "../http.js";
import { newId } from "../store.js";
import { consentUrl, registerConsent } from "./consent.js";
import { CONNECTOR_CATALOG } from "./fixtures.js";

interface ConnectorAccount {
  id: string;
  slug: string;
  alias: string | null;
  status: string;
}

/** Set through the test controls only: the error the connected-apps list answers with. */
const CONNECTORS_ERROR = ["connector-test", "error"] as const;

export const connectorTestControls = {
  setError(app: App, error: string | null): void {
    if (error) app.docs.put(...CONNECTORS_ERROR, error);
    else app.docs.del(...CONNECTORS_ERROR);
  },
};

export function registerConnectors(app: App): void {
  const r = app.router;
  const { store, docs } = app;

  const configured = () => store.secrets().some((s) => s.name === "COMPOSIO_API_KEY" && s.configured);
  r.add("connectors", () => {
    if (!configured()) return { json: { configured: false, services: [] } };
    const error = docs.get<string>(...CONNECTORS_ERROR);
    if (error) return { json: { configured: true, error, services: [] } };
    const services = new Map<string, ConnectedService>();
    for (const a of docs.list<ConnectorAccount>("connacct")) {
      const kit = CONNECTOR_CATALOG.find((k) => k.slug === a.slug);
      const s = services.get(a.slug) ?? { slug: a.slug, name: kit?.name ?? a.slug, accounts: [] };
      s.accounts.push({ id: a.id, alias: a.alias, status: a.status });
      services.set(a.slug, s);
    }
    return { json: { configured: true, services: [...services.values()] } };
  });
  r.add("catalog", (ctx) => {
    const q = (ctx.query.get("q") ?? "").trim().toLowerCase();
    const toolkits = CONNECTOR_CATALOG.filter((k) => !q || k.name.toLowerCase().includes(q) || k.slug.includes(q));
    return { json: { toolkits } };
  });
  registerConsent(app, "connector", (target) => {
    const kit = CONNECTOR_CATALOG.find((k) => k.slug === target);
    return kit ? kit.name : null;
  }, (target, extra, ok) => {
    const cardId = typeof extra.cardId === "string" ? extra.cardId : undefined;
    if (ok) {
      const id = newId("acct");
      docs.put<ConnectorAccount>("connacct", id, { id, slug: target, alias: (extra.alias as string | undefined) ?? null, status: "ACTIVE" });
    }
    if (cardId) {
      const m = store.message(cardId);
      if (m?.card?.type === "connector") {
        store.patchMessage(cardId, { card: ok ? { ...m.card, status: "connected" } : { ...m.card, status: "failed", error: "Authorization was cancelled." } });
      }
    }
  });
  r.add("authorizeConnector", (ctx) => {
    const slug = ctx.params.slug!;
    const { alias, cardId } = ctx.body ?? {};
    if (!configured()) throw new HttpError(400, "connectors_not_configured", ["connected apps need a Composio key: add one in Settings → Keys"]);
    if (!CONNECTOR_CATALOG.some((k) => k.slug === slug)) throw notFound();
    if (cardId) {
      const m = store.message(cardId);
      if (m?.card?.type === "connector") store.patchMessage(cardId, { card: { ...m.card, status: "connecting" } });
    }
    return { json: { url: consentUrl(app, ctx, "connector", slug, { alias: alias || null, cardId }) } };
  });
  r.add("disconnectAccount", (ctx) => {
    if (!docs.del("connacct", ctx.params.id!)) throw notFound();
  });
}
