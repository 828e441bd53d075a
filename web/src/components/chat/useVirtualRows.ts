// The virtual list of a long thread: only the rows near the viewport are
// mounted, in the list's flow between spaces that stand for the rows not
// drawn, set outside rendering; the row heights measured are kept by
// message id.
import { useCallback, useLayoutEffect, useRef, useState, type RefObject } from "react";
import { elementScroll, useVirtualizer, type Virtualizer } from "@tanstack/react-virtual";
import type { Message } from "@tolvane/wire";
import { keepsPlaces } from "../../state/reconcile";
import { keepOffsetsOnAppend } from "./keepOffsetsOnAppend";
import { noteHeight, rowHeight } from "./rowHeights";
import type { Anchor } from "./useScrollAnchor";
import { moduleState } from "../../lib/moduleState";

/** Past this many messages the list is virtual. */
export const VIRTUALIZE_AFTER = 150;
export const OVERSCAN = 12;

const state = moduleState(() => ({
  /** Where the virtual list began below the top of the scroll area, last time it was drawn. */
  lastRowsTop: 0,
}));

/**
 * A number that changes whenever a list changes other than by rows added at
 * its end: the virtualiser then takes the rows' keys afresh.
 */
function useListVersion(messages: readonly Message[]): number {
  const last = useRef<{ messages: readonly Message[]; version: number }>({ messages, version: 0 });
  const before = last.current;
  if (before.messages !== messages) {
    let kept = before.messages.length <= messages.length;
    // (a list made from the other by the store's own upserts keeps them all)
    if (kept && !keepsPlaces(before.messages, messages)) {
      for (let i = 0; kept && i < before.messages.length; i++) {
        const m = before.messages[i]!;
        kept = m === messages[i] || m.id === messages[i]!.id;
      }
    }
    last.current = { messages, version: kept ? before.version : before.version + 1 };
  }
  return last.current.version;
}

/**
 * The scroll position to draw first: the anchored row at its offset, or the
 * bottom (the list's own; what lies below it is followed once laid out).
 */
function startOffset(v: Virtualizer<HTMLDivElement, Element>, messages: Message[], a: Anchor | null, viewport: number): number {
  const index = a ? messages.findIndex((m) => m.id === a.id) : -1;
  const start = index >= 0 ? v.measurementsCache[index]?.start : undefined;
  if (a && start !== undefined) return Math.max(0, start - a.offset);
  return Math.max(0, v.options.scrollMargin + v.getTotalSize() - viewport);
}

export interface VirtualRowsOptions {
  messages: Message[];
  /** Whether the "Load earlier messages" button is shown above the list. */
  older: boolean;
  scroller: HTMLDivElement;
  /** The row under the reader while an older page lands, else null. */
  anchor: RefObject<Anchor | null>;
  /** Called with the list's element as it mounts: its spaces are set outside rendering. */
  watch: (node: HTMLElement | null) => void;
  /** Told where the virtualiser scrolls the list to, whenever it does. */
  moved: (top: number) => void;
}

/**
 * A row's height, to the fraction of a pixel: the rows lie in the list's
 * flow, so the virtualiser's offsets add up their real heights (lines of
 * text are not whole pixels tall; rounded, the offsets would drift from the
 * rows by a part of a pixel per row). From the observer's entry, else the
 * height kept for the row, else its layout.
 */
function rowSize(el: Element, entry: ResizeObserverEntry | undefined, v: Virtualizer<HTMLDivElement, Element>): number {
  const box = entry?.borderBoxSize?.[0];
  if (box) return box.blockSize;
  return v.itemSizeCache.get(v.options.getItemKey(v.indexFromElement(el))) ?? el.getBoundingClientRect().height;
}

/**
 * The space above and below the rows drawn now, from the virtualiser's
 * offsets: the rows themselves lie one after another in the list's flow, so
 * a row's real height places the rows below it as soon as it is laid out.
 * `drawn` is the first and last index React drew.
 */
function placeRows(v: Virtualizer<HTMLDivElement, Element>, list: HTMLElement | null, drawn: readonly [number, number] | null, was: Spaces) {
  if (!list) return;
  const first = drawn && v.measurementsCache[drawn[0]];
  const last = drawn && v.measurementsCache[drawn[1]];
  const total = v.getTotalSize();
  const top = first ? first.start - v.options.scrollMargin : 0;
  const bottom = last ? Math.max(0, total - (last.end - v.options.scrollMargin)) : total;
  if (was.top !== top) list.style.paddingTop = `${(was.top = top)}px`;
  if (was.bottom !== bottom) list.style.paddingBottom = `${(was.bottom = bottom)}px`;
}
/** The spaces last set on the list's element. */
interface Spaces {
  top: number | null;
  bottom: number | null;
}

