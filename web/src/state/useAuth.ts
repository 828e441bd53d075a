import { create } from "zustand";
import type { AuthUser } from "@tolvane/wire";

export interface AuthState {
  /** The signed-in account; null while not yet known and while signed out. */
  user: AuthUser | null;
  /** True once the client learned that its session is gone. */
  signedOut: boolean;
  setUser(user: AuthUser | null): void;
  setSignedOut(): void;
}

export const useAuth = create<AuthState>()((set) => ({
  user: null,
  signedOut: false,
  setUser: (user) => set({ user, signedOut: false }),
  setSignedOut: () => set({ user: null, signedOut: true }),
}));
