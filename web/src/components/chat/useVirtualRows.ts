// The virtual list of a long thread: only the rows near the viewport are
// mounted; the virtualiser places them and sets the list's height itself,
// outside rendering, and keeps the row heights it measures by message id.
import { useCallback, useLayoutEffect, useRef, useState, type RefObject } from "react";
import { elementScroll, measureElement, useVirtualizer, type Virtualizer } from "@tanstack/react-virtual";
import type { Message } from "@tolvane/wire";
import { keepOffsetsOnAppend } from "./keepOffsetsOnAppend";
import { noteHeight, rowHeight } from "./rowHeights";
import type { Anchor } from "./useScrollAnchor";

/** Past this many messages the list is virtual. */
export const VIRTUALIZE_AFTER = 150;
export const OVERSCAN = 12;

/** Where the virtual list began below the top of the scroll area, last time it was drawn. */
let lastRowsTop = 0;

/**
 * A number that changes whenever a list changes other than by rows added at
 * its end: the virtualiser then takes the rows' keys afresh.
 */
function useListVersion(messages: readonly Message[]): number {
  const last = useRef<{ messages: readonly Message[]; version: number }>({ messages, version: 0 });
  const before = last.current;
  if (before.messages !== messages) {
    let kept = before.messages.length <= messages.length;
    for (let i = 0; kept && i < before.messages.length; i++) {
      const m = before.messages[i]!;
      kept = m === messages[i] || m.id === messages[i]!.id;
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
  /** Called with the list's element as it mounts: its height is set outside rendering. */
  watch: (node: HTMLElement | null) => void;
  /** Told where the virtualiser scrolls the list to, whenever it does. */
  moved: (top: number) => void;
}

/**
 * The virtualiser of the list and the ref of the list's element. Each row's
 * real height replaces the estimate once drawn; a measured row moves the rows
 * below it in the same frame; the row under the reader stays in place when
 * rows come in above it; an append builds only the new rows' offsets.
 */
export function useVirtualRows({ messages, older, scroller, anchor, watch, moved }: VirtualRowsOptions) {
  const [margin, setMargin] = useState(() => anchor.current?.rowsTop ?? lastRowsTop);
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
    directDomUpdates: true,
    // `top`, not a 3D transform: no compositing layer per row.
    directDomUpdatesMode: "position",
    useFlushSync: false,
    scrollToFn,
    initialRect: { width: 0, height: scroller.clientHeight },
    initialOffset: (v) => startOffset(v, messages, anchor.current, scroller.clientHeight),
    measureElement: (el, entry, v) => {
      const size = measureElement(el, entry, v);
      const m = rows.current[v.indexFromElement(el)];
      if (m) noteHeight(m.id, size);
      return size;
    },
  });
  keepOffsetsOnAppend(virtualizer);

  const listRef = useRef<HTMLDivElement | null>(null);
  const container = useCallback(
    (node: HTMLDivElement | null) => {
      listRef.current = node;
      virtualizer.containerRef(node);
      watch(node);
    },
    [virtualizer, watch],
  );

  useLayoutEffect(() => {
    // An older page came in while the reader scrolled, when the virtualiser
    // leaves new rows unmeasured until the next frame: measured now, so that
    // the rows above the reader are placed at their real heights before the
    // page is shown.
    if (!anchor.current) return;
    for (const el of virtualizer.elementsCache.values()) {
      if (el.isConnected) virtualizer.resizeItem(virtualizer.indexFromElement(el), measureElement(el, undefined, virtualizer));
    }
  }, [messages, anchor, virtualizer]);

  useLayoutEffect(() => {
    // Only the button above the list moves it.
    const top = listRef.current?.offsetTop ?? 0;
    lastRowsTop = top;
    if (top !== margin) setMargin(top);
  }, [margin, older]);

  return { virtualizer, container };
}
