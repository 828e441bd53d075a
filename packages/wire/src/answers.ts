// Records answered by single requests: features the live stream does not
// synchronise (run histories, webhooks, connected apps, notes, skills,
// plugins, voices, templates, teams, folders, sign-in and devices).

import type { ApprovalMode, PluginStatus, VoiceProviderId } from "./constants.js";
import type { Message, Millis, OrOther, RoutineSchedule, RunStatus } from "./records.js";

/** One page of a thread's messages. */
export interface MessagePage {
  /** Oldest first. */
  messages: Message[];
  /** The cursor to pass as `before` for the next older page; null at the start of the thread. */
  nextBefore: number | null;
}

/** A command saved so that it runs without asking. */
export interface AllowedCommand {
  id: string;
  /** The exact command. */
  command: string;
  /** Null means all bots. */
  botId: string | null;
  /** The folder it must run in; null for any. */
  cwd: string | null;
}

export interface UsageRow {
  key: string;
  label: string;
  turns: number;
  /** Tokens in. */
  input: number;
  /** Tokens out. */
  output: number;
  costUsd: number;
}

export interface UsageSummary {
  /** Names the month; shown as it comes. */
  month: string;
  totalCostUsd: number;
  turns: number;
  /** Null or 0 means no cap. */
  capUsd: number | null;
  byBot: UsageRow[];
  byEngine: UsageRow[];
}

export interface ConnectedAccount {
  id: string;
  /** Shown as "Default account" when null. */
  alias: string | null;
  /** "active" in any letter case counts as healthy; shown in lower case. */
  status: string;
}

export interface ConnectedService {
  slug: string;
  name: string;
  /** Image address. */
  logo?: string;
  accounts: ConnectedAccount[];
}

export interface ConnectorsState {
  /** The connected-apps service is set up. */
  configured: boolean;
  error?: string;
  services: ConnectedService[];
}

/** An app of the connected-apps catalogue. */
export interface Toolkit {
  slug: string;
  name: string;
  logo?: string;
  description?: string;
  /** The app needs no sign-in and is simply enabled. */
  noAuth?: boolean;
}

/** One topic of a bot's notes. */
export interface MemoryTopic {
  /** "core" is the bot's core notes, present in every conversation. */
  topic: string;
  /** Size of the topic's text; 0 for an empty topic. */
  size: number;
}

export interface MemoryEdit {
  id: string;
  /** "bot" for the bot itself; any other value for the person. */
  actor: OrOther<"bot">;
  topic: string;
  /** Characters added, or removed when negative. */
  chars: number;
  at: Millis;
}

/** A skill of the library. */
export interface Skill {
  name: string;
  /** When to use it. */
  description: string;
  /** Markdown. */
  body: string;
  /** "bot" learned by a bot, "import" imported; any other value is the person's own. */
  source: OrOther<"bot" | "import">;
}

export interface RoutineRun {
  id: string;
  status: RunStatus;
  startedAt: Millis;
  /** Shown unchanged. */
  trigger: string;
  /** The run's conversation; empty for a run that opened none (skipped because its target is gone). */
  threadId: string;
  /** Markdown; may be empty. */
  summary: string;
}

export interface WebhookTrigger {
  id: string;
  routineId: string;
  /** Count of deliveries received. */
  deliveries: number;
  lastDeliveryAt: Millis | null;
}

/** Answered once when a webhook is made or rotated. */
export interface WebhookSecret {
  /** The receiver's address. */
  url: string;
  /** The bearer secret, shown once and never again. */
  secret: string;
}

export interface WebhookDelivery {
  id: string;
  receivedAt: Millis;
  status: OrOther<"accepted" | "rejected">;
  detail?: string;
}

/** One evaluation cycle of a mission. */
export interface MissionRun {
  id: string;
  status: RunStatus;
  /** Shown unchanged. */
  trigger: string;
  progress: number | null;
  startedAt: Millis;
  /** May be empty. */
  summary: string;
}

export interface DirEntry {
  name: string;
  path: string;
}

export interface DirListing {
  /** The listed folder, normalised by the server. */
  path: string;
  /** Null at the top. */
  parent: string | null;
  /** The home folder. */
  home: string;
  dirs: DirEntry[];
}

