// The scrolling list of a conversation: older pages on demand, the stored
// messages (virtualised on long threads), the sends in flight and the
// streaming replies, following the bottom while the reader is there.
import { memo, useCallback, useRef } from "react";
import type { Message } from "@tolvane/wire";
import { useApp, type PendingSend } from "../../state/useApp";
import { MessageItem } from "./MessageItem";
import { StreamingBubbles } from "./StreamingBubbles";
import { useScrollAnchor } from "./useScrollAnchor";
import { useVirtualRows, VIRTUALIZE_AFTER, type VirtualRowsOptions } from "./useVirtualRows";
import { PlainBody, useFocusSuccessor } from "../ui";

const NO_PENDING: PendingSend[] = [];

export function MessageList({ threadId }: { threadId: string }) {
  const page = useApp((s) => s.messages[threadId]);
  const pending = useApp((s) => s.pending[threadId] ?? NO_PENDING);
  const list = page?.list;
  const virtual = list !== undefined && list.length > VIRTUALIZE_AFTER;
  const { scrollArea, scroller, content, watch, moved, anchor, onScroll, loadOlder } = useScrollAnchor(threadId, list, virtual);
  // "Load earlier messages" goes with the last page: the focus stays in the conversation.
  const log = useRef<HTMLDivElement | null>(null);
  useFocusSuccessor(log);
  const setLog = useCallback(
    (node: HTMLDivElement | null) => {
      log.current = node;
      content(node);
    },
    [content],
  );

  return (
    <div
      ref={scrollArea}
      onScroll={onScroll}
      // The virtual list keeps the row under the reader in place itself; the browser's own anchoring would move it twice.
      // Its size comes from the view around it, never from what it holds (`contain: strict`): a
      // row or a streamed reply that grows lays out the list again, not the page around it.
      className={`relative min-h-0 flex-1 overflow-y-auto [contain:strict] ${virtual ? "[overflow-anchor:none]" : ""}`}
      data-message-list=""
    >
      <div ref={setLog} role="log" aria-live="polite" tabIndex={-1} className="outline-none mx-auto flex w-full max-w-[760px] flex-col gap-3 px-4 py-4">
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

/**
 * Only the rows near the viewport are mounted; each row's real height
 * replaces the estimate once drawn (see `useVirtualRows`).
 */
export function VirtualMessages(props: VirtualRowsOptions) {
  const { virtualizer, items, container } = useVirtualRows(props);
  return (
    <div ref={container} className="w-full">
      {items.map((item) => (
        <VirtualRow key={item.key} index={item.index} message={props.messages[item.index]!} measure={virtualizer.measureElement} />
      ))}
    </div>
  );
}

/** A drawn row of the virtual list; the rows already drawn stay as they are when one is added. */
const VirtualRow = memo(function VirtualRow({ index, message, measure }: { index: number; message: Message; measure: (el: Element | null) => void }) {
  return (
    <div data-index={index} ref={measure} className="virtual-row relative w-full pb-2">
      <MessageItem message={message} />
    </div>
  );
});
