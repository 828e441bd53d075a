// The open-from-anywhere stores: any view opens the settings modal, the Teams
// dialog, the connected-apps dialog or the bot settings panel through these,
// without holding the dialog itself. The hosts mounted once in `Shell` (and,
// for the bot settings panel, the chat view) show what the stores say.
// Also the theme switch, which follows the person's settings.
import { useEffect } from "react";
import { create } from "zustand";
import type { Theme } from "@tolvane/wire";
import { useApp } from "./useApp";

export const SETTINGS_TABS = [
  "general",
  "engines",
  "keys",
  "computers",
  "devices",
  "skills",
  "plugins",
  "usage",
  "commands",
] as const;
export type SettingsTab = (typeof SETTINGS_TABS)[number];

export function isSettingsTab(id: unknown): id is SettingsTab {
  return typeof id === "string" && (SETTINGS_TABS as readonly string[]).includes(id);
}

export interface SettingsModalState {
  /** The tab the modal shows; null while it is closed. */
  tab: SettingsTab | null;
  open(tab?: SettingsTab): void;
  close(): void;
}

export const useSettingsModal = create<SettingsModalState>()((set) => ({
  tab: null,
  open: (tab = "general") => set({ tab }),
  close: () => set({ tab: null }),
}));

/** What the Teams dialog does: share a kesta, or import a team (optionally from an address). */
export type Mode = { kind: "share"; section: string } | { kind: "import"; url?: string };

export interface TeamDialogState {
  mode: Mode | null;
  open(mode: Mode): void;
  close(): void;
}

export const useTeamDialog = create<TeamDialogState>()((set) => ({
  mode: null,
  open: (mode) => set({ mode }),
  close: () => set({ mode: null }),
}));

export interface AppsPanelState {
  open: boolean;
  show(): void;
  hide(): void;
}

export const useAppsPanel = create<AppsPanelState>()((set) => ({
  open: false,
  show: () => set({ open: true }),
  hide: () => set({ open: false }),
}));

export const SECTION_IDS = [
  "identity",
  "soul",
  "skills",
  "plugins",
  "memory",
  "model",
  "access",
  "permissions",
  "voice",
] as const;
export type SectionId = (typeof SECTION_IDS)[number];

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

/** Sets the root element's "data-theme" for "light" and "dark"; "system" removes it. */
export function applyTheme(theme: Theme, root: HTMLElement = document.documentElement): void {
  if (theme === "light" || theme === "dark") root.setAttribute("data-theme", theme);
  else root.removeAttribute("data-theme");
}

/** Keeps the document's palette in step with `settings.theme`. */
export function useTheme(): void {
  const theme = useApp((s) => s.settings.theme);
  useEffect(() => applyTheme(theme), [theme]);
}
