// The outside services' keys. They are write-only: the value lives in its
// row's state until it is saved, and is emptied once the server took it.
import { useState } from "react";
import { Check, Trash2 } from "lucide-react";
import type { SecretStatus } from "@tolvane/wire";
import { api } from "../../lib/api";
import { useApp } from "../../state/useApp";
import { Heading } from "./Heading";
import { KEY_INFO, PILL, TINT } from "./info";
import { busyButton } from "../ui";

export function KeysTab() {
  const secrets = useApp((s) => s.secrets);
  return (
    <div className="flex flex-col gap-4">
      <Heading title="Keys">
        Keys are write-only: once saved, they're never shown again or sent to this window. Keys set here override the
        .env file.
      </Heading>
      <ul className="flex flex-col gap-3">
        {secrets
          .filter((s) => Object.hasOwn(KEY_INFO, s.name))
          .map((s) => (
            <KeyRow key={s.name} status={s} />
          ))}
      </ul>
    </div>
  );
}

export function KeyRow({ status }: { status: SecretStatus }) {
  const info = KEY_INFO[status.name];
  const [value, setValue] = useState("");
  const [busy, setBusy] = useState(false);

  const save = () => {
    const key = value.trim();
    if (!key || busy) return;
    setBusy(true);
    api
      .setSecret(status.name, key)
      .then(
        () => setValue(""),
        () => {},
      )
      .finally(() => setBusy(false));
  };

  return (
    <li className="flex flex-col gap-2 rounded-xl border border-line px-4 py-3">
      <div className="flex flex-wrap items-center gap-2">
        <span className="text-sm font-medium text-fg">{info.label}</span>
        {status.configured ? (
          <span className={`${PILL} ${TINT.ok}`}>
            <Check aria-hidden="true" className="size-3" />
            {status.source === "env" ? "From .env" : "Saved"}
          </span>
        ) : (
          <span className={`${PILL} ${TINT.muted}`}>Not set</span>
        )}
        <span className="ml-auto font-mono text-[11px] text-muted">{status.name}</span>
      </div>
      <p className="text-xs text-muted">{info.hint}</p>
      <form
        className="flex items-center gap-2"
        onSubmit={(e) => {
          e.preventDefault();
          save();
        }}
      >
        <input
          type="password"
          autoComplete="off"
          spellCheck={false}
          className="input min-w-0 flex-1 font-mono"
          placeholder={status.configured ? "Replace key…" : "Paste key…"}
          aria-label={`${info.label} key`}
          value={value}
          onChange={(e) => setValue(e.target.value)}
        />
        <button type="submit" className="btn btn-secondary" {...busyButton(busy, value.trim() === "")}>
          Save
        </button>
        {status.source === "app" ? (
          <button
            type="button"
            className="icon-btn"
            aria-label={`Remove ${info.label} key`}
            onClick={() => api.clearSecret(status.name).catch(() => {})}
          >
            <Trash2 aria-hidden="true" className="size-4" />
          </button>
        ) : null}
      </form>
    </li>
  );
}
