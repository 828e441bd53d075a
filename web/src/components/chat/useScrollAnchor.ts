// Where the message list stands: following the bottom while the reader is
// there, and, when an older page comes in at the top, the row under the
// reader kept where it was (taken before the page is stored, put back before
// the frame is painted, and held while the rows above it get their heights).
// Only the reader's own scrolls stop the following, never the list's.
import { useCallback, useLayoutEffect, useRef, useState } from "react";
import type { Message } from "@tolvane/wire";
import { api } from "../../lib/api";
import { useApp } from "../../state/useApp";
import { noteRowHeights } from "./rowHeights";

/** A reader closer than this to the bottom is kept there. */
export const FOLLOW_DISTANCE = 80;
/** A reader closer than this to the top loads the older page. */
export const OLDER_DISTANCE = 200;
/** Milliseconds after the content may have got shorter in which a scroll up is taken for its effect. */
const SHRINK_WINDOW = 100;
/** Frames over which a restored anchor is held in place while rows above it get their real heights. */
const PIN_FRAMES = 12;

/** The message under the reader: the first row whose bottom is below the list's top edge. */
export interface Anchor {
  id: string;
  /** The row's top, in pixels below the list's top edge (negative when partly scrolled past). */
  offset: number;
  /** Where the message rows begin, in scroll coordinates, when the anchor was taken. */
  rowsTop: number;
}

function rowOf(container: HTMLElement, id: string): HTMLElement | null {
  for (const el of container.querySelectorAll<HTMLElement>("[data-message-id]")) {
    if (el.dataset.messageId === id) return el;
  }
  return null;
}

function firstVisible(container: HTMLElement): Anchor | null {
  const view = container.getBoundingClientRect();
  let best: { id: string; offset: number } | null = null;
  let rowsTop = Infinity;
  for (const el of container.querySelectorAll<HTMLElement>("[data-message-id]")) {
    const r = el.getBoundingClientRect();
    rowsTop = Math.min(rowsTop, r.top - view.top + container.scrollTop);
    if (r.bottom <= view.top || r.top >= view.bottom) continue;
    const offset = r.top - view.top;
    if (!best || offset < best.offset) best = { id: el.dataset.messageId!, offset };
  }
  return best && { ...best, rowsTop };
}

/** Moves the list so that the anchored row is at its offset again; false when the row is not drawn. */
function restore(container: HTMLElement, anchor: Anchor, moved: (top: number) => void): boolean {
  const row = rowOf(container, anchor.id);
  if (!row) return false;
  const delta = row.getBoundingClientRect().top - container.getBoundingClientRect().top - anchor.offset;
  if (Math.abs(delta) >= 0.5) {
    container.scrollTop += delta;
    moved(container.scrollTop);
  }
  return true;
}

const nextFrame = () => new Promise<void>((resolve) => requestAnimationFrame(() => resolve()));

/**
 * The scrolling of a thread's message list. `list` is the thread's cached
 * messages; `virtual` whether they are drawn as the virtual list. The refs
 * go on the scroll area and on the content inside it, `watch` on the
 * virtual list's element, `onScroll` on the scroll area.
 */
