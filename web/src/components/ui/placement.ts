// Keeping a floating surface (a menu or popover) inside the window: it is
// measured once it has taken its width, then moved just enough to sit at
// least `EDGE` pixels inside every edge of the window.
import { useLayoutEffect, type RefObject } from "react";

/** The least distance between a floating surface and the window's edges. */
export const EDGE = 8;

interface Box {
  left: number;
  top: number;
  right: number;
  bottom: number;
}

/**
 * The shift that brings `box` at least `edge` pixels inside a window of
 * `width`×`height`. A box too big for the window keeps its top left corner
 * inside (its own scrolling and maximum size deal with the rest).
 */
export function shiftInside(box: Box, width: number, height: number, edge = EDGE): { x: number; y: number } {
  const along = (start: number, end: number, size: number) => {
    let d = 0;
    if (end > size - edge) d = size - edge - end;
    if (start + d < edge) d = edge - start;
    return d;
  };
  return { x: along(box.left, box.right, width), y: along(box.top, box.bottom, height) };
}

/**
 * While `open`, moves the element of `ref` inside the window after every
 * render that changes `key` (its content), measured before it is painted.
 */
export function useKeepInside(ref: RefObject<HTMLElement | null>, open: boolean, key?: unknown): void {
  useLayoutEffect(() => {
    const el = ref.current;
    if (!open || !el) return;
    el.style.translate = "";
    const { x, y } = shiftInside(el.getBoundingClientRect(), document.documentElement.clientWidth, window.innerHeight);
    if (x !== 0 || y !== 0) el.style.translate = `${x}px ${y}px`;
  }, [ref, open, key]);
}
