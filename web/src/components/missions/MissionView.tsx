// The mission screen: its header with status, progress, folder and controls,
// the Chat, Task Board and Mission Goals tabs, and the task drawer. The tab
// and the open task live in the address; every change is a request, shown
// when the server's frames bring it back.
import { useRef, useState, type KeyboardEvent } from "react";
import { Link, useNavigate } from "@tanstack/react-router";
import { ArrowLeft, ShieldCheck, Zap } from "lucide-react";
import type { Mission, MissionPatchInput } from "@tolvane/wire";
import { api } from "../../lib/api";
import { MISSION_STATUS_LABEL } from "../../lib/text";
import { useApp } from "../../state/useApp";
import { busyButton, ErrorLine, useFocusSuccessor } from "../ui";
import { failed, type Failed } from "./kesta";
import { MissionBoard } from "./MissionBoard";
import { MissionChat } from "./MissionChat";
import { MissionSettings } from "./MissionSettings";
import { TaskDrawer } from "./TaskDrawer";
import { NotHere } from "../ui/NotHere";

/** The tabs in their order; the route's search accepts the same list. */
const MISSION_TABS = ["chat", "board", "settings"] as const;
export type MissionTab = (typeof MISSION_TABS)[number];

const TAB_LABEL: Record<MissionTab, string> = { chat: "Chat", board: "Task Board", settings: "Mission Goals" };

const PILL: Record<string, string> = {
  active: "bg-ok/15 text-ok",
  paused: "bg-panel-2 text-muted",
  achieved: "bg-accent/15 text-accent",
};

export interface MissionViewProps {
  missionId: string;
  tab: MissionTab;
  task?: string;
}

function MissionView({ missionId, tab, task }: MissionViewProps) {
  const mission = useApp((s) => s.missions[missionId]);
  const hydrated = useApp((s) => s.hydrated);
  const navigate = useNavigate({ from: "/missions/$missionId" });
  // A control of the screen disabled while its request runs, or gone with
  // its part, leaves the focus on its neighbour.
  const screen = useRef<HTMLDivElement>(null);
  useFocusSuccessor(screen);

  if (!mission) {
    if (hydrated) return <NotHere text="This mission no longer exists." />;
    return <div className="grid h-full place-items-center p-6 text-center text-sm text-muted">Loading…</div>;
  }

  const select = (key: MissionTab) => void navigate({ search: (prev) => ({ ...prev, tab: key }), replace: true });
  const onTabKey = (e: KeyboardEvent, key: MissionTab) => {
    if (e.key !== "ArrowRight" && e.key !== "ArrowLeft") return;
    e.preventDefault();
    const i = MISSION_TABS.indexOf(key);
    const next = MISSION_TABS[(i + (e.key === "ArrowRight" ? 1 : MISSION_TABS.length - 1)) % MISSION_TABS.length]!;
    select(next);
    const to = document.getElementById(`mission-tab-${next}`);
    // Marked for the view it shows, which then leaves the focus on the tab.
    if (to) to.dataset.arrowed = "true";
    to?.focus();
  };

  return (
    <div ref={screen} className="flex h-full min-h-0 flex-col">
      <MissionHeader mission={mission} />
      <div role="tablist" aria-label="Mission view" className="flex gap-1 border-b border-line px-4 py-2">
        {MISSION_TABS.map((key) => (
          <button
            key={key}
            type="button"
            role="tab"
            id={`mission-tab-${key}`}
            aria-controls={`mission-tabpanel-${key}`}
            aria-selected={tab === key}
            tabIndex={tab === key ? 0 : -1}
            onClick={(e) => {
              delete e.currentTarget.dataset.arrowed;
              select(key);
            }}
            onBlur={(e) => delete e.currentTarget.dataset.arrowed}
            onKeyDown={(e) => onTabKey(e, key)}
            className={`rounded-lg px-3 py-1.5 text-sm font-medium ${
              tab === key ? "bg-accent text-accent-fg" : "text-muted hover:bg-hover hover:text-fg"
            }`}
          >
            {TAB_LABEL[key]}
          </button>
        ))}
      </div>
      <div className="relative min-h-0 flex-1">
        <div
          role="tabpanel"
          id={`mission-tabpanel-${tab}`}
          aria-labelledby={`mission-tab-${tab}`}
          className="h-full min-h-0 overflow-hidden"
        >
          {tab === "chat" ? (
            <MissionChat mission={mission} />
          ) : tab === "settings" ? (
            <MissionSettings mission={mission} />
          ) : (
            <MissionBoard mission={mission} />
          )}
        </div>
        {task !== undefined && <TaskDrawer missionId={missionId} taskId={task} />}
      </div>
    </div>
  );
}

