import { useLayoutEffect, useRef, type RefObject } from "react";
import { firstFocus, focusedElement } from "./focus";
import { moveFocus, REGION, useFocusSuccessor } from "./successor";

interface PanelFocusOptions {
  /**
   * The control that takes the focus back when the panel goes, before the
   * one that had it when the panel opened (a panel opened from an address
   * has no such control).
   */
  successor?: () => HTMLElement | null | undefined;
}

/**
 * While `open`, the focus is in the panel: its first control (see
 * `firstFocus`) takes it when the panel appears, and when the panel goes
 * the focus goes back to its successor or to the control that had it, if
 * the focus was still in the panel (a press elsewhere keeps the focus where
 * it went). A control of the panel that goes leaves the focus in the panel.
 */
export function usePanelFocus(ref: RefObject<HTMLElement | null>, open: boolean, options: PanelFocusOptions = {}): void {
  const opener = useRef<HTMLElement | null>(null);
  const latest = useRef(options);
  useLayoutEffect(() => {
    latest.current = options;
  });
  useFocusSuccessor(ref);
  useLayoutEffect(() => {
    if (!open) return;
    const panel = ref.current;
    panel?.setAttribute(REGION, "panel");
    opener.current = focusedElement();
    if (panel && !panel.contains(document.activeElement)) firstFocus(panel)?.focus();
    return () => {
      const focus = document.activeElement;
      const lost = focus === null || focus === document.body || (panel !== null && (panel.contains(focus) || !panel.isConnected));
      if (lost) moveFocus(latest.current.successor?.(), opener.current);
    };
  }, [open, ref]);
}
