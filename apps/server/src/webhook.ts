// The webhook receiver, on a port of its own: a routine's webhook delivered
// with its secret starts the routine and is recorded. Each hook keeps a
// bounded log (its latest deliveries, and apart from them its latest refused
// ones), written without reading it, so no stream of requests grows the store
// or slows the receiver.

import http from "node:http";
import { timingSafeEqual } from "node:crypto";
import { logDelivery, runRoutine, type WebhookDoc } from "./api/routines.js";
import { hashSecret } from "./auth.js";
import type { App } from "./context.js";
import { limitedServer, type HttpTimeouts } from "./http.js";

/** The receiver's own hosts: its loopback names with its own port. */
function ownHost(host: string | undefined, port: number | null): boolean {
  if (!host || port === null) return false;
  const h = host.toLowerCase();
  return h === `127.0.0.1:${port}` || h === `localhost:${port}`;
}

/** The webhook receiver: POST /hooks/<id> with "Authorization: Bearer <secret>" starts the routine. */
export function createWebhookServer(app: App, limits: HttpTimeouts): http.Server {
  return limitedServer(limits, (req, res) => {
    const answer = (status: number, body: unknown) => {
      res.statusCode = status;
      res.setHeader("Content-Type", "application/json; charset=utf-8");
      res.end(JSON.stringify(body));
    };
    // Another host name pointing here (a rebinding page's, say) is not an address of this receiver.
    if (!ownHost(req.headers.host, app.webhookPort)) {
      req.resume();
      return answer(403, { error: "forbidden_host" });
    }
    const m = /^\/hooks\/([A-Za-z0-9_]+)$/.exec((req.url ?? "").split("?")[0]!);
    req.resume();
    if (!m) return answer(404, { error: "not_found" });
    if (req.method !== "POST") return answer(405, { error: "method_not_allowed" });
    const hook = app.docs.get<WebhookDoc>("webhook", m[1]!);
    if (!hook) return answer(404, { error: "not_found" });
    const auth = String(req.headers.authorization ?? "");
    const given = Buffer.from(hashSecret(auth.startsWith("Bearer ") ? auth.slice(7).trim() : ""));
    const ok = timingSafeEqual(given, Buffer.from(hook.secretHash));
    if (!ok) {
      app.docs.put<WebhookDoc>("webhook", hook.id, logDelivery(app, hook, { receivedAt: Date.now(), status: "rejected", detail: "The secret did not match." }, true));
      return answer(401, { error: "rejected" });
    }
    const routine = app.store.get("routine", hook.routineId);
    const status = routine ? "accepted" : "rejected";
    const detail = routine ? undefined : "The routine no longer exists.";
    const logged = logDelivery(app, hook, { receivedAt: Date.now(), status, ...(detail ? { detail } : {}) }, false);
    app.docs.put<WebhookDoc>("webhook", hook.id, { ...logged, deliveries: hook.deliveries + 1, lastDeliveryAt: Date.now() });
    if (status !== "accepted") return answer(401, { error: "rejected" });
    void runRoutine(app, routine!, "webhook");
    answer(202, { ok: true });
  });
}