/**
 * The virtualiser of the list and the ref of the list's element. The rows
 * drawn lie in the list's flow between a space above and one below, set
 * outside rendering: each row's real height places the rows below it in the
 * layout that draws it, and a row added at the end while the list is at the
 * bottom is laid out once, whatever its estimate. The row under the reader
 * stays in place when rows come in above it; an append builds only the new
 * rows' offsets.
 */
export function useVirtualRows({ messages, older, scroller, anchor, watch, moved }: VirtualRowsOptions) {
  const [margin, setMargin] = useState(() => anchor.current?.rowsTop ?? state.lastRowsTop);
  // The virtualiser's functions read the list through a ref, so that a row
  // added at the end changes only the count (a new function would make it
  // take every row's key again); `version` renews the key function when
  // earlier rows change.
  const rows = useRef(messages);
  rows.current = messages;
  const version = useListVersion(messages);
  // eslint-disable-next-line react-hooks/exhaustive-deps -- `version` renews the function on purpose
  const getItemKey = useCallback((i: number) => rows.current[i]!.id, [version]);
  const estimateSize = useCallback((i: number) => rowHeight(rows.current[i]!.id), []);
  const scrollToFn = useCallback<typeof elementScroll<HTMLDivElement>>(
    (offset, options, v) => {
      elementScroll(offset, options, v);
      moved(offset + (options.adjustments ?? 0));
    },
    [moved],
  );
  const listRef = useRef<HTMLDivElement | null>(null);
  /** The first and last index React drew last. */
  const drawn = useRef<readonly [number, number] | null>(null);
  const spaces = useRef<Spaces>({ top: null, bottom: null });
  const virtualizer = useVirtualizer({
    count: messages.length,
    getScrollElement: () => scroller,
    estimateSize,
    overscan: OVERSCAN,
    getItemKey,
    scrollMargin: margin,
    // Rows coming in above keep the row under the reader in place (the
    // virtualiser finds it by id); asked for only when an older page lands,
    // as it costs a walk over the whole list.
    anchorTo: anchor.current ? "end" : "start",
    // Drawn again only when the range of rows changes; the spaces around
    // the rows follow every measurement without a render (`placeRows`).
    // The virtualiser's own direct updates place rows by `top`, which
    // would lay the list out again once a new row has its height: it is
    // never given the list's element, so it writes nothing.
    directDomUpdates: true,
    onChange: (v) => placeRows(v, listRef.current, drawn.current, spaces.current),
    useFlushSync: false,
    scrollToFn,
    initialRect: { width: 0, height: scroller.clientHeight },
    initialOffset: (v) => startOffset(v, messages, anchor.current, scroller.clientHeight),
    measureElement: (el, entry, v) => {
      const size = rowSize(el, entry, v);
      const m = rows.current[v.indexFromElement(el)];
      if (m) noteHeight(m.id, size);
      return size;
    },
  });
  keepOffsetsOnAppend(virtualizer);
  const items = virtualizer.getVirtualItems();
  drawn.current = items.length > 0 ? [items[0]!.index, items[items.length - 1]!.index] : null;

  const container = useCallback(
    (node: HTMLDivElement | null) => {
      listRef.current = node;
      spaces.current = { top: null, bottom: null };
      watch(node);
    },
    [watch],
  );

  useLayoutEffect(() => {
    placeRows(virtualizer, listRef.current, drawn.current, spaces.current);
  });

  useLayoutEffect(() => {
    // An older page came in while the reader scrolled, when the virtualiser
    // leaves new rows unmeasured until the next frame: measured now, so that
    // the rows above the reader are placed at their real heights before the
    // page is shown.
    if (!anchor.current) return;
    for (const el of virtualizer.elementsCache.values()) {
      if (el.isConnected) virtualizer.resizeItem(virtualizer.indexFromElement(el), rowSize(el, undefined, virtualizer));
    }
  }, [messages, anchor, virtualizer]);

  useLayoutEffect(() => {
    // Only the button above the list moves it.
    const top = listRef.current?.offsetTop ?? 0;
    state.lastRowsTop = top;
    if (top !== margin) setMargin(top);
  }, [margin, older]);

  return { virtualizer, items, container };
}