/** Outside services whose keys a kesta template may need. */
export type TemplateService = "treg" | "vapi";

export interface KestaTemplateAgent {
  key: string;
  name: string;
  title: string;
  description: string;
  /** Skill refs such as owner/repository/skill. */
  skills: string[];
  /** Plugin refs. */
  plugins?: string[];
}

export interface KestaTemplateSummary {
  id: string;
  name: string;
  description: string;
  category: string;
  /** An icon name for the kesta icon. */
  icon: string;
  agents: KestaTemplateAgent[];
  requires?: TemplateService[];
  /** The data sources its agents use. */
  plugins?: PluginSummary[];
}

export interface TemplateImportResult {
  /** The kesta the agents joined. */
  section: string;
  /** Ids of the created bots. */
  botIds: string[];
  /** A conversation to open. */
  threadId?: string;
  /** "installed" for a newly installed skill, "existing" for one already in the library. */
  skills: { status: "installed" | "existing" }[];
  /** Skills that failed to install. */
  failures: { bot: string; skill: string; error: string }[];
  plugins?: { ref: string; status: PluginStatus; error?: string }[];
}

export interface TeamExport {
  /** The exported file's Markdown text. */
  markdown: string;
  filename: string;
  counts: { bots: number; channels: number; routines: number; skills: number };
  warnings: string[];
}

export interface TeamPreviewBot {
  key: string;
  name: string;
  title?: string;
  chiefOfStaff?: boolean;
  approvalMode: ApprovalMode;
  connectors: string[] | null;
}

export interface TeamPreviewChannel {
  key: string;
  name: string;
  /** Texts naming the members, shown unchanged. */
  members: string[];
}

export interface TeamPreviewRoutine {
  name: string;
  target: string;
  schedule: RoutineSchedule;
}

export interface TeamPreviewSkill {
  name: string;
  /** Any other value: the person has a different version, which stays. */
  status: OrOther<"new" | "same">;
}

export interface TeamPreviewConnector {
  slug: string;
  name: string;
  connected: boolean;
}

/** What importing a team file would make. */
export interface TeamPreview {
  /** The file's text, sent back unchanged to import it. */
  text: string;
  name: string;
  description?: string;
  /** The kesta it joins. */
  section: string;
  bots: TeamPreviewBot[];
  channels: TeamPreviewChannel[];
  routines: TeamPreviewRoutine[];
  skills: TeamPreviewSkill[];
  connectors: TeamPreviewConnector[];
  warnings: string[];
}

export interface TeamImportResult {
  /** A conversation to open. */
  threadId?: string;
}

export interface PluginMarketplace {
  name: string;
  /** owner/repository. */
  repo: string;
  /** A built-in marketplace cannot be removed. */
  builtIn: boolean;
  error?: string;
}

export interface PluginSummary {
  /** The plugin's key. */
  ref: string;
  name: string;
  label: string;
  description: string;
  category: string;
  tags: string[];
  /** Added to the workspace. */
  installed: boolean;
  status: PluginStatus;
  error?: string;
}

export interface PluginsState {
  marketplaces: PluginMarketplace[];
  plugins: PluginSummary[];
}

export interface PluginConnectResult {
  status: PluginStatus;
  /** Present when `status` is "authorizing": the sign-in address to open. */
  authUrl?: string;
  /** The updated plugin. */
  plugin: PluginSummary;
}

export interface VoiceProviderStatus {
  id: VoiceProviderId;
  label: string;
  available: boolean;
  /** Why it is not available. */
  reason?: string;
}

export interface VoiceOption {
  id: string;
  name: string;
  detail?: string;
}

export interface AuthUser {
  id: string;
  email: string;
  /** Shown by `email` when empty. */
  name: string;
  /** Image address. */
  picture: string | null;
}

export interface AuthStatus {
  /** This browser, desktop window or paired phone has a session. */
  signedIn: boolean;
  user: AuthUser | null;
}

export interface PairedDevice {
  id: string;
  name: string;
  createdAt: Millis;
  lastSeenAt: Millis;
}
