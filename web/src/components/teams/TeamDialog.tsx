import { useEffect, useRef, useState } from "react";
import { useNavigate } from "@tanstack/react-router";
import { Users, X } from "lucide-react";
import type { TeamMode as Mode } from "../../state/overlays";
import { AreaBoundary } from "../ui/AreaBoundary";
import { ImportTeam } from "./ImportTeam";
import { ShareTeam } from "./ShareTeam";
import { firstFocus, Modal, useFocusSuccessor } from "../ui";

type Tab = Mode["kind"];

const TABS: { id: Tab; label: string }[] = [
  { id: "share", label: "Share a team" },
  { id: "import", label: "Import a team" },
];

/**
 * Keeps a file dropped anywhere but on a drop zone from opening in place of
 * the page, which is what a browser does with a file dropped on a page.
 */
function useNoStrayDrops(): void {
  useEffect(() => {
    const guard = (e: DragEvent) => {
      const target = e.target instanceof Element ? e.target : null;
      if (target?.closest("[data-drop-zone]:not(:disabled)")) return;
      e.preventDefault();
      if (e.dataTransfer) e.dataTransfer.dropEffect = "none";
    };
    window.addEventListener("dragover", guard);
    window.addEventListener("drop", guard);
    return () => {
      window.removeEventListener("dragover", guard);
      window.removeEventListener("drop", guard);
    };
  }, []);
}

/** Share a team as a file, or import one. */
export function TeamDialog({ mode, onClose }: { mode: Mode; onClose: () => void }) {
  const [tab, setTab] = useState<Tab>(mode.kind);
  // The import form and the review screen take each other's place: the
  // pressed button goes, and the focus goes to the new screen's first control.
  const panel = useRef<HTMLDivElement>(null);
  useFocusSuccessor(panel, { successor: firstFocus });
  // An import link that arrives while the share tab is shown opens the
  // import tab with its address; on the import tab, what was typed there
  // stays (ImportTeam takes the address only into an empty field).
  const [seenMode, setSeenMode] = useState(mode);
  if (mode !== seenMode) {
    setSeenMode(mode);
    if (mode.kind === "import" && mode.url) setTab("import");
  }
  const navigate = useNavigate();
  useNoStrayDrops();

  const imported = (threadId: string | undefined) => {
    onClose();
    if (threadId) void navigate({ to: "/chat/$threadId", params: { threadId } });
  };

  return (
    <Modal
      kind="teams"
      onClose={onClose}
      aria-labelledby="team-dialog-title"
      className="surface-float m-auto flex w-[min(40rem,calc(100vw-2rem))] flex-col rounded-2xl p-0 text-fg backdrop:bg-black/50"
    >
      <div className="flex shrink-0 items-center gap-2 border-b border-line px-5 py-3">
        <Users size={18} className="text-accent" aria-hidden />
        <h2 id="team-dialog-title" className="flex-1 text-base font-semibold">
          Teams
        </h2>
        <button type="button" className="icon-btn" aria-label="Close" onClick={onClose}>
          <X size={16} aria-hidden />
        </button>
      </div>
      <div className="shrink-0 px-5 pt-3">
        <div role="tablist" className="flex gap-1 rounded-lg bg-panel-2 p-1">
          {TABS.map((t) => (
            <button
              key={t.id}
              type="button"
              role="tab"
              aria-selected={tab === t.id}
              className={`btn flex-1 px-3 py-1.5 text-sm ${tab === t.id ? "bg-elevated text-fg shadow-sm" : "btn-ghost"}`}
              onClick={() => setTab(t.id)}
            >
              {t.label}
            </button>
          ))}
        </div>
      </div>
      {/* A column, so that the review screen can take the panel's height and keep its buttons in view. */}
      <div ref={panel} role="tabpanel" className="dialog-body flex flex-col px-5 py-4">
        <AreaBoundary area="teams" resetKeys={[tab]}>
          {tab === "share" ? (
            <ShareTeam initialSection={mode.kind === "share" ? mode.section : undefined} />
          ) : (
            <ImportTeam link={mode.kind === "import" ? mode : undefined} onImported={imported} />
          )}
        </AreaBoundary>
      </div>
    </Modal>
  );
}
