import { useCallback, useEffect, useRef, useState } from "react";
import { Copy, RotateCw, Trash2, Webhook } from "lucide-react";
import type { WebhookDelivery, WebhookSecret, WebhookTrigger } from "@tolvane/wire";
import { api } from "../../lib/api";
import { relative } from "../../lib/text";
import { formatReceipt } from "./format";
import { useSingleFlight } from "../ui";
import { useRoutineRows, useSecretsOf } from "./secrets";
import { useMounted } from "../ui/useMounted";

/** How long a copy button shows "Copied". */
export const COPIED_MS = 1_500;
const DETAIL_CHARS = 80;

/** The example request a revealed secret shows, exactly as it is copied. */
export function curlCommand(url: string, secret: string): string {
  return [
    `curl -X POST ${url} \\`,
    `  -H "Authorization: Bearer ${secret}" \\`,
    `  -H "Content-Type: application/json" \\`,
    `  -d '{"event":"hello"}'`,
  ].join("\n");
}

/** A labelled value with a button that copies it. */
export function CopyLine({ label, value }: { label: string; value: string }) {
  const [copied, setCopied] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  useEffect(() => () => clearTimeout(timer.current), []);

  const copy = () => {
    navigator.clipboard.writeText(value).then(
      () => {
        setCopied(true);
        clearTimeout(timer.current);
        timer.current = setTimeout(() => setCopied(false), COPIED_MS);
      },
      () => {},
    );
  };
  return (
    <div className="flex min-w-0 items-center gap-2 text-sm">
      <span className="w-12 shrink-0 text-muted">{label}</span>
      <code className="min-w-0 flex-1 truncate font-mono text-xs" title={value}>{value}</code>
      <button type="button" className="btn btn-ghost px-2 py-1 text-xs" aria-label={`Copy ${label}`} onClick={copy}>
        {copied ? "Copied" : <Copy size={14} aria-hidden />}
      </button>
    </div>
  );
}

/** A new webhook secret, shown once. */
export function SecretReveal({ secret, onDone }: { secret: WebhookSecret; onDone: () => void }) {
  return (
    <div className="flex flex-col gap-2 rounded-lg border border-line p-3">
      <p className="text-sm font-medium">Copy this secret now — it won’t be shown again.</p>
      <CopyLine label="URL" value={secret.url} />
      <CopyLine label="Secret" value={secret.secret} />
      <pre className="overflow-x-auto rounded-md bg-panel-2 p-2 font-mono text-xs">{curlCommand(secret.url, secret.secret)}</pre>
      <p className="text-xs text-muted">
        The receiver listens on this computer only. To reach it from the internet, put a tunnel (e.g. Tailscale
        Funnel) in front of that port.
      </p>
      <div>
        <button type="button" className="btn btn-primary" onClick={onDone}>
          Done
        </button>
      </div>
    </div>
  );
}

function statusClass(status: string): string {
  if (status === "accepted") return "text-ok";
  if (status === "rejected") return "text-danger";
  return "";
}

