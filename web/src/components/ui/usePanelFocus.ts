import { useLayoutEffect, useRef, type RefObject } from "react";
import { firstFocus, focusedElement, restoreFocus } from "./focus";

/**
 * While `open`, the focus is in the panel: its first control (see
 * `firstFocus`) takes it when the panel appears, and when the panel goes
 * the focus goes back to the control that had it, if the focus was still in
 * the panel (a press elsewhere keeps the focus where it went).
 */
export function usePanelFocus(ref: RefObject<HTMLElement | null>, open: boolean): void {
  const opener = useRef<HTMLElement | null>(null);
  useLayoutEffect(() => {
    if (!open) return;
    const panel = ref.current;
    opener.current = focusedElement();
    if (panel && !panel.contains(document.activeElement)) firstFocus(panel)?.focus();
    return () => {
      const focus = document.activeElement;
      const lost = focus === null || focus === document.body || (panel !== null && (panel.contains(focus) || !panel.isConnected));
      if (lost) restoreFocus(opener.current);
    };
  }, [open, ref]);
}
