// The Teams dialog's store: any view opens the dialog through it, without
// holding the dialog itself; the host mounted once in `Shell` shows it.
import { create } from "zustand";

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