/** One webhook: its id and counts, its log, rotate and delete. */
export function HookRow({
  hook,
  onReveal,
  onDeleted,
}: {
  hook: WebhookTrigger;
  onReveal: (secret: WebhookSecret) => void;
  onDeleted: () => void;
}) {
  const [log, setLog] = useState<WebhookDelivery[] | null>(null);
  // Each showing asks anew; an answer for an earlier showing is dropped.
  const asked = useRef(0);
  useEffect(() => () => void asked.current++, []);

  const toggleLog = () => {
    const ask = ++asked.current;
    if (log) {
      setLog(null);
      return;
    }
    api.webhookDeliveries(hook.id).then(
      (answer) => ask === asked.current && setLog(Array.isArray(answer.deliveries) ? answer.deliveries : []),
      () => {},
    );
  };
  const flight = useSingleFlight();
  const rotate = () => {
    flight.run(() => api.rotateWebhook(hook.id), "rotate")?.then(onReveal, () => {});
  };
  const remove = () => {
    flight.run(() => api.deleteWebhook(hook.id), "delete")?.then(onDeleted, () => {});
  };

  return (
    <li className="flex flex-col gap-1">
      {/* On a narrow screen the counts wrap, word by word, and then the buttons go under them. */}
      <div className="flex flex-wrap items-center gap-x-2 gap-y-1 text-sm">
        <code className="min-w-0 font-mono text-xs wrap-anywhere">{hook.id}</code>
        <span className="flex-1 text-xs text-muted">
          {hook.deliveries} deliveries
          {hook.lastDeliveryAt !== null ? ` · last ${relative(hook.lastDeliveryAt)}` : ""}
        </span>
        <button type="button" className="btn btn-ghost px-2 py-1 text-xs" onClick={toggleLog}>
          {log ? "Hide log" : "Log"}
        </button>
        <button
          type="button"
          className="icon-btn"
          aria-label="Rotate secret"
          title="Rotate secret"
          aria-busy={flight.busy("rotate")}
          aria-disabled={flight.busy("rotate")}
          onClick={rotate}
        >
          <RotateCw size={14} aria-hidden />
        </button>
        <button
          type="button"
          className="icon-btn hover:text-danger"
          aria-label="Delete webhook"
          aria-busy={flight.busy("delete")}
          aria-disabled={flight.busy("delete")}
          onClick={remove}
        >
          <Trash2 size={14} aria-hidden />
        </button>
      </div>
      {log ? (
        log.length === 0 ? (
          <p className="pl-2 text-xs text-muted">No deliveries yet.</p>
        ) : (
          <ul className="flex flex-col gap-0.5 pl-2 text-xs">
            {log.map((d) => (
              <li key={d.id}>
                {formatReceipt(d.receivedAt)} · <span className={statusClass(d.status)}>{d.status}</span>
                {d.detail ? ` · ${d.detail.slice(0, DETAIL_CHARS)}` : ""}
              </li>
            ))}
          </ul>
        )
      ) : null}
    </li>
  );
}

/** The webhooks of one routine, with the secret of one just made or rotated. */
export function Webhooks({ routineId }: { routineId: string }) {
  const [hooks, setHooks] = useState<WebhookTrigger[]>([]);
  const secrets = useSecretsOf(routineId);
  const live = useMounted();
  const asked = useRef(0);

  const load = useCallback(() => {
    const ask = ++asked.current;
    api.routines().then(
      (answer) => {
        if (!live.current || ask !== asked.current) return;
        const all = Array.isArray(answer.webhooks) ? answer.webhooks : [];
        setHooks(all.filter((w) => w.routineId === routineId));
      },
      () => live.current && ask === asked.current && setHooks([]),
    );
  }, [routineId, live]);

  useEffect(() => {
    load();
  }, [load]);

  const flight = useSingleFlight();
  const reveal = useCallback((s: WebhookSecret) => useRoutineRows.getState().reveal(routineId, s), [routineId]);
  const add = () => {
    flight.run(() => api.createWebhook(routineId, "Webhook"), "add")?.then(
      (s) => {
        reveal(s);
        load();
      },
      () => {},
    );
  };

  return (
    <section className="flex flex-col gap-1.5">
      <div className="flex items-center gap-1.5">
        <Webhook size={13} className="text-muted" aria-hidden />
        <h4 className="flex-1 text-[11px] font-semibold uppercase tracking-wide text-muted">Webhooks</h4>
        <button
          type="button"
          className="btn btn-ghost px-2 py-1 text-xs"
          aria-busy={flight.busy("add")}
          aria-disabled={flight.busy("add")}
          onClick={add}
        >
          + Add webhook
        </button>
      </div>
      {secrets.map((secret) => (
        <SecretReveal key={secret.secret} secret={secret} onDone={() => useRoutineRows.getState().done(routineId, secret)} />
      ))}
      {hooks.length === 0 && secrets.length === 0 ? (
        <p className="text-sm text-muted">Trigger this routine from other apps (GitHub, Zapier, forms…).</p>
      ) : null}
      {hooks.length > 0 ? (
        <ul className="flex flex-col gap-1">
          {hooks.map((hook) => (
            <HookRow key={hook.id} hook={hook} onReveal={reveal} onDeleted={load} />
          ))}
        </ul>
      ) : null}
    </section>
  );
}

