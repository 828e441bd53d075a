// Request bodies that create and change records, and the answers to cards.
// In every patch input all fields are optional; only the fields present are
// changed, and a field set to null is changed to null.
//
// The request body of every operation that takes one, as a schema keyed by
// the operation's name: the server parses each body against it before the
// handler runs, and the input types the client sends are inferred from the
// same schemas. The client imports only the types, so the schema library
// stays out of its bundle. Unknown keys are dropped. Issue texts name the field ("name is
// required"); a schema sets its own text only where the server's default
// wording for the failed check would not say what is wanted.

import { z } from "zod";
import type { BotVoice } from "./records.js";
import { APPROVAL_MODES, BOT_COLORS, COMPUTER_KINDS, TASK_AUTONOMIES, TASK_STATUSES, THEMES, VOICE_PROVIDER_IDS } from "./constants.js";

/** A body schema, as the server parses against it. */
export type BodySchema = z.ZodType;
/** One failed check of a body, before its field is named. */
export type BodyIssue = z.core.$ZodRawIssue;

/** An issue text of a field's own, with "is required" kept for a missing field. */
const says = (text: string) => (iss: { input?: unknown }) => (iss.input === undefined ? "is required" : text);

/** A text, trimmed, that must not be empty. */
const name = (max: number) => z.string().trim().min(1).max(max);
/** A trimmed text or null; an empty text is null. */
const textOrNull = (max: number) =>
  z
    .string({ error: says("must be a text or null") })
    .trim()
    .max(max)
    .nullable()
    .transform((s) => s || null);
const textList = () => z.array(z.string(), { error: says("must be a list of texts") });

const modelSelection = z.object(
  { engineId: z.string(), model: z.string(), effort: z.string().optional() },
  { error: says("must be {engineId, model} or null") },
);
const botVoice = z.object(
  { provider: z.enum(VOICE_PROVIDER_IDS), voice: z.string() },
  { error: says("must be {provider, voice} or null") },
);
const responder = z.union(
  [
    z.object({ kind: z.literal("mentions") }),
    z.object({ kind: z.literal("everyone") }),
    z.object({ kind: z.literal("member"), botId: z.string() }),
  ],
  { error: says("must be {kind: mentions | everyone} or {kind: member, botId}") },
);

// Bots. A bot's own texts have the same rules in a bot body and a team file.
const botFields = {
  name: name(80),
  title: z.string().max(120),
  description: z.string().max(20000),
  soul: z.string().max(20000),
  model: modelSelection.nullable(),
  approvalMode: z.enum(APPROVAL_MODES),
  computer: z.enum(COMPUTER_KINDS),
  cwd: textOrNull(4096),
  section: textOrNull(80),
};

const botCreate = z.object(botFields).partial().required({ name: true });

const { description: _description, ...botPatchFields } = botFields;
const botPatch = z
  .object({
    ...botPatchFields,
    color: z.enum(BOT_COLORS),
    chiefOfStaff: z.boolean(),
    speakReplies: z.boolean(),
    notifications: z.boolean(),
    pinned: z.boolean(),
    hidden: z.boolean(),
    connectors: z.array(z.string(), { error: says("must be a list of texts or null") }).nullable(),
    voice: botVoice.nullable(),
    skills: textList(),
    plugins: textList(),
  })
  .partial();

// Channels, threads and messages
const channelFields = {
  name: name(80),
  description: z.string().max(2000),
  instructions: z.string().max(20000),
  section: textOrNull(80),
  cwd: textOrNull(4096),
  members: textList(),
  responder,
};
const channelCreate = z.object(channelFields).partial().required({ name: true });
const channelPatch = z.object(channelFields).partial();

/** A new thread's title; the body may be left out. */
const threadCreate = z.object({ title: z.string().trim().max(200).optional() }).optional();
const threadPatch = z
  .object({ read: z.boolean(), title: z.string().trim().max(200), archived: z.boolean() })
  .partial()
  .refine((p) => p.read !== undefined || p.title !== undefined || p.archived !== undefined, "nothing to change");

const send = z.object({
  text: z.string().max(100_000).trim().min(1),
  sendId: z.string().max(200).refine((s) => s.trim() !== "", "must not be empty"),
});

/** The person's answer to an approval or question card. */
const respond = z.discriminatedUnion(
  "kind",
  [
    z.object({
      kind: z.literal("allow"),
      scope: z.enum(["once", "session"]).optional(),
      /** Save the exact command so the bot never asks for it again. */
      remember: z.boolean().optional(),
    }),
    z.object({ kind: z.literal("deny"), reason: z.string().max(2000).optional() }),
    z.object({
      kind: z.literal("answer"),
      /** One list of answer texts per question. */
      answers: z.array(z.array(z.string()), { error: says("must be lists of texts") }),
    }),
  ],
  { error: says("must be one of allow, deny, answer") },
);

