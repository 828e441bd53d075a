import { useMemo } from "react";
import type { CalendarOccurrence, Routine } from "@tolvane/wire";
import { api } from "../../lib/api";
import { useListEffect } from "../ui/useListEffect";
import { useApp, useRecords } from "../../state/useApp";
import { formatClock, formatDayHead } from "./format";
import { Name } from "../ui";

export const WEEK_MS = 7 * 86_400_000;

/** Of the occurrences within one local hour of a day, the lines shown; a line says how many more there are. */
export const HOUR_LINES = 3;

interface HourGroup {
  key: number;
  /** Its first `HOUR_LINES` occurrences, in the order received. */
  shown: CalendarOccurrence[];
  /** How many more the hour holds. */
  more: number;
}

interface DayGroup {
  key: string;
  first: number;
  /** The day's hours in the order their first occurrence arrives. */
  hours: HourGroup[];
}

// Local day and hour of an instant, the same for every instant of a quarter
// hour (every zone's offset is a whole number of quarter hours).
const QUARTER_MS = 900_000;

/**
 * Occurrences grouped by local calendar day, then by local hour, days and
 * hours in the order received; each hour keeps only the lines it shows. One
 * pass, and no more kept than a week can show, however many there are.
 */
export function groupWeek(occurrences: readonly CalendarOccurrence[]): DayGroup[] {
  const days = new Map<string, { group: DayGroup; hours: Map<number, HourGroup> }>();
  const places = new Map<number, { day: string; hour: number }>();
  for (const o of occurrences) {
    const quarter = Math.floor(o.at / QUARTER_MS);
    let place = places.get(quarter);
    if (!place) {
      const d = new Date(o.at);
      place = { day: `${d.getFullYear()}-${d.getMonth()}-${d.getDate()}`, hour: d.getHours() };
      places.set(quarter, place);
    }
    let day = days.get(place.day);
    if (!day) {
      day = { group: { key: place.day, first: o.at, hours: [] }, hours: new Map() };
      days.set(place.day, day);
    }
    let hour = day.hours.get(place.hour);
    if (!hour) {
      hour = { key: place.hour, shown: [], more: 0 };
      day.hours.set(place.hour, hour);
      day.group.hours.push(hour);
    }
    if (hour.shown.length < HOUR_LINES) hour.shown.push(o);
    else hour.more++;
  }
  return [...days.values()].map((d) => d.group);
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

/** The coming seven days of scheduled runs, by day and hour. */
export function WeekView() {
  const key = useApp((s) => scheduleKey(s.routines));
  const routines = useRecords("routines");
  const [occurrences] = useListEffect(
    () => {
      const from = Date.now();
      return api.calendar(from, from + WEEK_MS);
    },
    [key],
    (answer) => (Array.isArray(answer.occurrences) ? answer.occurrences : []),
  );

  const days = useMemo(() => groupWeek(occurrences ?? []), [occurrences]);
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
            {day.hours.map((hour) => [
              ...hour.shown.map((o, i) => (
                <li key={`${hour.key}-${i}`} className="flex min-w-0">
                  <span className="w-20 shrink-0 whitespace-nowrap tabular-nums text-muted">{clockOf(o.at)}</span>
                  <Name text={routines[o.routineId]?.name ?? "Routine"} className="min-w-0" />
                </li>
              )),
              hour.more > 0 && (
                <li key={`${hour.key}-more`} className="pl-20 text-xs text-muted">
                  + {hour.more} more
                </li>
              ),
            ])}
          </ul>
        </section>
      ))}
    </div>
  );
}
