// The menu of one bot, opened by a right click on its row at the pointer.
// Every item starts its request without waiting and closes the menu; the
// lists follow when the live stream brings the change back.
import { useEffect, useLayoutEffect, useRef, useState, type ReactNode } from "react";
import { useNavigate } from "@tanstack/react-router";
import { Copy, Eye, EyeOff, FolderMinus, MessageSquarePlus, Pin, PinOff, Settings, Trash2 } from "lucide-react";
import type { Bot } from "@tolvane/wire";
import { api } from "../../lib/api";
import { singleFlight, type Flights } from "../../lib/singleFlight";
import { onMenuKeyDown, useDismiss, usePanelFocus } from "../ui";
import { copyName } from "./kestas";

export interface BotContextMenuProps {
  bot: Bot;
  x: number;
  y: number;
  onClose(): void;
  onSettings(bot: Bot): void;
}

/** Where a menu of the given size sits so it stays 8px inside the viewport (its top left corner first). */
export function placeMenu(x: number, y: number, width: number, height: number, vw: number, vh: number) {
  return { left: Math.max(8, Math.min(x, vw - width - 8)), top: Math.max(8, Math.min(y, vh - height - 8)) };
}

const ignore = () => {};

// The menu closes at the press, so its actions' flights outlive it: a
// second press on a menu opened again joins the request still travelling.
const flights: Flights = new Map();
const once = (key: string, action: () => Promise<unknown>) => () => singleFlight(flights, key, action);

export function BotContextMenu({ bot, x, y, onClose, onSettings }: BotContextMenuProps) {
  const ref = useRef<HTMLDivElement>(null);
  const navigate = useNavigate();
  const [confirming, setConfirming] = useState(false);
  const [pos, setPos] = useState({ left: x, top: y });
  // The labels show the bot as it was when the menu opened.
  const [shown] = useState(bot);
  useDismiss(ref, true, onClose);
  // Its first item takes the focus, which goes back to the bot's row when it closes.
  usePanelFocus(ref, true);
  useEffect(() => {
    if (confirming) ref.current?.querySelector<HTMLElement>(".btn-danger")?.focus();
  }, [confirming]);

  useLayoutEffect(() => {
    const el = ref.current;
    if (!el) return;
    const r = el.getBoundingClientRect();
    setPos(placeMenu(x, y, r.width, r.height, window.innerWidth, window.innerHeight));
  }, [x, y, confirming]);

  const run = (action: () => Promise<unknown> | void) => () => {
    onClose();
    const result = action();
    if (result) result.catch(ignore);
  };

  const items: { label: string; icon: ReactNode; action: () => Promise<unknown> | void }[] = [
    { label: "Settings…", icon: <Settings />, action: () => onSettings(shown) },
    {
      label: "New chat",
      icon: <MessageSquarePlus />,
      action: once(`new-chat:${shown.id}`, async () => {
        const { thread } = await api.createThread(shown.id);
        await navigate({ to: "/chat/$threadId", params: { threadId: thread.id } });
      }),
    },
    {
      label: shown.pinned ? "Unpin" : "Pin",
      icon: shown.pinned ? <PinOff /> : <Pin />,
      action: () => api.patchBot(shown.id, { pinned: !shown.pinned }),
    },
    {
      label: "Duplicate",
      icon: <Copy />,
      action: once(`duplicate:${shown.id}`, () =>
        api.createBot({
          name: copyName(shown.name),
          title: shown.title,
          description: shown.description,
          soul: shown.soul,
          model: shown.model,
          approvalMode: shown.approvalMode,
          computer: shown.computer,
          cwd: shown.cwd,
          section: shown.section,
        }),
      ),
    },
    {
      label: shown.hidden ? "Unhide" : "Hide",
      icon: shown.hidden ? <Eye /> : <EyeOff />,
      action: () => api.patchBot(shown.id, { hidden: !shown.hidden }),
    },
  ];
  if (shown.section) {
    items.push({
      label: `Remove from ${shown.section}`,
      icon: <FolderMinus />,
      action: () => api.patchBot(shown.id, { section: null }),
    });
  }

  return (
    <div
      ref={ref}
      role="menu"
      aria-label={`${shown.name} menu`}
      onKeyDown={onMenuKeyDown}
      style={{ left: pos.left, top: pos.top }}
      className="surface-float fixed z-50 max-h-[calc(100vh-1rem)] w-max max-w-[min(20rem,calc(100vw-1rem))] min-w-48 overflow-y-auto rounded-xl p-1 text-sm wrap-anywhere"
    >
      {items.map((item) => (
        <button
          key={item.label}
          type="button"
          role="menuitem"
          onClick={run(item.action)}
          className="flex min-h-9 w-full items-center gap-2.5 rounded-lg px-2.5 text-left text-fg hover:bg-hover [&>svg]:size-4 [&>svg]:shrink-0 [&>svg]:text-muted"
        >
          {item.icon}
          {item.label}
        </button>
      ))}
      <div className="my-1 border-t border-line" />
      {confirming ? (
        <div className="flex flex-col gap-2 p-2">
          <p className="text-xs text-muted">Delete {shown.name} and all its chats?</p>
          <button type="button" className="btn btn-danger w-full" onClick={run(once(`delete:${shown.id}`, () => api.deleteBot(shown.id)))}>
            Delete
          </button>
        </div>
      ) : (
        <button
          type="button"
          role="menuitem"
          onClick={() => setConfirming(true)}
          className="flex min-h-9 w-full items-center gap-2.5 rounded-lg px-2.5 text-left text-danger hover:bg-danger/10"
        >
          <Trash2 className="size-4" aria-hidden="true" />
          Delete…
        </button>
      )}
    </div>
  );
}
