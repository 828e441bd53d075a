// One bot in the sidebar: avatar, name and role, its marks and activity.
// A press opens the bot; a right click opens its menu; it can be dragged
// to another kesta.
import { memo, useLayoutEffect, useRef } from "react";
import { Crown, Pin } from "lucide-react";
import type { Bot, Thread } from "@tolvane/wire";
import { BotAvatar } from "../ui";
import { BOT_ACTIVITY_LABEL } from "../../lib/text";
import { startBotDrag } from "./useBotDrop";
import { moduleState } from "../../lib/moduleState";

export interface BotRowProps {
  bot: Bot;
  latest: Thread | null;
  unread: boolean;
  /** The bot's thread is open. */
  active: boolean;
  onOpen(bot: Bot, latest: Thread | null): void;
  onMenu(bot: Bot, x: number, y: number): void;
}

/**
 * The row's only tooltip is the bot's title; the name has one of its own
 * only while it is cut, to be read whole (a tooltip over the name would
 * otherwise stand over the bot's menu as it opens at the pointer).
 */
function titleWhenCut(el: HTMLElement | null, name: string): void {
  if (!el) return;
  if (el.scrollWidth > el.clientWidth) el.title = name;
  else el.removeAttribute("title");
}

// Names waiting to be measured. Rows mounted or renamed in one commit are
// measured together once it is done: every read first, over one layout, then
// every write. A read after each row's write would lay the page out again
// for every row.
const state = moduleState(() => ({ unmeasured: new Map<HTMLElement, string>() }));

function measureUnmeasured(): void {
  const cut: [HTMLElement, string, boolean][] = [];
  for (const [el, name] of state.unmeasured) if (el.isConnected) cut.push([el, name, el.scrollWidth > el.clientWidth]);
  state.unmeasured.clear();
  for (const [el, name, isCut] of cut) {
    if (isCut) el.title = name;
    else el.removeAttribute("title");
  }
}

function measureSoon(el: HTMLElement | null, name: string): void {
  if (!el) return;
  if (state.unmeasured.size === 0) queueMicrotask(measureUnmeasured);
  state.unmeasured.set(el, name);
}

export const BotRow = memo(function BotRow({ bot, latest, unread, active, onOpen, onMenu }: BotRowProps) {
  const nameRef = useRef<HTMLSpanElement>(null);
  useLayoutEffect(() => measureSoon(nameRef.current, bot.name), [bot.name]);
  const waiting = bot.activity === "waiting-on-you";
  const activity = BOT_ACTIVITY_LABEL[bot.activity] ?? "";
  return (
    <button
      type="button"
      draggable
      data-bot-row={bot.id}
      title={bot.title || undefined}
      onClick={() => onOpen(bot, latest)}
      // The sidebar may have changed width since: measured again as the pointer comes.
      onPointerEnter={() => titleWhenCut(nameRef.current, bot.name)}
      onContextMenu={(e) => {
        e.preventDefault();
        // From the keyboard (Shift+F10, the menu key) there is no pointer: the menu opens at the row.
        const r = e.currentTarget.getBoundingClientRect();
        const keyboard = e.clientX === 0 && e.clientY === 0;
        onMenu(bot, keyboard ? r.left + 16 : e.clientX, keyboard ? r.bottom : e.clientY);
      }}
      onDragStart={(e) => startBotDrag(e, bot.id)}
      className={`sidebar-row flex w-full items-center gap-2.5 rounded-lg px-2 py-1.5 text-left transition-colors ${
        active ? "row-active" : "hover:bg-hover"
      } ${bot.hidden ? "opacity-60" : ""}`}
    >
      <BotAvatar bot={bot} size="xs" />
      <span className="flex min-w-0 flex-1 flex-col">
        <span className="flex min-w-0 items-center gap-1">
          <span ref={nameRef} className={`truncate text-[13px] ${unread ? "font-semibold text-fg" : "text-fg/85"}`}>
            {bot.name}
          </span>
          {bot.chiefOfStaff && <Crown role="img" aria-label="Chief of Staff" className="size-3.5 shrink-0 text-[#edb200]" />}
          {bot.pinned && <Pin role="img" aria-label="Pinned" className="size-3 shrink-0 text-muted" />}
        </span>
        {bot.title && (
          <span title={bot.title} className="truncate text-[11px] text-muted">
            {bot.title}
          </span>
        )}
      </span>
      {activity && (
        <span className={`shrink-0 text-[11px] ${waiting ? "text-accent" : "text-muted"}`}>{activity}</span>
      )}
      {waiting ? (
        <span
          role="img"
          aria-label="Needs your answer"
          className="grid h-4 min-w-4 shrink-0 place-items-center rounded-full bg-accent px-1 text-[10px] font-bold text-accent-fg"
        >
          !
        </span>
      ) : (
        unread && <span role="img" aria-label="Unread" className="size-2 shrink-0 rounded-full bg-accent" />
      )}
    </button>
  );
});
