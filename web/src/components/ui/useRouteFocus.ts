import { useEffect, useRef, type RefObject } from "react";
import { focusable } from "./focus";
import { moveFocus, viewFocus } from "./successor";

/** How long a new view may take to show its heading or a control (its code may still be loading). */
const WAIT_MS = 10_000;

/**
 * When `address` changes, the focus goes to the new view's heading or first
 * control (in `main`, or in `sidebar` where the main view is not shown):
 * except when the focus is on a control of the sidebar (the change came
 * from one of its rows, which keeps the focus) or in an open dialog.
 */
export function useRouteFocus(address: string, main: RefObject<HTMLElement | null>, sidebar: RefObject<HTMLElement | null>): void {
  const shown = useRef(address);
  useEffect(() => {
    if (shown.current === address) return;
    shown.current = address;
    const stays = () => {
      const focus = document.activeElement;
      if (!(focus instanceof HTMLElement) || focus === document.body) return false;
      return (!!sidebar.current?.contains(focus) && focusable(focus)) || !!focus.closest("dialog[open]");
    };
    const started = performance.now();
    let next = 0;
    const go = () => {
      if (stays()) return;
      const view = main.current?.checkVisibility?.() !== false ? main.current : sidebar.current;
      if (moveFocus(view && viewFocus(view))) return;
      if (performance.now() - started < WAIT_MS) next = requestAnimationFrame(go);
    };
    go();
    return () => cancelAnimationFrame(next);
  }, [address, main, sidebar]);
}
