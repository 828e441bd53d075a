// A list of bot rows in the sidebar. While the sidebar lists few bots each
// list is drawn whole; past that (a big team imported) every list mounts only
// the rows near the sidebar's viewport, so that the cost stays that of a
// screenful. The row that has the focus stays
// mounted while it scrolls away, and the arrow keys move between rows,
// bringing unmounted ones in.
import { useCallback, useLayoutEffect, useRef, useState, type KeyboardEvent, type ReactNode } from "react";
import { defaultRangeExtractor, useVirtualizer, type Range } from "@tanstack/react-virtual";
import type { RosterEntry } from "../../state/roster";

/** A sidebar listing more bots than this mounts only the rows near its viewport. */
export const WHOLE_ROSTER_MAX = 150;

// A row's height with one line and with the bot's title under its name; the
// drawn height replaces the estimate once a row is mounted.
const ROW_ESTIMATE = 36;
const TITLED_ROW_ESTIMATE = 48;

export interface RosterRowsProps {
  entries: readonly RosterEntry[];
  row(entry: RosterEntry): ReactNode;
  /** The sidebar's scrolling list, once it is mounted. */
  scroller: HTMLElement | null;
  /** Mount only the rows near the viewport. */
  windowed: boolean;
  /** Space between rows, as the list's CSS gap gives a short list. */
  gap?: number;
  className?: string;
}

export function RosterRows({ entries, row, scroller, windowed, gap = 0, className = "" }: RosterRowsProps) {
  if (!windowed) return <div className={className}>{entries.map(row)}</div>;
  return <WindowedRows entries={entries} row={row} scroller={scroller} gap={gap} className={className} />;
}

const indexOf = (el: Element | null) => {
  const at = el?.closest("[data-roster-index]")?.getAttribute("data-roster-index");
  return at == null ? null : Number(at);
};

function WindowedRows({ entries, row, scroller, gap, className }: Required<Omit<RosterRowsProps, "windowed">>) {
  const listRef = useRef<HTMLDivElement>(null);
  const [margin, setMargin] = useState(0);
  // The bot whose row has the focus, kept mounted wherever the list scrolls.
  const [focused, setFocused] = useState<string | null>(null);
  // A row the arrow keys moved to, focused once it is mounted.
  const [moveTo, setMoveTo] = useState<string | null>(null);
  const keep = focused ?? moveTo;
  const keepIndex = keep === null ? -1 : entries.findIndex((e) => e.bot.id === keep);

  const rangeExtractor = useCallback(
    (range: Range) => {
      const indexes = defaultRangeExtractor(range);
      if (keepIndex < 0 || indexes.includes(keepIndex)) return indexes;
      return [...indexes, keepIndex].sort((a, b) => a - b);
    },
    [keepIndex],
  );
  const virtualizer = useVirtualizer({
    count: entries.length,
    getScrollElement: () => scroller,
    estimateSize: (i) => (entries[i]?.bot.title ? TITLED_ROW_ESTIMATE : ROW_ESTIMATE),
    getItemKey: (i) => entries[i]!.bot.id,
    overscan: 6,
    gap,
    scrollMargin: margin,
    rangeExtractor,
    useFlushSync: false,
  });

  // Where the list starts in the scrolling column: what is above it (the
  // missions, the channels, kestas opened or closed) moves it, and the
  // sidebar renders again for each of those (a new `row`). One read a render
  // for the whole list.
  useLayoutEffect(() => {
    const list = listRef.current;
    if (!list || !scroller) return;
    const top = list.getBoundingClientRect().top - scroller.getBoundingClientRect().top + scroller.scrollTop;
    if (Math.abs(top - margin) >= 1) setMargin(top);
  }, [scroller, margin, row]);

  const items = virtualizer.getVirtualItems();
  useLayoutEffect(() => {
    if (moveTo === null) return;
    const el = listRef.current?.querySelector<HTMLElement>(`[data-roster-index] [data-bot-row="${CSS.escape(moveTo)}"]`);
    if (!el) return;
    el.focus();
    setMoveTo(null);
  }, [moveTo, items]);

  const onKeyDown = (e: KeyboardEvent<HTMLDivElement>) => {
    if (e.key !== "ArrowDown" && e.key !== "ArrowUp") return;
    const at = indexOf(e.target as Element);
    if (at === null || !(e.target as Element).hasAttribute("data-bot-row")) return;
    const to = e.key === "ArrowDown" ? at + 1 : at - 1;
    if (to < 0 || to >= entries.length) return;
    e.preventDefault();
    virtualizer.scrollToIndex(to, { align: "auto" });
    setMoveTo(entries[to]!.bot.id);
  };

  return (
    <div
      ref={listRef}
      className={`relative ${className}`}
      style={{ height: virtualizer.getTotalSize() }}
      onKeyDown={onKeyDown}
      onFocus={(e) => {
        const at = indexOf(e.target as Element);
        setFocused(at === null ? null : (entries[at]?.bot.id ?? null));
      }}
      onBlur={(e) => {
        if (!e.currentTarget.contains(e.relatedTarget as Node | null)) setFocused(null);
      }}
    >
      {items.map((item) => (
        <div
          key={item.key}
          data-index={item.index}
          data-roster-index={item.index}
          ref={virtualizer.measureElement}
          className="absolute left-0 w-full"
          style={{ top: item.start - virtualizer.options.scrollMargin }}
        >
          {row(entries[item.index]!)}
        </div>
      ))}
    </div>
  );
}
