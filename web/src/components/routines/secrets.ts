// The one-time webhook secrets on screen, by routine: each stays until its
// "Done", whatever the routine list does meanwhile (a row scrolled out of a
// virtual list and back, the row collapsed, another hook added or rotated).
// Kept in memory only, never stored.
import { create } from "zustand";
import type { WebhookSecret } from "@tolvane/wire";

interface RevealedSecrets {
  byRoutine: Record<string, readonly WebhookSecret[]>;
  reveal(routineId: string, secret: WebhookSecret): void;
  done(routineId: string, secret: WebhookSecret): void;
}

export const useRevealedSecrets = create<RevealedSecrets>()((set) => ({
  byRoutine: {},
  reveal: (routineId, secret) =>
    set((s) => ({ byRoutine: { ...s.byRoutine, [routineId]: [...(s.byRoutine[routineId] ?? []), secret] } })),
  done: (routineId, secret) =>
    set((s) => ({ byRoutine: { ...s.byRoutine, [routineId]: (s.byRoutine[routineId] ?? []).filter((x) => x !== secret) } })),
}));

const NONE: readonly WebhookSecret[] = [];
export const useSecretsOf = (routineId: string) => useRevealedSecrets((s) => s.byRoutine[routineId] ?? NONE);
