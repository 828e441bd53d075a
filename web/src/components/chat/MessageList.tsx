// The scrolling list of a conversation: older pages on demand, the stored
// messages (virtualised on long threads), the sends in flight and the
// streaming replies, following the bottom while the reader is there.
import { memo, useCallback, useLayoutEffect, useRef, useState, type RefObject } from "react";
import { useVirtualizer } from "@tanstack/react-virtual";
import type { Message } from "@tolvane/wire";
import { api } from "../../lib/api";
import { useApp, type PendingSend } from "../../state/useApp";
import { useStream } from "../../state/useStream";
import { MessageItem } from "./MessageItem";
import { StreamingBubbles } from "./StreamingBubbles";

export const VIRTUALIZE_AFTER = 150;
export const ROW_ESTIMATE = 76;
export const OVERSCAN = 12;
/** A reader closer than this to the bottom is kept there. */
export const FOLLOW_DISTANCE = 80;
/** A reader closer than this to the top loads the older page. */
export const OLDER_DISTANCE = 200;

const NO_PENDING: PendingSend[] = [];

/** The message under the reader: the first row whose bottom is below the list's top edge. */
interface Anchor {
  id: string;
  /** The row's top, in pixels below the list's top edge (negative when partly scrolled past). */
  offset: number;
}

function rowOf(container: HTMLElement, id: string): HTMLElement | null {
  for (const el of container.querySelectorAll<HTMLElement>("[data-message-id]")) {
    if (el.dataset.messageId === id) return el;
  }
  return null;
}

function firstVisible(container: HTMLElement): Anchor | null {
  const view = container.getBoundingClientRect();
  let best: Anchor | null = null;
  for (const el of container.querySelectorAll<HTMLElement>("[data-message-id]")) {
    const r = el.getBoundingClientRect();
    if (r.bottom <= view.top || r.top >= view.bottom) continue;
    const offset = r.top - view.top;
    if (!best || offset < best.offset) best = { id: el.dataset.messageId!, offset };
  }
  return best;
}

const nextFrame = () => new Promise<void>((resolve) => requestAnimationFrame(() => resolve()));

/** Frames over which a restored anchor is held in place while rows above it get their real heights. */
const PIN_FRAMES = 12;

/** Holds the anchored row at its offset for a few frames, as late measurements move it. */
function pin(container: HTMLElement, anchor: Anchor): void {
  let frames = 0;
  const step = () => {
    const row = rowOf(container, anchor.id);
    if (row) {
      const delta = row.getBoundingClientRect().top - container.getBoundingClientRect().top - anchor.offset;
      if (Math.abs(delta) >= 0.5) container.scrollTop += delta;
    }
    if (++frames < PIN_FRAMES) requestAnimationFrame(step);
  };
  requestAnimationFrame(step);
}

export function MessageList({ threadId }: { threadId: string }) {
  const page = useApp((s) => s.messages[threadId]);
  const pending = useApp((s) => s.pending[threadId] ?? NO_PENDING);
  const scrollRef = useRef<HTMLDivElement>(null);
  const follow = useRef(true);
  const loading = useRef(false);
  const anchor = useRef<Anchor | null>(null);

  const list = page?.list;
  const virtual = list !== undefined && list.length > VIRTUALIZE_AFTER;
  const count = (list?.length ?? 0) + pending.length;

  const toBottom = useCallback(() => {
    const el = scrollRef.current;
    if (el && follow.current) el.scrollTop = el.scrollHeight;
  }, []);

  useLayoutEffect(() => {
    // An older page came in: put the row that was under the reader back where it was.
    const el = scrollRef.current;
    const a = anchor.current;
    if (!el || !a) return;
    anchor.current = null;
    if (!virtual) {
      const row = rowOf(el, a.id);
      if (row) el.scrollTop += row.getBoundingClientRect().top - el.getBoundingClientRect().top - a.offset;
    }
    // (the virtual list has placed it already, from its offsets)
    pin(el, a);
  }, [list, virtual]);

  useLayoutEffect(toBottom, [count, toBottom]);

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
      anchor.current = firstVisible(el);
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
    follow.current = el.scrollHeight - el.scrollTop - el.clientHeight < FOLLOW_DISTANCE;
    if (el.scrollTop < OLDER_DISTANCE) void loadOlder();
  };

  return (
    <div ref={scrollRef} onScroll={onScroll} className="relative min-h-0 flex-1 overflow-y-auto" data-message-list="">
      <div role="log" aria-live="polite" className="mx-auto flex w-full max-w-[760px] flex-col gap-3 px-4 py-4">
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
            {virtual ? (
              <VirtualMessages messages={page.list} scrollRef={scrollRef} follow={follow} anchor={anchor} />
            ) : (
              <PlainMessages messages={page.list} />
            )}
          </>
        )}
        {pending.map((p) => (
          <PendingBubble key={p.sendId} send={p} />
        ))}
        <StreamingBubbles threadId={threadId} />
        <FollowStream threadId={threadId} onChange={toBottom} />
      </div>
    </div>
  );
}

