// Evaluation settings of missions: the defaults of a new mission, the cadence
// presets and the daily limit's field.
import type { MissionPatchInput, ModelSelection, RoutineSchedule } from "@tolvane/wire";

/** The evaluation settings of every new mission. */
export const MISSION_DEFAULTS = Object.freeze({ cadenceMinutes: 60, maxRunsPerDay: 12, autoContinue: true });

export type CadenceKey = "off" | "every30" | "hourly" | "every4h" | "daily9" | "weekdays9";

export const CADENCE_OPTIONS: readonly { key: CadenceKey; label: string }[] = [
  { key: "off", label: "Off" },
  { key: "every30", label: "Every 30 minutes" },
  { key: "hourly", label: "Every hour" },
  { key: "every4h", label: "Every 4 hours" },
  { key: "daily9", label: "Daily at 09:00" },
  { key: "weekdays9", label: "Weekdays at 09:00" },
];

const INTERVALS: Partial<Record<CadenceKey, number>> = { every30: 30, hourly: 60, every4h: 240 };

/** The schedule a preset sets, intervals starting at `now`. */
export function scheduleFor(key: CadenceKey, now: number = Date.now()): RoutineSchedule | null {
  switch (key) {
    case "off":
      return null;
    case "daily9":
      return { kind: "weekly", days: [0, 1, 2, 3, 4, 5, 6], time: "09:00" };
    case "weekdays9":
      return { kind: "weekly", days: [1, 2, 3, 4, 5], time: "09:00" };
    default:
      return { kind: "interval", everyMinutes: INTERVALS[key]!, startAt: now };
  }
}

/** The preset a schedule matches, or "custom". */
export function cadenceOf(schedule: RoutineSchedule | null): CadenceKey | "custom" {
  if (schedule === null) return "off";
  if (schedule.kind === "interval") {
    const hit = (Object.keys(INTERVALS) as CadenceKey[]).find((k) => INTERVALS[k] === schedule.everyMinutes);
    return hit ?? "custom";
  }
  if (schedule.kind === "weekly" && schedule.time === "09:00") {
    const days = [...schedule.days].sort((a, b) => a - b).join(",");
    if (days === "0,1,2,3,4,5,6") return "daily9";
    if (days === "1,2,3,4,5") return "weekdays9";
  }
  return "custom";
}

/**
 * The daily limit from the field's text: empty, not a number and zero count
 * as 1; rounded to the nearest whole number (halves up), within 1..200.
 */
export function maxRunsValue(text: string): number {
  const n = text.trim() === "" ? NaN : Number(text);
  if (!Number.isFinite(n) || n === 0) return 1;
  return Math.min(200, Math.max(1, Math.round(n)));
}

/** The browser's IANA time zone, "UTC" when it names none. */
export function browserTimezone(): string {
  try {
    return Intl.DateTimeFormat().resolvedOptions().timeZone || "UTC";
  } catch {
    return "UTC";
  }
}

export interface SettingsValues {
  name: string;
  description: string;
  goal: string;
  folder: string;
  bots: readonly string[];
  commanderModel: ModelSelection | null;
  evalSchedule: RoutineSchedule | null;
  autoContinue: boolean;
  maxRunsPerDay: number;
}

export type SettingsField = keyof SettingsValues;

/** The body of a settings save: only the touched fields, texts trimmed but the description. */
export function saveBody(touched: ReadonlySet<SettingsField>, v: SettingsValues): MissionPatchInput {
  const body: MissionPatchInput = {};
  if (touched.has("name")) body.name = v.name.trim();
  if (touched.has("description")) body.description = v.description;
  if (touched.has("goal")) body.goal = v.goal.trim();
  if (touched.has("folder")) body.folder = v.folder.trim();
  if (touched.has("bots")) body.bots = [...v.bots];
  if (touched.has("commanderModel") && v.commanderModel) body.commanderModel = v.commanderModel;
  if (touched.has("evalSchedule")) body.evalSchedule = v.evalSchedule;
  if (touched.has("autoContinue")) body.autoContinue = v.autoContinue;
  if (touched.has("maxRunsPerDay")) body.maxRunsPerDay = v.maxRunsPerDay;
  return body;
}
