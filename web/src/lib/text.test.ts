import { describe, expect, it } from "vitest";
import type { RoutineSchedule } from "@tolvane/wire";
import { initial, relative, scheduleText } from "./text";

describe("scheduleText", () => {
  const cases: [RoutineSchedule, string][] = [
    [{ kind: "manual" }, "Only when triggered"],
    [{ kind: "interval", everyMinutes: 60, startAt: 0 }, "Every hour"],
    [{ kind: "interval", everyMinutes: 120, startAt: 0 }, "Every 2 hours"],
    [{ kind: "interval", everyMinutes: 90, startAt: 0 }, "Every 90 min"],
    [{ kind: "interval", everyMinutes: 30, startAt: 0 }, "Every 30 min"],
    [{ kind: "weekly", days: [1, 2, 3, 4, 5], time: "09:00" }, "Weekdays at 09:00"],
    [{ kind: "weekly", days: [6, 0], time: "10:30" }, "Weekends at 10:30"],
    [{ kind: "weekly", days: [3, 0, 6, 1, 5, 4, 2], time: "07:05" }, "Every day at 07:05"],
    [{ kind: "weekly", days: [5, 1, 3], time: "18:00" }, "Mon, Wed, Fri at 18:00"],
    // Numeric order, not the text order of the numbers.
    [{ kind: "weekly", days: [6, 1], time: "08:00" }, "Mon, Sat at 08:00"],
    [{ kind: "weekly", days: [1, 2, 3, 4], time: "08:00" }, "Mon, Tue, Wed, Thu at 08:00"],
    [{ kind: "cron", expr: "0 9 * * 1" }, "Cron · 0 9 * * 1"],
  ];
  it.each(cases)("%j reads %s", (schedule, text) => {
    expect(scheduleText(schedule)).toBe(text);
  });

  it("shows a one-off run as the local date and time after a middle dot", () => {
    const at = new Date(2026, 2, 14, 15, 45).getTime();
    const text = scheduleText({ kind: "once", at });
    const local = new Date(at).toLocaleString(undefined, { dateStyle: "medium", timeStyle: "short" });
    expect(text).toBe(`Once \u00b7 ${local}`);
    expect(text).toContain("2026");
  });

  it("leaves the stored days untouched", () => {
    const days = [5, 1, 3];
    scheduleText({ kind: "weekly", days, time: "09:00" });
    expect(days).toEqual([5, 1, 3]);
  });
});

describe("relative", () => {
  const now = Date.UTC(2026, 0, 10, 12, 0, 0);
  const cases: [number, string][] = [
    [30_000, "in under a minute"],
    [0, "in under a minute"],
    [-30_000, "just now"],
    [60_000, "in 1 minute"],
    [-60_000, "1 minute ago"],
    [5 * 60_000, "in 5 minutes"],
    [-2 * 3_600_000, "2 hours ago"],
    [3 * 3_600_000, "in 3 hours"],
    [-86_400_000, "yesterday"],
    [86_400_000, "tomorrow"],
    [5 * 86_400_000, "in 5 days"],
  ];
  it.each(cases)("%d ms from now reads %s", (diff, text) => {
    expect(relative(now + diff, now, "en")).toBe(text);
  });
});

describe("initial", () => {
  const cases: [string, string][] = [
    ["  nova", "N"],
    ["ada", "A"],
    ["\u{1F469}\u200D\u{1F4BB} Coder", "\u{1F469}\u200D\u{1F4BB}"],
    ["\u{1F916}bot", "\u{1F916}"],
    ["e\u0301lan", "E\u0301"],
    ["   ", ""],
  ];
  it.each(cases)("%j gives %j", (name, letter) => {
    expect(initial(name)).toBe(letter);
  });
});
