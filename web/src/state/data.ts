// The snapshot store's data: what `useApp` holds, and its first state.
import {
  DEFAULT_SETTINGS,
  type AppSettings,
  type Bot,
  type Channel,
  type ComputerState,
  type EngineStatusWire,
  type Message,
  type Mission,
  type MissionTask,
  type RecordList,
  type Routine,
  type SecretStatus,
  type Thread,
} from "@tolvane/wire";
import { emptyMap } from "../lib/guards";

export type Connection = "connecting" | "live" | "offline";

export interface ThreadMessages {
  /** Loaded messages, oldest first. */
  list: Message[];
  /** Cursor for the next older page; null once the whole thread is loaded. */
  nextBefore: number | null;
}

export interface PendingSend {
  sendId: string;
  text: string;
  at: number;
  failed?: boolean;
}

export interface ScreenPicture {
  data: string;
  mime: string;
  at: number;
}

export interface PageInput {
  messages: Message[];
  nextBefore: number | null;
}

export interface AppData {
  connection: Connection;
  serverId: string | null;
  hydrated: boolean;
  bots: Record<string, Bot>;
  channels: Record<string, Channel>;
  routines: Record<string, Routine>;
  runsVersion: number;
  missions: Record<string, Mission>;
  tasks: Record<string, MissionTask>;
  missionRunsVersion: number;
  threads: Record<string, Thread>;
  screens: Record<string, ScreenPicture>;
  computers: Record<string, ComputerState>;
  messages: Record<string, ThreadMessages>;
  pending: Record<string, PendingSend[]>;
  engines: EngineStatusWire[];
  settings: AppSettings;
  secrets: SecretStatus[];
  /** Per record map: counts its changes in place; a view that memoises on a whole map memoises on this too. */
  revisions: Record<RecordList, number>;
}

/** The record maps (and every other map of the store) have no prototype: any id is an ordinary key. */
export function initialAppData(): AppData {
  return {
    connection: "connecting",
    serverId: null,
    hydrated: false,
    bots: emptyMap(),
    channels: emptyMap(),
    routines: emptyMap(),
    runsVersion: 0,
    missions: emptyMap(),
    tasks: emptyMap(),
    missionRunsVersion: 0,
    threads: emptyMap(),
    screens: emptyMap(),
    computers: emptyMap(),
    messages: emptyMap(),
    pending: emptyMap(),
    engines: [],
    settings: DEFAULT_SETTINGS,
    secrets: [],
    revisions: { bots: 0, channels: 0, routines: 0, missions: 0, tasks: 0, threads: 0 },
  };
}
