// Texts that several views share: schedules, relative times, the first
// character of a name, and the labels of bot, mission and task states.
import type { BotActivity, MissionStatus, RoutineSchedule, TaskAutonomy, TaskStatus } from "@tolvane/wire";
import { moduleState } from "./moduleState";

/** Day abbreviations, indexed by day number (0 = Sunday). */
export const DAYS = ["Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"] as const;

const MINUTE = 60_000;
const HOUR = 3_600_000;
const DAY = 86_400_000;

/** How a routine's schedule reads, e.g. "Weekdays at 09:00" or "Every 2 hours". */
export function scheduleText(schedule: RoutineSchedule): string {
  switch (schedule.kind) {
    case "manual":
      return "Only when triggered";
    case "once":
      return `Once · ${new Date(schedule.at).toLocaleString(undefined, { dateStyle: "medium", timeStyle: "short" })}`;
    case "interval": {
      const minutes = schedule.everyMinutes;
      if (minutes % 60 === 0) return minutes === 60 ? "Every hour" : `Every ${minutes / 60} hours`;
      return `Every ${minutes} min`;
    }
    case "cron":
      return `Cron · ${schedule.expr}`;
    case "weekly":
      return `${weekDaysText(schedule.days)} at ${schedule.time}`;
  }
}

function weekDaysText(days: readonly number[]): string {
  const set = [...new Set(days)].filter((d) => Number.isInteger(d) && d >= 0 && d <= 6).sort((a, b) => a - b);
  const key = set.join(",");
  if (key === "0,1,2,3,4,5,6") return "Every day";
  if (key === "1,2,3,4,5") return "Weekdays";
  if (key === "0,6") return "Weekends";
  return set.map((d) => DAYS[d]).join(", ");
}

// Building a formatter costs far more than formatting with one: one per locale, made on first use.
const state = moduleState(() => ({ relativeFormats: new Map<string, Intl.RelativeTimeFormat>() }));

function relativeFormat(locales: Intl.LocalesArgument): Intl.RelativeTimeFormat {
  const key = locales === undefined ? "" : typeof locales === "string" ? locales : null;
  if (key === null) return new Intl.RelativeTimeFormat(locales, { numeric: "auto" });
  let format = state.relativeFormats.get(key);
  if (!format) {
    format = new Intl.RelativeTimeFormat(locales, { numeric: "auto" });
    state.relativeFormats.set(key, format);
  }
  return format;
}

/**
 * A time relative to now in the user's locale: "in under a minute" and "just
 * now" within a minute, else the locale's phrase for the nearest of minutes,
 * hours or days ("in 5 minutes", "yesterday"). `locales` defaults to the
 * user's.
 */
export function relative(at: number, now: number = Date.now(), locales?: Intl.LocalesArgument): string {
  const diff = at - now;
  const size = Math.abs(diff);
  if (size < MINUTE) return diff >= 0 ? "in under a minute" : "just now";
  const format = relativeFormat(locales);
  if (size < HOUR) return format.format(Math.round(diff / MINUTE), "minute");
  if (size < DAY) return format.format(Math.round(diff / HOUR), "hour");
  return format.format(Math.round(diff / DAY), "day");
}

const graphemes = new Intl.Segmenter(undefined, { granularity: "grapheme" });

/** The first user-perceived character of the trimmed text, upper-cased; "" for blank text. */
export function initial(text: string): string {
  const trimmed = text.trim();
  for (const { segment } of graphemes.segment(trimmed)) return segment.toUpperCase();
  return "";
}

/** What a bot is doing, as the roster and the chat header say it; empty while idle. */
export const BOT_ACTIVITY_LABEL: Record<BotActivity, string> = {
  idle: "",
  working: "working…",
  "waiting-on-you": "needs your answer",
};

export const TASK_STATUS_LABEL: Record<TaskStatus, string> = {
  backlog: "Backlog",
  todo: "To do",
  in_progress: "In progress",
  review: "Review",
  done: "Done",
  blocked: "Blocked",
};

export const MISSION_STATUS_LABEL: Record<MissionStatus, string> = {
  active: "Active",
  paused: "Paused",
  achieved: "Goal achieved",
};

/** A task that follows its mission is labelled by its effective autonomy. */
export const TASK_AUTONOMY_LABEL: Record<Exclude<TaskAutonomy, "mission">, string> = {
  auto: "Autonomous",
  review: "Manual review",
};
