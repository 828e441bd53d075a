import { useEffect, useRef, type RefObject } from "react";

/**
 * While `open`, a pointer press outside `ref`'s element, or Escape anywhere,
 * calls `onDismiss`. Put the control that opens the element inside `ref`
 * too, so that pressing it toggles rather than closing and reopening.
 */
export function useDismiss(ref: RefObject<Element | null>, open: boolean, onDismiss: () => void): void {
  const latest = useRef(onDismiss);
  useEffect(() => {
    latest.current = onDismiss;
  });

  useEffect(() => {
    if (!open) return;
    const onPointerDown = (event: PointerEvent) => {
      const element = ref.current;
      if (!element) return;
      const target = event.target;
      if (event.composedPath().includes(element) || (target instanceof Node && element.contains(target))) return;
      latest.current();
    };
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.key === "Escape") latest.current();
    };
    // Capture, so a widget that stops the press from bubbling cannot keep the element open.
    document.addEventListener("pointerdown", onPointerDown, true);
    document.addEventListener("keydown", onKeyDown);
    return () => {
      document.removeEventListener("pointerdown", onPointerDown, true);
      document.removeEventListener("keydown", onKeyDown);
    };
  }, [open, ref]);
}
