// Small request bodies and answers of single operations that both sides
// spell out, beyond one-key wrappers such as {bot} or {thread}.

import type { MemoryTopic, MissionRun, PairedDevice, WebhookTrigger } from "./answers.js";
import type { SkillInput } from "./bodies.js";
import type { ComputerState, Millis, Mission, MissionTask, Routine } from "./records.js";

/** The JSON body of an error answer. */
export interface ApiErrorBody {
  /** The error code, such as "invalid" or "signed_out". */
  error: string;
  /** One text per problem, where the server has them. */
  issues?: string[];
}

/** Answer of POST /api/auth/start. */
export interface AuthStartAnswer {
  /** The provider's sign-in address. */
  url: string;
  /** Becomes this window's session once the sign-in completes. */
  claim: string;
}

/** Answer of GET /api/pair/status. */
export interface PairStatus {
  /** This browser reaches the server from another device. */
  remote: boolean;
  paired: boolean;
  device: PairedDevice | null;
}

/** Answer of POST /api/pairing. */
export interface PairingCode {
  code: string;
  expiresAt: Millis;
  /** This computer's Tailscale host name. */
  host: string | null;
  /** The pairing address to show as a QR code; null when the Tailscale address was not found. */
  url: string | null;
}

/**
 * The newest pairing code the computer made, as GET /api/devices reports it
 * (never the code itself): its expiry, and whether wrong codes tried against
 * it spent it before any device paired with it.
 */
export interface PairingCodeState {
  expiresAt: Millis;
  spent: boolean;
}

/** Answer of GET /api/hosted: what the product itself provides, so the person needs no key. */
export interface HostedFeatures {
  connectors: boolean;
  cloudComputers: boolean;
}

/** Body of PATCH /api/threads/:id that marks the thread read. */
export interface ThreadReadInput {
  read: true;
}

/** Body of PATCH /api/threads/:id that renames or archives the thread. */
export interface ThreadPatchInput {
  title?: string;
  archived?: boolean;
}

/** Body of POST /api/threads/:id/messages. */
export interface SendMessageInput {
  text: string;
  /** A random UUID made by the sender, echoed on the stored message. */
  sendId: string;
}

/** Answer of GET /api/bots/:id/memory. */
export interface NotesOverview {
  topics: MemoryTopic[];
  /** The core notes' text. */
  core: string;
}

/** Answer of GET and PUT /api/bots/:id/memory/:topic. */
export interface NotesTopic {
  topic: string;
  content: string;
}

/** Whether one kind of computer can be used. */
export type ComputerAvailability = { ok: true } | { ok: false; reason: string };

/** Answer of GET /api/computers. */
export interface ComputerKindsAnswer {
  availability: Record<ComputerState["kind"], ComputerAvailability>;
}

/** One picture of a bot computer's screen. */
export interface ComputerPicture {
  /** Base64 image. */
  data: string;
  mime: string;
}

/** Body of POST /api/skills/preview and /api/teams/preview. */
export type SourceInput = { text: string } | { url: string };

/** Answer of POST /api/skills/preview. */
export interface SkillPreview {
  skill: SkillInput;
  /** A skill of that name is in the library. */
  exists: boolean;
}

/** Answer of GET /api/routines. */
export interface RoutinesAnswer {
  routines: Routine[];
  webhooks: WebhookTrigger[];
  defaultTimezone: string;
}

/** One planned run in GET /api/routines/calendar. */
export interface CalendarOccurrence {
  routineId: string;
  at: Millis;
}

/** Answer of GET /api/missions/:id. */
export interface MissionDetail {
  mission: Mission;
  tasks: MissionTask[];
  runs: MissionRun[];
}