export function useScrollAnchor(threadId: string, list: Message[] | undefined, virtual: boolean) {
  const scrollRef = useRef<HTMLDivElement | null>(null);
  // The virtual list is drawn once the scroll area exists: it starts from
  // the area's height and scroll position.
  const [scroller, setScroller] = useState<HTMLDivElement | null>(null);
  const scrollArea = useCallback((node: HTMLDivElement | null) => {
    scrollRef.current = node;
    setScroller(node);
  }, []);
  const follow = useRef(true);
  /**
   * Where the list last scrolled itself to (following the bottom, holding an
   * anchor, the virtualiser's own corrections). Its scroll event comes a
   * frame later, when more may have been added below: that event is not
   * the reader moving away from the bottom.
   */
  const ownTop = useRef<number | null>(null);
  const moved = useCallback((top: number) => {
    ownTop.current = top;
  }, []);
  const loading = useRef(false);
  const anchor = useRef<Anchor | null>(null);
  /** The anchor being held after an older page, until `PIN_FRAMES` frames have passed. */
  const held = useRef<Anchor | null>(null);
  const observer = useRef<ResizeObserver | null>(null);
  const mutations = useRef<MutationObserver | null>(null);
  /** When the content last lost a part or the virtual list its height: it may have got shorter. */
  const shrunkAt = useRef(-Infinity);
  const virtualNow = useRef(virtual);
  virtualNow.current = virtual;

  // Everything that changes the height of what the list shows (rows getting
  // their heights, sends, streamed text, the virtual list's total height)
  // resizes the content; the observer's callback runs after layout and
  // before paint, so the list is put in place once per frame with no layout
  // forced: the held anchor back at its offset, or the bottom followed.
  const settle = useCallback(() => {
    const el = scrollRef.current;
    if (!el) return;
    if (held.current) restore(el, held.current, moved);
    else if (follow.current && el.scrollHeight - el.scrollTop - el.clientHeight >= 1) {
      el.scrollTop = el.scrollHeight;
      moved(el.scrollTop);
    }
  }, [moved]);
  const content = useCallback(
    (node: HTMLDivElement | null) => {
      observer.current?.disconnect();
      observer.current = null;
      mutations.current?.disconnect();
      mutations.current = null;
      if (!node || typeof ResizeObserver === "undefined") return;
      observer.current = new ResizeObserver(settle);
      observer.current.observe(node);
      if (typeof MutationObserver === "undefined") return;
      // A part taken out (a send that went through, a streamed bubble
      // giving way to its message) may make the content shorter for one
      // layout, until what replaces it has its height: the browser then
      // moves a list at the bottom up, and that is not the reader's doing.
      // Only those parts count (and the virtual list's height), not what
      // changes inside the rows, nor the rows the virtual list unmounts as
      // the reader scrolls.
      const shrinks = (r: MutationRecord) =>
        r.type === "attributes" ||
        (r.removedNodes.length > 0 &&
          (r.target === node || (r.target instanceof Element && r.target.closest("[data-stream-key]") !== null)));
      mutations.current = new MutationObserver((records) => {
        for (const r of records) {
          if (shrinks(r)) {
            shrunkAt.current = performance.now();
            return;
          }
        }
      });
      mutations.current.observe(node, { childList: true, subtree: true });
    },
    [settle],
  );
  // The virtual list sets its own height from inside the virtualiser's
  // observer, one level below the content: watched as well, so that the
  // change is seen in the same frame.
  const watch = useCallback((node: HTMLElement | null) => {
    if (!node) return;
    observer.current?.observe(node);
    mutations.current?.observe(node, { attributes: true, attributeFilter: ["style"] });
  }, []);

  useLayoutEffect(() => {
    // An older page came in: put the row that was under the reader back where it was.
    const el = scrollRef.current;
    const a = anchor.current;
    if (!el || !a) return;
    anchor.current = null;
    // Rows drawn for the first time are laid out at a placeholder height
    // until the browser finds them near the viewport, which is only after
    // this layout. The new rows above the anchor are laid out in full once,
    // so they are placed at their real heights; they keep those as the size
    // they remember.
    const revealed: HTMLElement[] = [];
    if (!virtual) {
      for (const row of el.querySelectorAll<HTMLElement>("[data-message-id]")) {
        if (row.dataset.messageId === a.id) break;
        row.style.contentVisibility = "visible";
        revealed.push(row);
      }
    }
    // (the virtual list has placed it already, from its offsets; this makes it exact)
    restore(el, a, moved);
    held.current = a;
    let frames = 0;
    const step = () => {
      if (frames === 0) for (const row of revealed) row.style.contentVisibility = "";
      if (held.current !== a) return;
      if (++frames < PIN_FRAMES) requestAnimationFrame(step);
      else held.current = null;
    };
    requestAnimationFrame(step);
  }, [list, virtual, moved]);

  const loadOlder = useCallback(async () => {
    const cached = useApp.getState().messages[threadId];
    const el = scrollRef.current;
    if (!cached || cached.nextBefore === null || loading.current || !el) return;
    loading.current = true;
    try {
      // The virtual list draws the rows of a new scroll position a frame or two later.
      await nextFrame();
      await nextFrame();
      const page = await api.messages(threadId, cached.nextBefore);
      // The row under the reader now, whatever they did while the page came.
      const a = firstVisible(el);
      anchor.current = a;
      // The list may turn virtual with this page: its rows start from the heights drawn now.
      if (a && !virtualNow.current) noteRowHeights(el);
      useApp.getState().setPage(threadId, page, true);
    } catch {
      // the list stays as it was; a later scroll or click tries again
    } finally {
      loading.current = false;
    }
  }, [threadId]);

  const onScroll = () => {
    const el = scrollRef.current;
    if (!el) return;
    const own = ownTop.current;
    ownTop.current = null;
    const near = el.scrollHeight - el.scrollTop - el.clientHeight < FOLLOW_DISTANCE;
    // Only the reader stops the following: not the list scrolling itself,
    // nor the browser moving it up while the content was shorter for a moment.
    const listMoved =
      (own !== null && Math.abs(el.scrollTop - own) < 1) || performance.now() - shrunkAt.current < SHRINK_WINDOW;
    if (!listMoved || near) follow.current = near;
    else if (follow.current) settle();
    if (el.scrollTop < OLDER_DISTANCE) void loadOlder();
  };

  return { scrollArea, scroller, content, watch, moved, anchor, onScroll, loadOlder };
}
