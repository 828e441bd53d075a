// The webhook receiver, on a port of its own: a routine's webhook delivered
// with its secret starts the routine; every delivery is recorded.

import http from "node:http";
import { timingSafeEqual } from "node:crypto";
import { runRoutine, type DeliveryDoc, type WebhookDoc } from "./api/routines.js";
import { hashSecret } from "./auth.js";
import type { App } from "./context.js";
import { newId } from "./store.js";

/** The webhook receiver: POST /hooks/<id> with "Authorization: Bearer <secret>" starts the routine. */
export function createWebhookServer(app: App): http.Server {
  return http.createServer((req, res) => {
    const answer = (status: number, body: unknown) => {
      res.statusCode = status;
      res.setHeader("Content-Type", "application/json; charset=utf-8");
      res.end(JSON.stringify(body));
    };
    const m = /^\/hooks\/([A-Za-z0-9_]+)$/.exec((req.url ?? "").split("?")[0]!);
    req.resume();
    if (!m) return answer(404, { error: "not_found" });
    if (req.method !== "POST") return answer(405, { error: "method_not_allowed" });
    const hook = app.docs.get<WebhookDoc>("webhook", m[1]!);
    if (!hook) return answer(404, { error: "not_found" });
    const auth = String(req.headers.authorization ?? "");
    const given = Buffer.from(hashSecret(auth.startsWith("Bearer ") ? auth.slice(7).trim() : ""));
    const ok = timingSafeEqual(given, Buffer.from(hook.secretHash));
    const id = newId("dlv");
    const routine = app.store.get("routine", hook.routineId);
    const status = ok && routine ? "accepted" : "rejected";
    const detail = !ok ? "The secret did not match." : !routine ? "The routine no longer exists." : undefined;
    app.docs.put<DeliveryDoc>("delivery", id, { id, webhookId: hook.id, receivedAt: Date.now(), status, ...(detail ? { detail } : {}) });
    app.docs.put<WebhookDoc>("webhook", hook.id, { ...hook, deliveries: hook.deliveries + 1, lastDeliveryAt: Date.now() });
    if (status !== "accepted") return answer(401, { error: "rejected" });
    void runRoutine(app, routine!, "webhook");
    answer(202, { ok: true });
  });
}
