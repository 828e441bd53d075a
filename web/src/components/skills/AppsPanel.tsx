// The connected-apps dialog: the outside apps whose accounts are connected,
// and the catalogue of apps to connect. Sign-ins finish in another tab or in
// the system browser, so the list is read again whenever the window regains
// focus.
import { useCallback, useEffect, useRef, useState } from "react";
import { LoaderCircle, X } from "lucide-react";
import type { ConnectorsState } from "@tolvane/wire";
import { api } from "../../lib/api";
import { openExternal } from "../../lib/openExternal";
import { openOverlay } from "../../state/overlays";
import { Catalog } from "./Catalog";
import { ConnectedList } from "./ConnectedList";
import { ErrorLine, Modal } from "../ui";

type Tab = "connected" | "browse";

function isConnectorsState(v: unknown): v is ConnectorsState {
  const s = v as ConnectorsState | null;
  return typeof s === "object" && s !== null && typeof s.configured === "boolean" && Array.isArray(s.services);
}

export function AppsPanel({ onClose }: { onClose: () => void }) {
  const [tab, setTab] = useState<Tab>("connected");
  const [state, setState] = useState<ConnectorsState | null>(null);
  const [error, setError] = useState<unknown>(null);
  const [pending, setPending] = useState<string | null>(null);

  // The error of the last failed read of the list: a later read that
  // succeeds takes it away (a connect's error stays until the next connect).
  const loadError = useRef<unknown>(null);
  const load = useCallback(() => {
    const failed = (e: unknown) => {
      loadError.current = e;
      setError(e);
    };
    api.connectors().then(
      (answer) => {
        if (!isConnectorsState(answer)) return failed(new Error("The server's answer was not a list of apps."));
        setState(answer);
        const stale = loadError.current;
        loadError.current = null;
        if (stale !== null) setError((shown: unknown) => (shown === stale ? null : shown));
      },
      failed,
    );
  }, []);

  useEffect(() => {
    load();
    window.addEventListener("focus", load);
    return () => window.removeEventListener("focus", load);
  }, [load]);

  const connect = async (slug: string, label?: string) => {
    setError(null);
    setPending(slug);
    try {
      await openExternal(async () => {
        const { url } = await api.authorizeConnector(slug, label ? { alias: label } : {});
        return url;
      });
    } catch (e) {
      setError(e);
    } finally {
      setPending(null);
    }
  };

  const addKey = () => {
    onClose();
    openOverlay("settings", { tab: "keys" });
  };

  const count = state?.services.length ?? 0;
  const tabClass = (t: Tab) =>
    `rounded-md px-3 py-1 text-sm font-medium focus-visible:outline-2 focus-visible:outline-accent/60 ${tab === t ? "bg-elevated text-fg shadow-sm" : "text-muted hover:text-fg"}`;

  return (
    <Modal
      kind="apps"
      onClose={onClose}
      aria-label="Connected apps"
      className="m-auto flex h-[min(42rem,90vh)] w-[min(52rem,calc(100vw-2rem))] max-w-none flex-col rounded-2xl p-0 text-fg surface-float"
    >
      <header className="flex items-center gap-3 border-b border-line px-5 py-3">
        <h2 className="text-base font-semibold">Connected apps</h2>
        <div role="group" aria-label="View" className="flex gap-1 rounded-lg bg-panel-2 p-1">
          <button type="button" className={tabClass("connected")} aria-pressed={tab === "connected"} onClick={() => setTab("connected")}>
            {count > 0 ? `Connected (${count})` : "Connected"}
          </button>
          <button type="button" className={tabClass("browse")} aria-pressed={tab === "browse"} onClick={() => setTab("browse")}>
            Browse
          </button>
        </div>
        <button type="button" className="icon-btn ml-auto" aria-label="Close" onClick={onClose}>
          <X className="size-4" aria-hidden="true" />
        </button>
      </header>
      <ErrorLine error={error} className="border-b border-line bg-danger/10 px-5 py-2 text-sm" />
      <div className="dialog-body px-5 py-4">
        {state === null ? (
          <div className="grid place-items-center py-16">
            <LoaderCircle className="size-6 animate-spin text-muted" aria-label="Loading" />
          </div>
        ) : !state.configured ? (
          <div className="mx-auto mt-8 flex max-w-md flex-col items-center gap-3 rounded-2xl border border-line p-6 text-center">
            <p className="text-base font-semibold">Connect Gmail, Slack, GitHub, Notion and hundreds more.</p>
            <p className="text-sm text-muted">
              Add your Composio project key to get started. Your bots then use your apps as tools — credentials never
              reach them.
            </p>
            <button type="button" className="btn btn-primary" onClick={addKey}>
              Add Composio key
            </button>
          </div>
        ) : tab === "connected" ? (
          <ConnectedList
            state={state}
            onConnect={(slug, label) => void connect(slug, label)}
            onBrowse={() => setTab("browse")}
            onReload={load}
          />
        ) : (
          <Catalog services={state.services} pending={pending} onConnect={(slug) => void connect(slug)} />
        )}
      </div>
    </Modal>
  );
}