function MissionHeader({ mission }: { mission: Mission }) {
  const [evalBusy, setEvalBusy] = useState(false);
  const [evalNote, setEvalNote] = useState<string | null>(null);
  const [evalError, setEvalError] = useState<Failed | null>(null);
  const [pauseBusy, setPauseBusy] = useState(false);
  const [autonomyBusy, setAutonomyBusy] = useState(false);
  const [pauseError, setPauseError] = useState<Failed | null>(null);

  const patch = (body: MissionPatchInput, setBusy: (b: boolean) => void) => {
    setBusy(true);
    setPauseError(null);
    api
      .patchMission(mission.id, body)
      .catch((err: unknown) => setPauseError(failed(err, "Couldn't update the mission")))
      .finally(() => setBusy(false));
  };

  const evaluate = () => {
    setEvalBusy(true);
    setEvalNote(null);
    setEvalError(null);
    api
      .evaluateMission(mission.id)
      .then(({ run }) => setEvalNote(run.status === "skipped" ? run.summary || "Evaluation skipped." : null))
      .catch((err: unknown) => setEvalError(failed(err, "Couldn't run an evaluation")))
      .finally(() => setEvalBusy(false));
  };

  const progress = mission.progress ?? 0;
  const label = MISSION_STATUS_LABEL[mission.status] ?? mission.status;
  return (
    <header className="sticky top-0 z-10 flex flex-col gap-2 border-b border-line bg-bg px-4 py-3">
      <div className="flex flex-wrap items-center gap-x-3 gap-y-2">
        <Link to="/" aria-label="Back" className="icon-btn shrink-0 md:hidden">
          <ArrowLeft aria-hidden="true" className="size-4" />
        </Link>
        {/* The name comes first: with too little room beside it the controls wrap to a row of their own. */}
        <div className="min-w-0 flex-[1_1_14rem]">
          <div className="flex min-w-0 items-center gap-2">
            <h1 title={mission.name} className="min-w-0 truncate text-base font-semibold">
              {mission.name}
            </h1>
            <span className={`shrink-0 rounded-full px-2 py-0.5 text-xs font-medium ${PILL[mission.status] ?? PILL.paused}`}>
              {label}
            </span>
          </div>
          <p title={mission.folder} className="truncate font-mono text-xs text-muted">
            {mission.folder}
          </p>
        </div>
        <div className="ml-auto flex flex-wrap items-center gap-2">
          <button
            type="button"
            role="switch"
            aria-checked={mission.autonomous}
            {...busyButton(autonomyBusy)}
            onClick={() => patch({ autonomous: !mission.autonomous }, setAutonomyBusy)}
            title={
              mission.autonomous
                ? "Bots run commands, scripts and app tools without asking. Click to review each step yourself."
                : "Bots ask before commands, edits and app tools. Click to let them run on their own."
            }
            className={`btn btn-ghost ${mission.autonomous ? "text-accent" : ""}`}
          >
            {mission.autonomous ? <Zap aria-hidden="true" className="size-4" /> : <ShieldCheck aria-hidden="true" className="size-4" />}
            <span>{mission.autonomous ? "Autonomous" : "Manual review"}</span>
          </button>
          <button type="button" {...busyButton(evalBusy)} onClick={evaluate} className="btn btn-secondary">
            Evaluate now
          </button>
          {mission.status !== "achieved" && (
            <button
              type="button"
              {...busyButton(pauseBusy)}
              onClick={() => patch({ status: mission.status === "paused" ? "active" : "paused" }, setPauseBusy)}
              className="btn btn-secondary"
            >
              {mission.status === "paused" ? "Resume mission" : "Pause mission"}
            </button>
          )}
        </div>
      </div>
      <div className="flex items-center gap-3">
        <div
          role="progressbar"
          aria-label="Mission progress"
          aria-valuenow={progress}
          aria-valuemin={0}
          aria-valuemax={100}
          className="h-1.5 flex-1 overflow-hidden rounded-full bg-panel-2"
        >
          <div className="h-full rounded-full bg-accent transition-[width] duration-300" style={{ width: `${progress}%` }} />
        </div>
        <span className="text-xs text-muted tabular-nums">{progress}%</span>
      </div>
      {evalNote && (
        <p role="status" className="text-xs text-muted">
          {evalNote}
        </p>
      )}
      {evalError && <ErrorLine {...evalError} className="text-xs" />}
      {pauseError && <ErrorLine {...pauseError} className="text-xs" />}
    </header>
  );
}

export default MissionView;
