// The settings modal's store and its tabs: any view opens the modal on a tab
// through it, without holding the modal itself; the host mounted once in
// `Shell` shows what the store says.
import type { ComponentType } from "react";
import { create } from "zustand";
import { Cpu, Gauge, KeyRound, Monitor, Plug, ShieldCheck, SlidersHorizontal, Smartphone, Sparkles } from "lucide-react";

/** The modal's tabs in display order. */
export const TABS = [
  { id: "general", label: "General", icon: SlidersHorizontal },
  { id: "engines", label: "Engines", icon: Cpu },
  { id: "keys", label: "Keys", icon: KeyRound },
  { id: "computers", label: "Computers", icon: Monitor },
  { id: "devices", label: "Devices", icon: Smartphone },
  { id: "skills", label: "Skills", icon: Sparkles },
  { id: "plugins", label: "Plugins", icon: Plug },
  { id: "usage", label: "Usage", icon: Gauge },
  { id: "commands", label: "Allowed commands", icon: ShieldCheck },
] as const satisfies readonly { id: string; label: string; icon: ComponentType<{ className?: string }> }[];

export type SettingsTab = (typeof TABS)[number]["id"];

export const SETTINGS_TABS: readonly SettingsTab[] = TABS.map((t) => t.id);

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
