// One plugin's connect row: its status and the action that fits it (connect
// through a browser sign-in, paste a key, disconnect). Every summary the row
// obtains goes up through `onChange`, so the parent's list stays fresh.
import type { ReactNode } from "react";
import { LoaderCircle, Plug } from "lucide-react";
import type { PluginSummary } from "@tolvane/wire";
import { busyButton, ErrorLine, Name } from "../ui";
import { PluginStatusPill } from "./PluginStatusPill";
import { usePluginConnect } from "./usePluginConnect";

export const SIGN_IN_HINT = "Finish signing in in the browser tab. This updates on its own.";

export interface PluginConnectProps {
  plugin: PluginSummary;
  onChange: (plugin: PluginSummary) => void;
  /** The parent's own controls, placed before the row's button. */
  actions?: ReactNode;
  hideDescription?: boolean;
}

export function PluginConnect({ plugin, onChange, actions, hideDescription = false }: PluginConnectProps) {
  const { row, busy, error, token, setToken, connect, saveToken, disconnect, connected, showKey, showConnect } =
    usePluginConnect(plugin, onChange);
  const { label, status } = plugin;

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
