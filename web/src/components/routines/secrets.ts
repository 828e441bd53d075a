// What a routine row shows beyond its record, by routine: whether it is
// expanded, and the one-time webhook secrets on screen. Both outlive the row's
// own component, so a row scrolled out of the virtual list and back comes back
// as it was; a secret stays until its "Done" (or a newer one for its hook),
// whatever the list does meanwhile, until its row is collapsed: collapsing
// forgets the row's secrets. Kept in memory only, never stored.
import { create } from "zustand";
import type { WebhookSecret } from "@tolvane/wire";

interface RoutineRows {
  expanded: Record<string, true>;
  setExpanded(routineId: string, open: boolean): void;
  byRoutine: Record<string, readonly WebhookSecret[]>;
  /** Shows `secret` first; it replaces any shown for the same hook (a hook's address is its own). */
  reveal(routineId: string, secret: WebhookSecret): void;
  done(routineId: string, secret: WebhookSecret): void;
}

export const useRoutineRows = create<RoutineRows>()((set) => ({
  expanded: {},
  setExpanded: (routineId, open) =>
    set((s) => {
      if (open === (s.expanded[routineId] === true)) return s;
      const { [routineId]: _, ...rest } = s.expanded;
      if (open) return { expanded: { ...rest, [routineId]: true } };
      const { [routineId]: _secrets, ...others } = s.byRoutine;
      return { expanded: rest, byRoutine: others };
    }),
  byRoutine: {},
  reveal: (routineId, secret) =>
    set((s) => ({
      byRoutine: {
        ...s.byRoutine,
        [routineId]: [secret, ...(s.byRoutine[routineId] ?? []).filter((x) => x.url !== secret.url)],
      },
    })),
  done: (routineId, secret) =>
    set((s) => ({ byRoutine: { ...s.byRoutine, [routineId]: (s.byRoutine[routineId] ?? []).filter((x) => x !== secret) } })),
}));

const NONE: readonly WebhookSecret[] = [];
export const useSecretsOf = (routineId: string) => useRoutineRows((s) => s.byRoutine[routineId] ?? NONE);
export const useExpanded = (routineId: string) => useRoutineRows((s) => s.expanded[routineId] === true);
