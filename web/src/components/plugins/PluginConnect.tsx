// One plugin's connect row: its status and the action that fits it (connect
// through a browser sign-in, paste a key, disconnect). Every summary the row
// obtains goes up through `onChange`, so the parent's list stays fresh.
import { useEffect, useRef, useState, type ReactNode } from "react";
import { LoaderCircle, Plug } from "lucide-react";
import type { PluginConnectResult, PluginStatus, PluginSummary } from "@tolvane/wire";
import { api } from "../../lib/api";
import { openExternal } from "../../lib/openExternal";
import { busyButton, ErrorLine, Name, useFocusSuccessor } from "../ui";
import { PluginStatusPill } from "./PluginStatusPill";
import { isPluginSummary } from "./status";
import { usePluginPolling } from "./usePluginPolling";

export const SIGN_IN_HINT = "Finish signing in in the browser tab. This updates on its own.";

/** The connect request answered without a sign-in address: nothing is to be opened. */
class NoAuthUrl extends Error {
  constructor() {
    super("no sign-in address");
  }
}

const CONNECTABLE: readonly string[] = ["available", "disconnected", "error", "needs_token"] satisfies PluginStatus[];

export interface PluginConnectProps {
  plugin: PluginSummary;
  onChange: (plugin: PluginSummary) => void;
  /** The parent's own controls, placed before the row's button. */
  actions?: ReactNode;
  hideDescription?: boolean;
}

export function PluginConnect({ plugin, onChange, actions, hideDescription = false }: PluginConnectProps) {
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<unknown>(null);
  const [askToken, setAskToken] = useState(plugin.status === "needs_token");
  const [token, setToken] = useState("");

  // The key field follows the status: it opens whenever the plugin comes to
  // need a key and closes only once it is connected.
  const [seenStatus, setSeenStatus] = useState(plugin.status);
  if (seenStatus !== plugin.status) {
    setSeenStatus(plugin.status);
    if (plugin.status === "needs_token") setAskToken(true);
    else if (plugin.status === "connected") setAskToken(false);
  }

  const latest = useRef(onChange);
  useEffect(() => {
    latest.current = onChange;
  });
  const handUp = (next: unknown) => {
    if (isPluginSummary(next)) latest.current(next);
  };

  usePluginPolling(plugin, onChange);

  // A button of the row that goes (disabled while its request runs, replaced
  // by the next step's) leaves the focus on the row until that step's
  // control is there: Connect, the key field, or Disconnect.
  const row = useRef<HTMLDivElement>(null);
  useFocusSuccessor(row, {
    successor: (el) => el.querySelector<HTMLElement>("[data-next-step]:not(:disabled)"),
  });

  const { ref, label, status } = plugin;

  async function connect() {
    setBusy(true);
    setError(null);
    let result: PluginConnectResult | null = null;
    try {
      await openExternal(async () => {
        const answer = await api.connectPlugin(ref);
        result = answer;
        if (answer?.status === "authorizing") return answer.authUrl ?? "";
        throw new NoAuthUrl();
      });
    } catch (e) {
      if (!(e instanceof NoAuthUrl)) {
        setError(e);
        setBusy(false);
        return;
      }
    }
    setBusy(false);
    const done = result as PluginConnectResult | null;
    if (!done) return;
    handUp(done.plugin);
    if (done.status === "needs_token") setAskToken(true);
    else if (done.status === "error" || done.status === "unsupported") {
      setError((isPluginSummary(done.plugin) && done.plugin.error) || "Couldn't connect.");
    }
  }

  async function saveToken() {
    const key = token.trim();
    if (key === "" || busy) return;
    setBusy(true);
    setError(null);
    try {
      const { plugin: next } = await api.setPluginToken(ref, key);
      handUp(next);
      if (isPluginSummary(next) && next.status === "connected") setToken("");
      else setError((isPluginSummary(next) && next.error) || "That key didn't work.");
    } catch (e) {
      setError(e);
    } finally {
      setBusy(false);
    }
  }

  async function disconnect() {
    setBusy(true);
    setError(null);
    try {
      const { plugin: next } = await api.disconnectPlugin(ref);
      handUp(next);
    } catch (e) {
      setError(e);
    } finally {
      setBusy(false);
    }
  }

  const connected = status === "connected";
  const showKey = askToken && !connected;
  const showConnect = CONNECTABLE.includes(status) && !showKey;

  return (
    <div ref={row} tabIndex={-1} className="flex flex-col gap-1.5 py-2 outline-none">
      {/* A long name takes the line, and the pill and buttons go to the next one. */}
      <div className="flex min-w-0 flex-wrap items-center gap-2">
        <Plug className={`size-4 shrink-0 ${connected ? "text-ok" : "text-accent"}`} aria-hidden="true" />
        <Name text={label} className="text-sm font-medium text-fg" />
        <PluginStatusPill status={status} error={plugin.error} />
        <div className="ml-auto flex shrink-0 items-center gap-1.5">
          {actions}
          {showConnect ? (
            <button
              type="button"
              className="btn btn-primary px-3 py-1"
              aria-label={`Connect ${label}`}
              data-next-step
              {...busyButton(busy)}
              onClick={() => void connect()}
            >
              {busy ? <LoaderCircle className="size-4 animate-spin" aria-hidden="true" /> : null}
              {status === "error" ? "Retry" : "Connect"}
            </button>
          ) : null}
          {connected ? (
            <button
              type="button"
              className="btn btn-secondary px-3 py-1"
              aria-label={`Disconnect ${label}`}
              data-next-step
              {...busyButton(busy)}
              onClick={() => void disconnect()}
            >
              Disconnect
            </button>
          ) : null}
        </div>
      </div>
      {!hideDescription && plugin.description ? (
        <p className="line-clamp-2 text-xs text-muted">{plugin.description}</p>
      ) : null}
      {status === "unsupported" && plugin.error ? <p className="text-xs text-muted">{plugin.error}</p> : null}
      {status === "error" && plugin.error && !error ? <p className="text-xs text-danger">{plugin.error}</p> : null}
      {status === "authorizing" ? <p className="text-xs text-muted">{SIGN_IN_HINT}</p> : null}
      {showKey ? (
        <form
          className="flex items-center gap-2"
          onSubmit={(e) => {
            e.preventDefault();
            void saveToken();
          }}
        >
          <input
            type="password"
            autoComplete="off"
            className="input min-w-0 flex-1 py-1 font-mono text-sm"
            placeholder="Paste API key or access token…"
            aria-label={`${label} API key`}
            data-next-step
            value={token}
            onChange={(e) => setToken(e.target.value)}
          />
          <button
            type="submit"
            className="btn btn-primary px-3 py-1"
            aria-label={`Save ${label} API key`}
            {...busyButton(busy, token.trim() === "")}
          >
            Save
          </button>
        </form>
      ) : null}
      <ErrorLine error={error} className="text-xs" />
    </div>
  );
}
