// The bot settings panel's store and its sections: any view opens the panel
// for a bot through it; the chat view shows the panel beside that bot's chat.
import type { ComponentType } from "react";
import { create } from "zustand";
import { BookOpen, Brain, Cpu, Mic, Network, Plug, ShieldCheck, Sparkles, User } from "lucide-react";

/** The panel's sections in display order, with the words a search finds them by. */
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
] as const satisfies readonly { id: string; label: string; icon: ComponentType<{ className?: string }>; words: readonly string[] }[];

export type SectionId = (typeof SECTIONS)[number]["id"];
export type SectionInfo = (typeof SECTIONS)[number];

export interface BotSettingsPanelState {
  /** The bot whose panel shows beside its chat; null while closed. */
  botId: string | null;
  section: SectionId;
  /**
   * The panel's unsaved profile draft, kept while the store holds that bot's
   * id, so that leaving the chat and coming back does not start it afresh.
   */
  draft: { botId: string; value: unknown } | null;
  keepDraft(botId: string, value: unknown): void;
  open(botId: string, section?: SectionId): void;
  /** Closes the panel; the section is kept for the next opening. */
  close(): void;
}

export const useBotSettingsPanel = create<BotSettingsPanelState>()((set) => ({
  botId: null,
  section: "identity",
  draft: null,
  keepDraft: (botId, value) => set((s) => (s.botId === botId ? { draft: { botId, value } } : {})),
  open: (botId, section = "identity") => set((s) => ({ botId, section, draft: s.draft?.botId === botId ? s.draft : null })),
  close: () => set({ botId: null, draft: null }),
}));
