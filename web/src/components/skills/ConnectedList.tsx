// The Connected tab of the apps dialog: each connected app with its accounts,
// and a form to add one more account under a label.
import { useRef, useState, type ReactNode } from "react";
import { Plus, X } from "lucide-react";
import type { ConnectorsState } from "@tolvane/wire";
import { api } from "../../lib/api";
import { AppLogo, ErrorLine, Name, useFocusSuccessor } from "../ui";

export const LABEL_MAX = 64;

export interface ConnectedListProps {
  state: ConnectorsState;
  onConnect: (slug: string, label?: string) => void;
  onBrowse: () => void;
  /** Reads the connected apps again. */
  onReload: () => void;
}

export function ConnectedList(props: ConnectedListProps) {
  // A disconnected account's row goes once the list is read again: the focus
  // goes to its service's "Add account" (to the list's first control when
  // the service went too).
  const root = useRef<HTMLDivElement>(null);
  const lastService = useRef<string | null>(null);
  useFocusSuccessor(root, {
    successor: (el) =>
      [...el.querySelectorAll<HTMLElement>("[data-service]")].find((s) => s.dataset.service === lastService.current)?.querySelector("button"),
  });
  return (
    <div ref={root}>
      <Services {...props} onDisconnect={(slug) => (lastService.current = slug)} />
    </div>
  );
}

function Services({
  state,
  onConnect,
  onBrowse,
  onReload,
  onDisconnect,
}: ConnectedListProps & { onDisconnect(slug: string): void }): ReactNode {
  const [adding, setAdding] = useState<string | null>(null);
  const [label, setLabel] = useState("");

  if (state.error) return <ErrorLine error={state.error} />;
  if (state.services.length === 0) {
    return (
      <div className="flex flex-col items-center gap-2 py-10 text-sm text-muted">
        No apps connected yet.
        <button type="button" className="font-medium text-accent hover:underline" onClick={onBrowse}>
          Browse apps
        </button>
      </div>
    );
  }

  const open = (slug: string) => {
    setAdding(slug);
    setLabel("");
  };
  const submit = (slug: string) => {
    const text = label.trim();
    if (text === "") return;
    setAdding(null);
    onConnect(slug, text);
  };
  const disconnect = (slug: string, id: string) => {
    onDisconnect(slug);
    api.disconnectAccount(id).then(onReload, onReload);
  };

  return (
    <ul className="flex flex-col gap-3">
      {state.services.map((service) => (
        <li key={service.slug} data-service={service.slug} className="rounded-xl border border-line p-3">
          <div className="flex items-center gap-3">
            <AppLogo name={service.name} logo={service.logo} />
            <Name text={service.name} className="min-w-0 flex-1 text-sm font-medium text-fg" />
            <button type="button" className="btn btn-secondary px-3 py-1" onClick={() => open(service.slug)}>
              <Plus className="size-4" aria-hidden="true" />
              Add account
            </button>
          </div>
          {adding === service.slug ? (
            <form
              className="mt-2 flex items-center gap-2"
              onSubmit={(e) => {
                e.preventDefault();
                submit(service.slug);
              }}
            >
              <input
                className="input min-w-0 flex-1 py-1 text-sm"
                aria-label={`${service.name} account label`}
                placeholder='Label, e.g. "work"'
                maxLength={LABEL_MAX}
                autoFocus
                value={label}
                onChange={(e) => setLabel(e.target.value)}
              />
              <button type="submit" className="btn btn-primary px-3 py-1" disabled={label.trim() === ""}>
                Connect
              </button>
            </form>
          ) : null}
          <ul className="mt-2 flex flex-col gap-1">
            {service.accounts.map((account) => {
              const healthy = account.status.toLowerCase() === "active";
              const name = account.alias || null;
              return (
                <li key={account.id} className="flex items-center gap-2 pl-11 text-sm">
                  <span className={`size-2 shrink-0 rounded-full ${healthy ? "bg-ok" : "bg-danger"}`} aria-hidden="true" />
                  <Name text={name ?? "Default account"} className="min-w-0 text-fg" />
                  <span className="text-xs text-muted">{account.status.toLowerCase()}</span>
                  <button
                    type="button"
                    className="icon-btn ml-auto size-7"
                    aria-label={`Disconnect ${name ?? service.name}`}
                    onClick={() => disconnect(service.slug, account.id)}
                  >
                    <X className="size-4" aria-hidden="true" />
                  </button>
                </li>
              );
            })}
          </ul>
        </li>
      ))}
    </ul>
  );
}
