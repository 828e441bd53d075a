// The panel's sections in display order, with the words a search finds them
// by, and the computer choices of its Access section.
import type { ComponentType } from "react";
import { BookOpen, Brain, Cpu, Mic, Network, Plug, ShieldCheck, Sparkles, User } from "lucide-react";
import type { ComputerKind } from "@tolvane/wire";
import type { SectionId } from "../../state/ui";

export interface SectionInfo {
  id: SectionId;
  label: string;
  icon: ComponentType<{ className?: string }>;
  words: readonly string[];
}

export const SECTIONS: readonly SectionInfo[] = [
  { id: "identity", label: "Identity", icon: User, words: ["name", "role", "team", "chief of staff", "color"] },
  { id: "soul", label: "Soul", icon: Sparkles, words: ["personality", "instructions", "persona", "standing instructions"] },
  { id: "model", label: "Model", icon: Cpu, words: ["engine", "model", "provider", "reasoning", "effort"] },
  { id: "permissions", label: "Permissions", icon: ShieldCheck, words: ["approve", "auto approve", "review", "approval"] },
  { id: "skills", label: "Skills", icon: BookOpen, words: ["skills", "library", "learned"] },
  { id: "plugins", label: "Plugins", icon: Plug, words: ["plugins", "data sources", "mcp", "connect", "tools"] },
  { id: "memory", label: "Memory", icon: Brain, words: ["memory", "notes", "remember", "topics", "history"] },
  { id: "access", label: "Access", icon: Network, words: ["computer", "vm", "cloud", "folder", "workspace", "connected apps"] },
  { id: "voice", label: "Voice & alerts", icon: Mic, words: ["voice", "alerts", "notifications", "speak"] },
];

/** Whether a section shows for the search text: its label or one of its words contains the query. */
export function sectionMatches(section: SectionInfo, search: string): boolean {
  const q = search.trim().toLowerCase();
  if (q === "") return true;
  return [section.label, ...section.words].some((w) => w.toLowerCase().includes(q));
}

export const COMPUTER_KINDS: readonly { kind: ComputerKind; label: string; hint: string }[] = [
  { kind: "off", label: "Off", hint: "No computer. The bot works with its tools and files only." },
  { kind: "vm", label: "Local VM", hint: "An isolated Linux desktop on this machine (needs Docker or Podman)." },
  { kind: "cloud", label: "Cloud computer", hint: "A cloud desktop with a browser (needs a Box key)." },
  { kind: "host", label: "This computer", hint: "Your own desktop and accounts. Asks before acting." },
];
