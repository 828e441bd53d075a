import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, type RefObject } from "react";
import { useVirtualizer } from "@tanstack/react-virtual";
import { Link } from "@tanstack/react-router";
import { ArrowLeft, CalendarClock, CalendarDays, List, Plus } from "lucide-react";
import type { Bot, Channel, Routine } from "@tolvane/wire";
import { useRecords } from "../../state/useApp";
import { useFocusSuccessor } from "../ui";
import { RoutineDialog } from "./RoutineDialog";
import { RoutineRow } from "./RoutineRow";
import { WeekView } from "./WeekView";

/** Routines by next run time; those without one last, in the store's order. */
export function sortRoutines(routines: Record<string, Routine>): Routine[] {
  const list = Object.values(routines);
  const order = new Map(list.map((r, i) => [r, i]));
  return list.sort((a, b) => {
    if (a.nextRunAt === null || b.nextRunAt === null) {
      if (a.nextRunAt !== b.nextRunAt) return a.nextRunAt === null ? 1 : -1;
      return order.get(a)! - order.get(b)!;
    }
    return a.nextRunAt - b.nextRunAt || order.get(a)! - order.get(b)!;
  });
}

/** Who a routine runs for: the bot's name, "#" and the channel's, or "Deleted". */
export function targetName(routine: Routine, bots: Record<string, Bot>, channels: Record<string, Channel>): string {
  const { kind, id } = routine.target;
  if (kind === "bot") return bots[id]?.name ?? "Deleted";
  const channel = channels[id];
  return channel ? `#${channel.name}` : "Deleted";
}

type Editing = null | "new" | Routine;

const ROW_ESTIMATE = 70;
const ROW_GAP = 8;

/**
 * Only the rows near the viewport are mounted; each row's drawn height
 * replaces the estimate. `focusId` names a routine whose row takes the focus
 * on its first control once it is in the list (scrolled into view first).
 */
function RoutineList({
  list,
  scrollRef,
  onEdit,
  focusId,
  onFocused,
}: {
  list: Routine[];
  scrollRef: RefObject<HTMLDivElement | null>;
  onEdit: (routine: Routine) => void;
  focusId: string | null;
  onFocused: () => void;
}) {
  const bots = useRecords("bots");
  const channels = useRecords("channels");
  const listRef = useRef<HTMLUListElement>(null);
  const [margin, setMargin] = useState(0);
  const virtualizer = useVirtualizer({
    count: list.length,
    getScrollElement: () => scrollRef.current,
    estimateSize: () => ROW_ESTIMATE,
    overscan: 6,
    getItemKey: (i) => list[i]!.id,
    scrollMargin: margin,
    useFlushSync: false,
  });
  useLayoutEffect(() => {
    const top = listRef.current?.offsetTop ?? 0;
    if (top !== margin) setMargin(top);
  }, [margin]);
  useEffect(() => {
    if (focusId === null) return;
    // The record may come after the answer: the list renders again then.
    const index = list.findIndex((r) => r.id === focusId);
    if (index < 0) return;
    virtualizer.scrollToIndex(index);
    const frame = requestAnimationFrame(() => {
      const control = listRef.current?.querySelector<HTMLElement>(`li[data-index="${index}"] button`);
      if (!control) return;
      control.focus();
      onFocused();
    });
    return () => cancelAnimationFrame(frame);
  }, [focusId, list, virtualizer, onFocused]);

  return (
    <ul ref={listRef} className="relative w-full" style={{ height: virtualizer.getTotalSize() }}>
      {virtualizer.getVirtualItems().map((item) => {
        const r = list[item.index]!;
        return (
          <li
            key={item.key}
            data-index={item.index}
            ref={virtualizer.measureElement}
            className="absolute left-0 w-full"
            style={{ top: item.start - virtualizer.options.scrollMargin, paddingBottom: ROW_GAP }}
          >
            <RoutineRow routine={r} targetName={targetName(r, bots, channels)} onEdit={onEdit} />
          </li>
        );
      })}
    </ul>
  );
}

export function RoutinesPage() {
  const routines = useRecords("routines");
  const scrollRef = useRef<HTMLDivElement>(null);
  // A deleted routine's row goes with the focus on its Delete: the list keeps it.
  useFocusSuccessor(scrollRef);
  const [view, setView] = useState<"list" | "calendar">("list");
  const [editing, setEditing] = useState<Editing>(null);
  const list = useMemo(() => sortRoutines(routines), [routines]);
  const onEdit = useCallback((r: Routine) => setEditing(r), []);
  const create = () => setEditing("new");
  // The empty state's button goes with the first routine: the new row's
  // first control takes the focus instead.
  const [focusId, setFocusId] = useState<string | null>(null);
  const onFocused = useCallback(() => setFocusId(null), []);
  const onClose = (saved?: Routine) => {
    if (saved && editing === "new" && list.length === 0) setFocusId(saved.id);
    setEditing(null);
  };

  return (
    <div className="flex h-full min-h-0 flex-col">
      <header className="flex items-center gap-2 border-b border-line bg-panel px-4 py-3">
        <Link to="/" className="icon-btn md:hidden" aria-label="Back">
          <ArrowLeft size={16} aria-hidden />
        </Link>
        <CalendarClock size={18} className="shrink-0 text-accent" aria-hidden />
        <h1 className="flex-1 text-base font-semibold">Routines</h1>
        <div className="flex rounded-lg bg-panel-2 p-0.5">
          {(
            [
              ["list", "List", List],
              ["calendar", "Week", CalendarDays],
            ] as const
          ).map(([id, label, Icon]) => (
            <button
              key={id}
              type="button"
              aria-pressed={view === id}
              className={`btn px-2.5 py-1 text-xs ${view === id ? "bg-elevated text-fg shadow-sm" : "btn-ghost"}`}
              onClick={() => setView(id)}
            >
              <Icon size={14} aria-hidden />
              {label}
            </button>
          ))}
        </div>
        <button type="button" className="btn btn-primary" onClick={create}>
          <Plus size={15} aria-hidden />
          New
        </button>
      </header>
      <div ref={scrollRef} className="min-h-0 flex-1 overflow-y-auto">
        <div className="mx-auto w-full max-w-[48rem] p-4">
          {list.length === 0 ? (
            <div className="flex flex-col items-center gap-3 py-16 text-center">
              <CalendarClock size={32} className="text-muted" aria-hidden />
              <p className="font-medium">Put your bots on a schedule.</p>
              <p className="max-w-md text-sm text-muted">
                A morning briefing, a weekly report, a check every hour — or trigger work from other apps with a
                webhook.
              </p>
              <button type="button" className="btn btn-primary" onClick={create}>
                Create a routine
              </button>
            </div>
          ) : view === "list" ? (
            <RoutineList list={list} scrollRef={scrollRef} onEdit={onEdit} focusId={focusId} onFocused={onFocused} />
          ) : (
            <WeekView />
          )}
        </div>
      </div>
      {editing !== null ? (
        <RoutineDialog routine={editing === "new" ? null : editing} onClose={onClose} />
      ) : null}
    </div>
  );
}

export default RoutinesPage;
