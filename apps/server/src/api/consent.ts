// The local provider's authorisation pages for plugins and connected apps:
// the address the client opens, a page with Confirm and Cancel, and the
// change made when the person decides. States are random, single-use and
// expire after ten minutes.

import type { App } from "../context.js";
import { hashSecret, newSecret } from "../auth.js";
import type { Answer } from "../http.js";
import type { Ctx } from "../router.js";
import { providerPage } from "./pages.js";

export const CONSENT_TTL_MS = 10 * 60 * 1000;
const PREFIX = "/plugins/oauth/start";

type Extra = Record<string, unknown>;
interface Kind {
  label: (target: string, extra: Extra) => string | null;
  done: (target: string, extra: Extra, ok: boolean) => void;
}
interface Pending {
  kind: string;
  target: string;
  extra: Extra;
  expiresAt: number;
}

const perApp = new WeakMap<App, { kinds: Map<string, Kind>; pending: Map<string, Pending> }>();

function stateOf(app: App) {
  let s = perApp.get(app);
  if (!s) {
    s = { kinds: new Map(), pending: new Map() };
    perApp.set(app, s);
    app.router.addOwn("consentPage", "GET", `${PREFIX}/:provider`, (ctx) => page(app, ctx), "public");
    app.router.addOwn("consentConfirm", "POST", `${PREFIX}/:provider/confirm`, (ctx) => decide(app, ctx, true), "public");
    app.router.addOwn("consentCancel", "POST", `${PREFIX}/:provider/cancel`, (ctx) => decide(app, ctx, false), "public");
  }
  return s;
}

export function registerConsent(app: App, kind: string, label: Kind["label"], done: Kind["done"]): void {
  stateOf(app).kinds.set(kind, { label, done });
}

/** A new authorisation page's address, at the origin the request came to. */
export function consentUrl(app: App, ctx: Ctx, kind: string, target: string, extra: Extra): string {
  const s = stateOf(app);
  const now = Date.now();
  for (const [k, p] of s.pending) if (p.expiresAt <= now) s.pending.delete(k);
  const state = newSecret();
  s.pending.set(hashSecret(state), { kind, target, extra, expiresAt: now + CONSENT_TTL_MS });
  // The path names only the kind, in plain letters; the state says which target it is.
  return `${ctx.selfOrigin}/api${PREFIX}/${encodeURIComponent(kind)}?state=${encodeURIComponent(state)}`;
}

/** Whether a consent page for this target is still open: not yet decided, not expired. */
export function consentPending(app: App, kind: string, target: string): boolean {
  const now = Date.now();
  for (const p of stateOf(app).pending.values()) {
    if (p.kind === kind && p.target === target && p.expiresAt > now) return true;
  }
  return false;
}

function lookup(app: App, ctx: Ctx): { key: string; p: Pending; kind: Kind } | undefined {
  const s = stateOf(app);
  const key = hashSecret(ctx.query.get("state") ?? "");
  const p = s.pending.get(key);
  const kind = p && s.kinds.get(p.kind);
  if (!p || !kind || p.expiresAt <= Date.now() || ctx.params.provider !== p.kind) return undefined;
  return { key, p, kind };
}

const expired = (app: App) =>
  providerPage(app, { status: 400, title: "This link expired or was already used", lines: ["Start again from Tolvane."] });

function page(app: App, ctx: Ctx): Answer {
  const found = lookup(app, ctx);
  if (!found) return expired(app);
  const name = found.kind.label(found.p.target, found.p.extra) ?? found.p.target;
  const base = `/api${PREFIX}/${encodeURIComponent(ctx.params.provider!)}`;
  const q = `?state=${encodeURIComponent(ctx.query.get("state") ?? "")}`;
  return providerPage(app, {
    title: `Connect ${name}`,
    lines: [
      "This is the authorisation page of the local server bundled with Tolvane, running on this computer.",
      `No account outside this computer is contacted: confirming marks ${name} as connected in Tolvane on this computer.`,
    ],
    confirm: { action: `${base}/confirm${q}`, label: "Confirm" },
    cancel: { action: `${base}/cancel${q}`, label: "Cancel" },
  });
}

function decide(app: App, ctx: Ctx, ok: boolean): Answer {
  const found = lookup(app, ctx);
  if (!found) return expired(app);
  stateOf(app).pending.delete(found.key);
  found.kind.done(found.p.target, found.p.extra, ok);
  const name = found.kind.label(found.p.target, found.p.extra) ?? found.p.target;
  return providerPage(app, {
    title: ok ? `${name} connected` : "Cancelled",
    lines: ["You can close this tab and return to Tolvane."],
  });
}
