// The rules the mission views share: which bots form a mission's kesta, and
// whether a task runs without approvals.
import { useRef } from "react";
import type { Bot, Mission, MissionTask } from "@tolvane/wire";
import { useApp, useRecords } from "../../state/useApp";

const NO_BOTS: readonly Bot[] = Object.freeze([]);

/** The kesta's bots for a channel's members: the Commander and ids without a record left out. */
export function kestaOf(members: readonly string[] | undefined, commanderId: string | undefined, bots: Record<string, Bot>): Bot[] {
  const out: Bot[] = [];
  for (const id of members ?? []) {
    if (id === commanderId || !Object.prototype.hasOwnProperty.call(bots, id)) continue;
    out.push(bots[id]!);
  }
  return out;
}

const sameList = (a: readonly Bot[], b: readonly Bot[]) => a.length === b.length && a.every((x, i) => x === b[i]);

/**
 * The bots that work on a mission, in the order of its channel's members
 * (never the Commander). The same list object comes back for as long as the
 * bots in it are the same records, so views that depend on it redraw only
 * when the kesta changed.
 */
export function useKesta(mission: Pick<Mission, "channelId" | "commanderId"> | undefined | null): readonly Bot[] {
  const members = useApp((s) => (mission ? s.channels[mission.channelId]?.members : undefined));
  const bots = useRecords("bots");
  const last = useRef<readonly Bot[]>(NO_BOTS);
  const next = members ? kestaOf(members, mission?.commanderId, bots) : NO_BOTS;
  if (!sameList(next, last.current)) last.current = next.length === 0 ? NO_BOTS : next;
  return last.current;
}

/** Whether the task's assignee runs commands, scripts and app tools without asking. */
export function taskAutonomous(task: Pick<MissionTask, "autonomy">, mission: Pick<Mission, "autonomous"> | undefined | null): boolean {
  if (task.autonomy === "auto") return true;
  if (task.autonomy === "review") return false;
  return mission ? mission.autonomous : true;
}

/** A mission's tasks in board order: by position, equal positions in the store's order. */
export function boardTasks(tasks: Record<string, MissionTask>, missionId: string): MissionTask[] {
  const list: MissionTask[] = [];
  for (const t of Object.values(tasks)) if (t.missionId === missionId) list.push(t);
  // Array.prototype.sort is stable.
  return list.sort((a, b) => a.position - b.position);
}

/** A failed request for an error line: the failure, and what failed ("Couldn't move the task"). */
export interface Failed {
  error: unknown;
  lead: string;
}

export const failed = (error: unknown, lead: string): Failed => ({ error, lead });
