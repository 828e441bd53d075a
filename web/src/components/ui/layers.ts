// The layers that answer Escape: dialogs, panels, menus and lists that float
// over the page. Escape goes to the innermost (the last opened) only; a key
// that a field or widget already handled (its default prevented) goes to none.
import { useEffect, useRef } from "react";
import { moduleState } from "../../lib/moduleState";

type Layer = { onEscape(event: KeyboardEvent): void };

const state = moduleState(() => ({ stack: [] as Layer[] }));

function onKeyDown(event: KeyboardEvent): void {
  if (event.key !== "Escape" || event.defaultPrevented || event.isComposing) return;
  const top = state.stack[state.stack.length - 1];
  if (!top) return;
  // Taken: a modal dialog under this layer sees a handled key and stays open.
  event.preventDefault();
  top.onEscape(event);
}

/** Escape while `active` and innermost calls `onEscape`, and no other layer's. */
export function useEscapeLayer(active: boolean, onEscape: (event: KeyboardEvent) => void): void {
  const latest = useRef(onEscape);
  useEffect(() => {
    latest.current = onEscape;
  });
  useEffect(() => {
    if (!active) return;
    const layer: Layer = { onEscape: (e) => latest.current(e) };
    if (state.stack.length === 0) document.addEventListener("keydown", onKeyDown);
    state.stack.push(layer);
    return () => {
      const at = state.stack.lastIndexOf(layer);
      if (at >= 0) state.stack.splice(at, 1);
      if (state.stack.length === 0) document.removeEventListener("keydown", onKeyDown);
    };
  }, [active]);
}
