// The connection bar at the foot of the sidebar: the live stream's state,
// the ready engines, and the ways to connected apps and settings.
import { Blocks, Settings } from "lucide-react";
import { useApp, type Connection } from "../../state/useApp";
import { openOverlay } from "../../state/overlays";

const STATE: Record<Connection, { dot: string; label: string }> = {
  live: { dot: "bg-ok", label: "Connected" },
  connecting: { dot: "bg-[#fac800] animate-pulse", label: "Connecting…" },
  offline: { dot: "bg-danger", label: "Offline — reconnecting" },
};

export function ConnectionStatus() {
  const connection = useApp((s) => s.connection);
  const engines = useApp((s) => s.engines);
  const state = STATE[connection];
  const ready = engines.filter((e) => e.availability === "ready").length;
  return (
    <div role="status" className="flex items-center gap-2 px-3 py-2 text-xs text-muted">
      <span aria-hidden="true" className={`size-2 shrink-0 rounded-full ${state.dot}`} />
      <span className="truncate">{state.label}</span>
      {connection === "live" && engines.length > 0 && (
        <button
          type="button"
          onClick={() => openOverlay("settings", { tab: "engines" })}
          className="truncate rounded-md px-1.5 py-0.5 hover:bg-hover hover:text-fg"
        >
          {ready} {ready === 1 ? "engine ready" : "engines ready"}
        </button>
      )}
      <span className="ml-auto flex items-center">
        <button
          type="button"
          aria-label="Connected apps"
          title="Connected apps"
          onClick={() => openOverlay("apps")}
          className="icon-btn size-7"
        >
          <Blocks aria-hidden="true" className="size-4" />
        </button>
        <button
          type="button"
          aria-label="Settings"
          title="Settings"
          onClick={() => openOverlay("settings")}
          className="icon-btn size-7"
        >
          <Settings aria-hidden="true" className="size-4" />
        </button>
      </span>
    </div>
  );
}
