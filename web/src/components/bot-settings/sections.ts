// The search over the panel's sections, and the computer choices of its
// Access section.
import type { ComputerKind } from "@tolvane/wire";
import type { SectionInfo } from "./store";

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