// Notes, computers, settings, keys and voices
const saveNotes = z.object({ content: z.string().max(200_000) });
const controlComputer = z.object({ held: z.boolean() });
/** `profileName` trimmed; `monthlyCapUsd` a number of at least 0, or null to remove the cap. */
const settingsPatch = z
  .object({
    profileName: z.string().trim().max(80),
    theme: z.enum(THEMES),
    monthlyCapUsd: z.number().min(0).nullable(),
    hostComputer: z.boolean(),
  })
  .partial();
const setSecret = z.object({ value: z.string().max(8192).trim().min(1) });
/** What to read aloud, a stored message or a text, and whose voice or which voice reads it. */
const speak = z.object({
  messageId: z.string().max(200).optional(),
  text: z.string().max(20_000).optional(),
  botId: z.string().max(200).optional(),
  voice: z.object({ voice: z.string() }, { error: says("must be {provider, voice}") }).optional(),
});

// Sign-in and pairing
const authStart = z.object({ returnTo: z.string().max(4096).optional() }).optional();
const authSession = z.object({ code: z.string().max(512).trim().min(1) });
const pair = z.object({ code: z.string().max(32).trim().min(1), name: z.string().trim().max(80).optional() });

// Connected apps, skills and plugins
const authorizeConnector = z
  .object({ alias: z.string().trim().max(80).optional(), cardId: z.string().max(200).optional() })
  .optional();

/** A skill's name: lowercase words joined by dashes. */
export const SKILL_NAME = /^[a-z0-9]+(?:-[a-z0-9]+)*$/;
/** A skill's fields; the same rules hold for a skill in a team file. */
const skillFields = {
  /** When to use it; at most 1024 characters. */
  description: z.string().max(1024),
  /** Markdown instructions. */
  body: z.string().max(200_000),
};
const saveSkill = z.object(skillFields);
const importSkill = z.object({
  name: z.string().max(64).regex(SKILL_NAME, { error: "must be lowercase words joined by dashes" }),
  ...skillFields,
});
const previewSkill = z.object({ text: z.string().max(200_000).optional(), url: z.string().max(4096).optional() });
const decide = z.object({ approve: z.boolean() });

const marketplace = z.object({
  repo: z
    .string()
    .trim()
    .max(200)
    .regex(/^[A-Za-z0-9_.-]+\/[A-Za-z0-9_.-]+$/, { error: "must be owner/repository" }),
});
const pluginRef = z.object({ ref: z.string().max(200) });
const pluginToken = z.object({ ref: z.string().max(200), token: z.string().max(8192).trim().min(1) });

// Routine webhooks, teams, templates and folders
const createWebhook = z.object({ name: z.string().trim().max(120).optional() }).optional();
/** The most characters a team file holds. */
export const MAX_TEAM_TEXT = 1_000_000;
const exportTeam = z.object({
  /** The kesta to export; an empty text means the bots without a kesta. */
  section: z.string().max(80),
  name: z.string().trim().max(80).optional(),
  description: z.string().trim().max(2000).optional(),
});
/** A team file's text, or an address to read it from. */
const previewTeam = z.object({ text: z.string().max(MAX_TEAM_TEXT).optional(), url: z.string().max(4096).optional() });
const importTeam = z.object({ text: z.string().max(MAX_TEAM_TEXT) });
/** Without `agent`, every agent of the template is imported. */
const importTemplate = z.object({ agent: z.string().max(80).optional() }).optional();
/** Where the folder picker starts. */
const chooseFolder = z.object({ start: z.string().max(4096).optional() });

// Routines and missions. A schedule's shape is checked here; whether a cron
// expression's fields and a time zone exist is the scheduler's to say.
const schedule = z.discriminatedUnion(
  "kind",
  [
    z.object({ kind: z.literal("manual") }),
    z.object({ kind: z.literal("once"), at: z.int() }),
    z.object({ kind: z.literal("interval"), everyMinutes: z.int().min(1), startAt: z.int() }),
    z.object({ kind: z.literal("cron"), expr: z.string().max(200) }),
    z.object({
      kind: z.literal("weekly"),
      days: z.array(z.int().min(0).max(6)).min(1),
      time: z.string().regex(/^([01]\d|2[0-3]):[0-5]\d$/, { error: "must be HH:MM" }),
    }),
  ],
  { error: says("must be a schedule") },
);
const routineTarget = z.object(
  { kind: z.enum(["bot", "channel"]), id: z.string() },
  { error: says("must be {kind: bot | channel, id}") },
);
const routineFields = {
  name: name(120),
  prompt: name(20_000),
  target: routineTarget,
  schedule,
  /** The IANA time zone the schedule is read in. */
  timezone: z.string().max(100),
  /** An integer of at least 1, or null for no limit. */
  runLimitMinutes: z.int().min(1).nullable(),
};
/** A new routine; `name` and `prompt` trimmed. */
const routineCreate = z.object(routineFields);
const routinePatch = z.object({ ...routineFields, enabled: z.boolean() }).partial();

