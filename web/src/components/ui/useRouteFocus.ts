import { useEffect, useRef, type RefObject } from "react";
import { focusable } from "./focus";
import { guardPlaced, moveFocus, viewFocus } from "./successor";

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
    // What took the focus here. The old view may still show as the address
    // changes (the router resolves the new one first): when what took the
    // focus goes with it, and the focus then lies where the guard put it,
    // the new view's heading takes it. A control the new view or the
    // person chose meanwhile keeps it.
    let placed: HTMLElement | null = null;
    const go = () => {
      if (placed && !placed.isConnected) {
        const focus = document.activeElement;
        if (focus !== null && focus !== document.body && focus !== guardPlaced()) return;
        placed = null;
      }
      if (placed) {
        if (document.activeElement !== placed) return;
      } else {
        if (stays()) return;
        const view = main.current?.checkVisibility?.() !== false ? main.current : sidebar.current;
        placed = moveFocus(view && viewFocus(view));
      }
      if (performance.now() - started < WAIT_MS) next = requestAnimationFrame(go);
    };
    go();
    return () => cancelAnimationFrame(next);
  }, [address, main, sidebar]);
}
