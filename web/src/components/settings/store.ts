// The settings modal's tabs: their labels and icons. Any view opens the
// modal on a tab by the overlay's name (`openOverlay("settings", { tab })`,
// state/overlays.ts); the host mounted once by the frame shows it.
import type { ComponentType } from "react";
import { Cpu, Gauge, KeyRound, Monitor, Plug, ShieldCheck, SlidersHorizontal, Smartphone, Sparkles } from "lucide-react";
import type { SettingsTab } from "../../state/overlays";

/** The modal's tabs in display order, one for each of `SETTINGS_TABS`. */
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
] as const satisfies readonly { id: SettingsTab; label: string; icon: ComponentType<{ className?: string }> }[];