const missionFields = {
  name: name(80),
  description: z.string().trim().max(2000),
  goal: z.string().trim().max(2000),
  folder: z.string().trim().max(4096),
  /** Ids of the kesta's bots. */
  bots: z.array(z.string(), { error: says("must be a list of texts") }).max(50),
  commanderModel: modelSelection.nullable(),
  autoContinue: z.boolean(),
  /** Null means no evaluations. */
  evalSchedule: schedule.nullable(),
  maxRunsPerDay: z.int().min(1).max(200),
};
/** A new mission; texts trimmed. */
const missionCreate = z.object({
  ...missionFields,
  /** The browser's IANA time zone. */
  timezone: z.string().max(100),
});
/** A mission save sends only the fields the person changed; `evalSchedule` null turns evaluations off. */
const missionPatch = z
  .object({
    ...missionFields,
    // Only the server decides that a mission's goal is achieved.
    status: z.enum(["active", "paused"], { error: says("must be active or paused") }),
    autonomous: z.boolean(),
  })
  .partial();

/** A new board task; texts trimmed. */
const taskCreate = z.object({
  title: name(200),
  description: z.string().trim().max(20_000).default(""),
  status: z.enum(["todo", "backlog"]).default("todo"),
  assigneeId: z.string({ error: says("must be a text or null") }).trim().nullable().default(null),
});
/** `assigneeId` null unassigns the task. */
const taskPatch = z
  .object({
    title: name(200),
    description: z.string().trim().max(20_000),
    status: z.enum(TASK_STATUSES),
    assigneeId: z.string({ error: says("must be a text or null") }).trim().nullable(),
    autonomy: z.enum(TASK_AUTONOMIES),
  })
  .partial();

/**
 * The body schema of each operation whose route carries a body, by operation
 * name; an operation without a body has none (the route table checks both).
 */
export const BODIES = {
  createBot: botCreate,
  patchBot: botPatch,
  createThread: threadCreate,
  createChannel: channelCreate,
  patchChannel: channelPatch,
  createChannelThread: threadCreate,
  markRead: threadPatch,
  patchThread: threadPatch,
  send,
  respond,
  saveNotes,
  controlComputer,
  patchSettings: settingsPatch,
  setSecret,
  speak,
  authStart,
  authSession,
  pair,
  authorizeConnector,
  saveSkill,
  previewSkill,
  importSkill,
  decideSkill: decide,
  addMarketplace: marketplace,
  removeMarketplace: marketplace,
  addPlugin: pluginRef,
  removePlugin: pluginRef,
  connectPlugin: pluginRef,
  setPluginToken: pluginToken,
  disconnectPlugin: pluginRef,
  decideRoutine: decide,
  createWebhook,
  exportTeam,
  previewTeam,
  importTeam,
  importKestaTemplate: importTemplate,
  chooseFolder,
  createRoutine: routineCreate,
  patchRoutine: routinePatch,
  createMission: missionCreate,
  patchMission: missionPatch,
  createTask: taskCreate,
  patchTask: taskPatch,
} as const satisfies Record<string, BodySchema>;

export type BotCreateInput = z.input<typeof botCreate>;
/** `section` null takes the bot out of its kesta; `cwd` null sends it back to its private workspace. */
export type BotPatchInput = z.input<typeof botPatch>;
/**
 * A new channel. Texts are trimmed; an empty `section` or `cwd` is sent as
 * null. A "member" responder whose bot is not among `members` is sent as
 * {kind: "mentions"}. The channel form always sends all seven fields.
 */
export type ChannelCreateInput = z.input<typeof channelCreate>;
export type ChannelPatchInput = z.input<typeof channelPatch>;
export type RequestOutcome = z.input<typeof respond>;
export type AppSettingsPatch = z.input<typeof settingsPatch>;
/** What to read aloud: a stored message or a text. */
export type SpeakInput = z.input<typeof speak> &
  ({ messageId: string; text?: never } | { text: string; messageId?: never }) & {
    /** A voice to use instead, as for the voice preview. */
    voice?: BotVoice;
  };
/** A skill to save into the library. */
export type SkillInput = z.input<typeof importSkill>;
export type TeamExportInput = z.input<typeof exportTeam>;
export type RoutineCreateInput = z.input<typeof routineCreate>;
export type RoutinePatchInput = z.input<typeof routinePatch>;
export type MissionCreateInput = z.input<typeof missionCreate>;
export type MissionPatchInput = z.input<typeof missionPatch>;
export type TaskCreateInput = z.input<typeof taskCreate>;
export type TaskPatchInput = z.input<typeof taskPatch>;
