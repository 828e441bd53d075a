// Plain constants shared by the client and the server. Each list is the one
// source of its union type.

/** Bot colour names, in the order of the colour picker. */
export const BOT_COLORS = [
  "green",
  "blue",
  "red",
  "orange",
  "purple",
  "cyan",
  "pink",
  "yellow",
  "teal",
  "coral",
] as const;
export type BotColor = (typeof BOT_COLORS)[number];

/** What a bot is doing: "working" while it runs a turn; "waiting-on-you" while it waits for the person's answer. */
export const BOT_ACTIVITIES = ["idle", "working", "waiting-on-you"] as const;
export type BotActivity = (typeof BOT_ACTIVITIES)[number];

/** Mission statuses, in display order. */
export const MISSION_STATUSES = ["active", "paused", "achieved"] as const;
export type MissionStatus = (typeof MISSION_STATUSES)[number];

/**
 * Task statuses. This order is the order of the task board's columns, left to
 * right, and of every status list.
 */
export const TASK_STATUSES = ["backlog", "todo", "in_progress", "review", "done", "blocked"] as const;
export type TaskStatus = (typeof TASK_STATUSES)[number];

/** The key names the server manages, in the Keys tab's order. */
export const SECRET_NAMES = [
  "OPENAI_API_KEY",
  "OPENROUTER_API_KEY",
  "MISTRAL_API_KEY",
  "XAI_API_KEY",
  "TVN_OPENAI_COMPAT_API_KEY",
  "COMPOSIO_API_KEY",
  "OPENCONNECTOR_TOKEN",
  "BOX_API_KEY",
  "TREG_API_KEY",
  "VAPI_API_KEY",
  "ELEVENLABS_API_KEY",
  "FISH_AUDIO_API_KEY",
] as const;
export type SecretName = (typeof SECRET_NAMES)[number];

/**
 * How freely a bot acts, from most cautious to least, in this order:
 * "ask" asks before running commands or editing files; "edits" edits files on
 * its own and asks before commands; "auto" lets the engine's own safety
 * reviewer decide, asking only when unsure; "full" never asks.
 */
export const APPROVAL_MODES = ["ask", "edits", "auto", "full"] as const;
export type ApprovalMode = (typeof APPROVAL_MODES)[number];

/**
 * Which computer a bot may use: "off"; "vm", an isolated Linux desktop in a
 * container on this computer; "cloud", a cloud desktop; "host", the person's
 * own computer.
 */
export const COMPUTER_KINDS = ["off", "vm", "cloud", "host"] as const;
export type ComputerKind = (typeof COMPUTER_KINDS)[number];

/** Voice providers a bot's voice can come from. */
export const VOICE_PROVIDER_IDS = ["elevenlabs", "fish", "xai", "macos", "chatterbox"] as const;
export type VoiceProviderId = (typeof VOICE_PROVIDER_IDS)[number];

/** Application colour themes. */
export const THEMES = ["system", "light", "dark"] as const;
export type Theme = (typeof THEMES)[number];

/**
 * How a mission task runs: "mission" follows the mission's `autonomous` flag,
 * "auto" runs without asking, "review" asks before commands and edits.
 */
export const TASK_AUTONOMIES = ["mission", "auto", "review"] as const;
export type TaskAutonomy = (typeof TASK_AUTONOMIES)[number];

/** States of a plugin's connection. */
export const PLUGIN_STATUSES = [
  "available",
  "disconnected",
  "authorizing",
  "needs_token",
  "connected",
  "error",
  "unsupported",
] as const;
export type PluginStatus = (typeof PLUGIN_STATUSES)[number];

/** The longest name a bot's notes topic may have. */
export const MEMORY_TOPIC_MAX = 120;

/**
 * Why a notes topic name cannot be used, or null when it can. "history" is
 * the path of the edit history, and "." and ".." fold into the topics' own
 * path, so none of them can name a topic.
 */
export function topicNameProblem(topic: string): string | null {
  if (!topic.trim()) return "A topic needs a name.";
  if (topic.length > MEMORY_TOPIC_MAX) return `A topic name has at most ${MEMORY_TOPIC_MAX} characters.`;
  if (topic === "history" || topic === "." || topic === "..") return `“${topic}” can't be a topic name.`;
  return null;
}