const PlainMessages = memo(function PlainMessages({ messages }: { messages: Message[] }) {
  return messages.map((m) => <MessageItem key={m.id} message={m} />);
});

/** Keeps the bottom in view while text streams, without drawing the list again. */
function FollowStream({ threadId, onChange }: { threadId: string; onChange: () => void }) {
  const measure = useStream((s) => {
    let n = 0;
    for (const t of Object.values(s.live)) if (t.threadId === threadId) n += t.text.length + 1;
    return n;
  });
  useLayoutEffect(onChange, [measure, onChange]);
  return null;
}

function PendingBubble({ send }: { send: PendingSend }) {
  return (
    <div className="flex justify-end" data-pending-send={send.sendId}>
      <div
        className={`max-w-[85%] rounded-2xl rounded-br-md bg-bubble-user px-3.5 py-2 text-[15px] leading-relaxed text-bubble-user-fg ${
          send.failed ? "ring-2 ring-danger" : "opacity-70"
        }`}
      >
        <p className="whitespace-pre-wrap wrap-anywhere">{send.text}</p>
        {send.failed && <p className="mt-0.5 text-xs text-danger">Not sent</p>}
      </div>
    </div>
  );
}

interface VirtualProps {
  messages: Message[];
  scrollRef: RefObject<HTMLDivElement | null>;
  follow: RefObject<boolean>;
  anchor: RefObject<Anchor | null>;
}

/** Only the rows near the viewport are mounted; each row's real height replaces the estimate once drawn. */
export function VirtualMessages({ messages, scrollRef, follow, anchor }: VirtualProps) {
  const listRef = useRef<HTMLDivElement>(null);
  const [margin, setMargin] = useState(0);
  const virtualizer = useVirtualizer({
    count: messages.length,
    getScrollElement: () => scrollRef.current,
    estimateSize: () => ROW_ESTIMATE,
    overscan: OVERSCAN,
    getItemKey: (i) => messages[i]!.id,
    scrollMargin: margin,
    useFlushSync: false,
  });

  useLayoutEffect(() => {
    const top = listRef.current?.offsetTop ?? 0;
    if (top !== margin) setMargin(top);
  }, [margin, messages]);

  useLayoutEffect(() => {
    // An older page came in: the anchored row goes back under the reader.
    const el = scrollRef.current;
    const a = anchor.current;
    if (!el || !a) return;
    const index = messages.findIndex((m) => m.id === a.id);
    if (index < 0) return;
    const row = rowOf(el, a.id);
    const rowTop = row
      ? row.getBoundingClientRect().top - el.getBoundingClientRect().top + el.scrollTop
      : (listRef.current?.offsetTop ?? 0) + (virtualizer.measurementsCache[index]?.start ?? 0) - virtualizer.options.scrollMargin;
    virtualizer.scrollToOffset(rowTop - a.offset);
  }, [messages, anchor, scrollRef, virtualizer]);

  const total = virtualizer.getTotalSize();
  useLayoutEffect(() => {
    const el = scrollRef.current;
    if (el && follow.current) el.scrollTop = el.scrollHeight;
  }, [total, follow, scrollRef]);

  return (
    <div ref={listRef} className="relative w-full" style={{ height: total }}>
      {virtualizer.getVirtualItems().map((item) => (
        <div
          key={item.key}
          data-index={item.index}
          ref={virtualizer.measureElement}
          className="absolute left-0 w-full pb-2"
          style={{ top: item.start - virtualizer.options.scrollMargin }}
        >
          <MessageItem message={messages[item.index]!} />
        </div>
      ))}
    </div>
  );
}
