// The connected-apps dialog's store: any view opens the dialog through it;
// the host mounted once in `Shell` shows it.
import { create } from "zustand";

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
