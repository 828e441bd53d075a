// The bot settings panel's sections and its kept draft. Any view opens the
// panel for a bot by the overlay's name (`openOverlay("botSettings", { botId })`,
// state/overlays.ts); the chat view shows it beside that bot's chat.
import type { ComponentType } from "react";
import type { BotSettingsSection } from "../../state/overlays";
import { moduleState } from "../../lib/moduleState";
import { BookOpen, Brain, Cpu, Mic, Network, Plug, ShieldCheck, Sparkles, User } from "lucide-react";

/** The panel's sections in display order (one for each of `BOT_SETTINGS_SECTIONS`), with the words a search finds them by. */
export const SECTIONS = [
  { id: "identity", label: "Identity", icon: User, words: ["name", "role", "team", "chief of staff", "color"] },
  { id: "soul", label: "Soul", icon: Sparkles, words: ["personality", "instructions", "persona", "standing instructions"] },
  { id: "model", label: "Model", icon: Cpu, words: ["engine", "model", "provider", "reasoning", "effort"] },
  { id: "permissions", label: "Permissions", icon: ShieldCheck, words: ["approve", "auto approve", "review", "approval"] },
  { id: "skills", label: "Skills", icon: BookOpen, words: ["skills", "library", "learned"] },
  { id: "plugins", label: "Plugins", icon: Plug, words: ["plugins", "data sources", "mcp", "connect", "tools"] },
  { id: "memory", label: "Memory", icon: Brain, words: ["memory", "notes", "remember", "topics", "history"] },
  { id: "access", label: "Access", icon: Network, words: ["computer", "vm", "cloud", "folder", "workspace", "connected apps"] },
  { id: "voice", label: "Voice & alerts", icon: Mic, words: ["voice", "alerts", "notifications", "speak"] },
] as const satisfies readonly { id: BotSettingsSection; label: string; icon: ComponentType<{ className?: string }>; words: readonly string[] }[];

export type SectionId = (typeof SECTIONS)[number]["id"];
export type SectionInfo = (typeof SECTIONS)[number];

/**
 * The panel's unsaved profile draft, for the opening of the panel it was made
 * in (`OpenOverlay.opening`) and its bot: while that opening lasts, leaving
 * the chat and coming back does not start it afresh.
 */
const state = moduleState(() => ({ draft: null as { opening: number; botId: string; value: unknown } | null }));

export function keepDraft(opening: number, botId: string, value: unknown): void {
  state.draft = { opening, botId, value };
}

/** The draft kept for this opening of the panel and this bot, if any. */
export function keptDraft(opening: number, botId: string): unknown {
  const kept = state.draft;
  return kept && kept.opening === opening && kept.botId === botId ? kept.value : undefined;
}
