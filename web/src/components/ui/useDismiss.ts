import { useEffect, useRef, type RefObject } from "react";
import { useEscapeLayer } from "./layers";

/**
 * While `open`, a pointer press outside `ref`'s element, or Escape anywhere,
 * calls `onDismiss`. Put the control that opens the element inside `ref`
 * too, so that pressing it toggles rather than closing and reopening.
 * Escape goes to the innermost open layer only (see `useEscapeLayer`), so a
 * menu open in a dialog closes and the dialog stays.
 */
export function useDismiss(ref: RefObject<Element | null>, open: boolean, onDismiss: () => void): void {
  const latest = useRef(onDismiss);
  useEffect(() => {
    latest.current = onDismiss;
  });

  useEscapeLayer(open, () => latest.current());

  useEffect(() => {
    if (!open) return;
    const onPointerDown = (event: PointerEvent) => {
      const element = ref.current;
      if (!element) return;
      const target = event.target;
      if (event.composedPath().includes(element) || (target instanceof Node && element.contains(target))) return;
      latest.current();
    };
    // Capture, so a widget that stops the press from bubbling cannot keep the element open.
    document.addEventListener("pointerdown", onPointerDown, true);
    return () => document.removeEventListener("pointerdown", onPointerDown, true);
  }, [open, ref]);
}
