// Heights of message rows as last drawn, by message id, kept across mounts:
// a thread opened again, or a list turning virtual, estimates those rows
// exactly.
import { moduleState } from "../../lib/moduleState";

export const ROW_ESTIMATE = 76;
/** Space under each row of the virtual list (its `pb-2`), part of the row's measured height. */
export const ROW_GAP = 8;

const state = moduleState(() => ({ heights: new Map<string, number>() }));
const HEIGHTS_KEPT = 20_000;

export function noteHeight(id: string, size: number): void {
  if (state.heights.get(id) === size) return;
  state.heights.delete(id);
  state.heights.set(id, size);
  if (state.heights.size > HEIGHTS_KEPT) state.heights.delete(state.heights.keys().next().value!);
}

/** The row's height as last drawn, or the estimate. */
export const rowHeight = (id: string): number => state.heights.get(id) ?? ROW_ESTIMATE;

/** Keeps the heights of the message rows drawn now under `container`, for a list about to turn virtual. */
export function noteRowHeights(container: HTMLElement): void {
  for (const row of container.querySelectorAll<HTMLElement>("[data-message-id]")) noteHeight(row.dataset.messageId!, row.getBoundingClientRect().height + ROW_GAP);
}
