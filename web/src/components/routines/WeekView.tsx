import { useEffect, useMemo, useState } from "react";
import type { CalendarOccurrence, Routine } from "@tolvane/wire";
import { api } from "../../lib/api";
import { useApp, useRecords } from "../../state/useApp";
import { formatClock, formatDayHead } from "./format";

export const WEEK_MS = 7 * 86_400_000;

export interface DayGroup {
  key: string;
  first: number;
  items: CalendarOccurrence[];
}

/** Occurrences grouped by local calendar day, days and items in the order received. */
export function groupByDay(occurrences: readonly CalendarOccurrence[]): DayGroup[] {
  const groups = new Map<string, DayGroup>();
  for (const o of occurrences) {
    const d = new Date(o.at);
    const key = `${d.getFullYear()}-${d.getMonth()}-${d.getDate()}`;
    let group = groups.get(key);
    if (!group) {
      group = { key, first: o.at, items: [] };
      groups.set(key, group);
    }
    group.items.push(o);
  }
  return [...groups.values()];
}

/**
 * What the calendar depends on: the schedules of the enabled routines. A
 * rename, a run or a new last-run time leaves it as it is, so the calendar
 * is not asked again for them.
 */
export function scheduleKey(routines: Record<string, Routine>): string {
  const parts: string[] = [];
  for (const r of Object.values(routines)) {
    if (r.enabled) parts.push(JSON.stringify([r.id, r.schedule, r.timezone]));
  }
  return parts.join("\n");
}

/** The coming seven days of scheduled runs, by day. */
export function WeekView() {
  const key = useApp((s) => scheduleKey(s.routines));
  const routines = useRecords("routines");
  const [occurrences, setOccurrences] = useState<CalendarOccurrence[] | null>(null);

  useEffect(() => {
    let current = true;
    const from = Date.now();
    api.calendar(from, from + WEEK_MS).then(
      (answer) => current && setOccurrences(Array.isArray(answer.occurrences) ? answer.occurrences : []),
      () => current && setOccurrences([]),
    );
    return () => {
      current = false;
    };
  }, [key]);

  const days = useMemo(() => groupByDay(occurrences ?? []), [occurrences]);
  // A week repeats the same few clock times: each is formatted once.
  const clocks = new Map<number, string>();
  const clockOf = (at: number) => {
    const d = new Date(at);
    const key = d.getHours() * 60 + d.getMinutes();
    let text = clocks.get(key);
    if (text === undefined) {
      text = formatClock(at);
      clocks.set(key, text);
    }
    return text;
  };

  if (occurrences === null) return null;
  if (days.length === 0) return <p className="py-8 text-center text-sm text-muted">Nothing scheduled in the next 7 days.</p>;
  return (
    <div className="flex flex-col gap-3">
      {days.map((day) => (
        <section key={day.key} className="rounded-xl border border-line bg-panel p-3">
          <h3 className="mb-2 text-[11px] font-semibold uppercase tracking-wide text-muted">{formatDayHead(day.first)}</h3>
          <ul className="flex flex-col gap-1 text-sm">
            {day.items.map((o, i) => (
              <li key={i} className="truncate">
                <span className="inline-block w-20 whitespace-nowrap tabular-nums text-muted">{clockOf(o.at)}</span>
                {routines[o.routineId]?.name ?? "Routine"}
              </li>
            ))}
          </ul>
        </section>
      ))}
    </div>
  );
}
