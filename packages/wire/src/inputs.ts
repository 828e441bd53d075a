// Request bodies that create and change records, and the answers to cards.
// In every patch input all fields are optional; only the fields present are
// changed, and a field set to null is changed to null.

import type { TaskStatus } from "./constants.js";
import type {
  Mission,
  MissionTask,
  ModelSelection,
  Routine,
  RoutineSchedule,
} from "./records.js";

export type {
  AppSettingsPatch,
  BotCreateInput,
  BotPatchInput,
  ChannelCreateInput,
  ChannelPatchInput,
  RequestOutcome,
  SkillInput,
  TeamExportInput,
  SpeakInput,
} from "./bodies.js";

/** A new routine; `name` and `prompt` trimmed. */
export interface RoutineCreateInput
  extends Pick<Routine, "name" | "prompt" | "target" | "schedule" | "timezone"> {
  /** An integer of at least 1, or null for no limit. */
  runLimitMinutes: number | null;
}

export interface RoutinePatchInput extends Partial<RoutineCreateInput> {
  enabled?: boolean;
}

/** A new mission; texts trimmed. */
export interface MissionCreateInput {
  name: string;
  description: string;
  goal: string;
  folder: string;
  /** Ids of the kesta's bots. */
  bots: string[];
  commanderModel: ModelSelection;
  /** The browser's IANA time zone. */
  timezone: string;
  autoContinue: boolean;
  /** Null means no evaluations. */
  evalSchedule: RoutineSchedule | null;
  maxRunsPerDay: number;
}

/** A mission save sends only the fields the person changed; `evalSchedule` null turns evaluations off. */
export interface MissionPatchInput
  extends Partial<
    Pick<
      MissionCreateInput,
      | "name"
      | "description"
      | "goal"
      | "folder"
      | "bots"
      | "commanderModel"
      | "evalSchedule"
      | "autoContinue"
      | "maxRunsPerDay"
    >
  >,
    Partial<Pick<Mission, "status" | "autonomous">> {}

/** A new board task; texts trimmed, `title` at most 200 characters. */
export interface TaskCreateInput {
  title: string;
  description: string;
  status: Extract<TaskStatus, "todo" | "backlog">;
  assigneeId: string | null;
}

/** `assigneeId` null unassigns the task. */
export type TaskPatchInput = Partial<
  Pick<MissionTask, "title" | "description" | "status" | "assigneeId" | "autonomy">
>;
