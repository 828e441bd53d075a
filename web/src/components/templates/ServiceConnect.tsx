import { useState, type FormEvent } from "react";
import { Check, ExternalLink, Plug } from "lucide-react";
import { api } from "../../lib/api";
import { openExternal } from "../../lib/openExternal";
import { useApp } from "../../state/useApp";
import { SERVICES, type Service } from "./services";
import { ErrorLine } from "../ui";
import { useMounted } from "../ui/useMounted";
import { busyButton } from "../ui";

/** Asks for a service's key and saves it on the server; connected, a single line. */
export function ServiceConnect({
  service,
  configured,
  onSkip,
}: {
  service: Service;
  configured: boolean;
  onSkip?: () => void;
}) {
  const info = SERVICES[service];
  const [key, setKey] = useState("");
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<unknown>(null);
  const live = useMounted();

  if (configured) {
    return (
      <p className="flex items-center gap-1.5 text-sm text-muted">
        <Check size={15} className="text-ok" aria-hidden />
        {info.label} connected
      </p>
    );
  }

  const save = (e?: FormEvent) => {
    e?.preventDefault();
    const value = key.trim();
    if (!value || busy) return;
    setBusy(true);
    setError(null);
    api.setSecret(info.secret, value).then(
      (answer) => {
        if (Array.isArray(answer.secrets)) useApp.setState({ secrets: answer.secrets });
        if (live.current) setKey("");
      },
      (err: unknown) => live.current && setError(err),
    ).finally(() => live.current && setBusy(false));
  };

  return (
    <div className="flex flex-col gap-2 rounded-xl border border-line bg-panel-2 p-4">
      <h3 className="flex items-center gap-2 text-sm font-semibold">
        <Plug size={15} aria-hidden />
        Connect {info.label}
      </h3>
      <p className="text-sm text-muted">
        {info.text}{" "}
        <button
          type="button"
          className="inline-flex items-center gap-1 text-accent hover:underline"
          onClick={() => {
            openExternal(() => Promise.resolve(info.keyPage)).catch(() => {});
          }}
        >
          Get an API key at {info.host}
          <ExternalLink size={13} aria-hidden />
        </button>
      </p>
      {/* Where the row is short the buttons go under the field, which keeps room for a key. */}
      <form className="flex flex-wrap items-center gap-2" onSubmit={save}>
        <input
          className="input min-w-[min(100%,12rem)] flex-1 font-mono text-sm"
          type="password"
          autoComplete="off"
          data-autofocus
          aria-label={`${info.label} API key`}
          placeholder={`Paste ${info.label} API key…`}
          value={key}
          onChange={(e) => setKey(e.target.value)}
        />
        <button type="submit" className="btn btn-primary" {...busyButton(busy, !key.trim())}>
          Connect
        </button>
        {onSkip ? (
          <button type="button" className="btn btn-ghost" {...busyButton(busy)} onClick={onSkip}>
            Skip for now
          </button>
        ) : null}
      </form>
      <ErrorLine error={error} />
    </div>
  );
}
