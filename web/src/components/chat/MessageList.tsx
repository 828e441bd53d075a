// The scrolling list of a conversation: older pages on demand, the stored
// messages (virtualised on long threads), the sends in flight and the
// streaming replies, following the bottom while the reader is there.
import { memo, useCallback, useLayoutEffect, useRef, useState, type RefObject } from "react";
import { elementScroll, measureElement, useVirtualizer, type Virtualizer } from "@tanstack/react-virtual";
import type { Message } from "@tolvane/wire";
import { api } from "../../lib/api";
import { useApp, type PendingSend } from "../../state/useApp";
import { MessageItem } from "./MessageItem";
import { StreamingBubbles } from "./StreamingBubbles";
import { keepOffsetsOnAppend } from "./keepOffsetsOnAppend";
import { PlainBody } from "../ui";

export const VIRTUALIZE_AFTER = 150;
export const ROW_ESTIMATE = 76;
export const OVERSCAN = 12;
/** A reader closer than this to the bottom is kept there. */
export const FOLLOW_DISTANCE = 80;
/** Milliseconds after the content may have got shorter in which a scroll up is taken for its effect. */
const SHRINK_WINDOW = 100;
/** A reader closer than this to the top loads the older page. */
export const OLDER_DISTANCE = 200;

const NO_PENDING: PendingSend[] = [];

/** The message under the reader: the first row whose bottom is below the list's top edge. */
interface Anchor {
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

/** Frames over which a restored anchor is held in place while rows above it get their real heights. */
const PIN_FRAMES = 12;

/**
 * Heights of rows as last drawn, by message id, kept across mounts: a thread
 * opened again, or a list turning virtual, estimates those rows exactly.
 */
const heights = new Map<string, number>();
const HEIGHTS_KEPT = 20_000;
function noteHeight(id: string, size: number): void {
  if (heights.get(id) === size) return;
  heights.delete(id);
  heights.set(id, size);
  if (heights.size > HEIGHTS_KEPT) heights.delete(heights.keys().next().value!);
}
/** Where the virtual list began below the top of the scroll area, last time it was drawn. */
let lastRowsTop = 0;

export function MessageList({ threadId }: { threadId: string }) {
  const page = useApp((s) => s.messages[threadId]);
  const pending = useApp((s) => s.pending[threadId] ?? NO_PENDING);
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

  const list = page?.list;
  const virtual = list !== undefined && list.length > VIRTUALIZE_AFTER;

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
      const known = useApp.getState().messages[threadId]?.list;
      if (a && known && known.length <= VIRTUALIZE_AFTER) {
        // The list may turn virtual with this page: its rows start from the heights drawn now.
        for (const row of el.querySelectorAll<HTMLElement>("[data-message-id]")) noteHeight(row.dataset.messageId!, row.offsetHeight + ROW_GAP);
      }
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

  return (
    <div ref={scrollArea} onScroll={onScroll} className="relative min-h-0 flex-1 overflow-y-auto" data-message-list="">
      <div ref={content} role="log" aria-live="polite" className="mx-auto flex w-full max-w-[760px] flex-col gap-3 px-4 py-4">
        {page === undefined ? (
          <p className="py-8 text-center text-sm text-muted">Loading messages…</p>
        ) : (
          <>
            {page.nextBefore !== null && (
              <button type="button" className="btn btn-ghost self-center text-xs" onClick={() => void loadOlder()}>
                Load earlier messages
              </button>
            )}
            {page.list.length === 0 && pending.length === 0 && (
              <p className="py-8 text-center text-sm text-muted">Say hello to start the conversation.</p>
            )}
            {!virtual ? (
              <PlainMessages messages={page.list} />
            ) : (
              scroller && (
                <VirtualMessages
                  messages={page.list}
                  older={page.nextBefore !== null}
                  scroller={scroller}
                  anchor={anchor}
                  watch={watch}
                  moved={moved}
                />
              )
            )}
          </>
        )}
        {pending.map((p) => (
          <PendingBubble key={p.sendId} send={p} />
        ))}
        <StreamingBubbles threadId={threadId} />
      </div>
    </div>
  );
}

const PlainMessages = memo(function PlainMessages({ messages }: { messages: Message[] }) {
  return messages.map((m) => <MessageItem key={m.id} message={m} />);
});

function PendingBubble({ send }: { send: PendingSend }) {
  return (
    <div className="flex justify-end" data-pending-send={send.sendId}>
      <div
        className={`max-w-[85%] rounded-2xl rounded-br-md bg-bubble-user px-3.5 py-2 text-[15px] leading-relaxed text-bubble-user-fg ${
          send.failed ? "ring-2 ring-danger" : "opacity-70"
        }`}
      >
        <PlainBody text={send.text} />
        {send.failed && <p className="mt-0.5 text-xs text-danger">Not sent</p>}
      </div>
    </div>
  );
}

/** Space under each row of the virtual list (its `pb-2`), part of the row's measured height. */
const ROW_GAP = 8;

interface VirtualProps {
  messages: Message[];
  /** Whether the "Load earlier messages" button is shown above the list. */
  older: boolean;
  scroller: HTMLDivElement;
  anchor: RefObject<Anchor | null>;
  /** Called with the list's element as it mounts: its height is set outside rendering. */
  watch: (node: HTMLElement | null) => void;
  /** Told where the virtualiser scrolls the list to, whenever it does. */
  moved: (top: number) => void;
}

/**
 * A number that changes whenever a list changes other than by rows added at
 * its end: the virtualiser then takes the rows' keys afresh.
 */
function useListVersion(messages: readonly Message[]): number {
  const last = useRef<{ messages: readonly Message[]; version: number }>({ messages, version: 0 });
  const before = last.current;
  if (before.messages !== messages) {
    const kept = before.messages.length <= messages.length && before.messages.every((m, i) => m.id === messages[i]!.id);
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

/**
 * Only the rows near the viewport are mounted; each row's real height
 * replaces the estimate once drawn. The virtualiser places the rows and sets
 * the list's height itself, outside rendering, so a measured row moves the
 * rows below it in the same frame; it keeps the row under the reader in place
 * when rows come in above it.
 */
export function VirtualMessages({ messages, older, scroller, anchor, watch, moved }: VirtualProps) {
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
  const estimateSize = useCallback((i: number) => heights.get(rows.current[i]!.id) ?? ROW_ESTIMATE, []);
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

  return (
    <div ref={container} className="relative w-full">
      {virtualizer.getVirtualItems().map((item) => (
        <div key={item.key} data-index={item.index} ref={virtualizer.measureElement} className="virtual-row absolute left-0 w-full pb-2">
          <MessageItem message={messages[item.index]!} />
        </div>
      ))}
    </div>
  );
}
