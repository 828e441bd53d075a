// Moving bots between kestas by drag and drop. A bot row puts its id into
// the drag data; a drop target (a kesta group, or the "Bots" area for no
// kesta) accepts only that data and moves the bot with one request.
import { useCallback, useEffect, useRef, useState, type DragEvent } from "react";
import { api } from "../../lib/api";
import { useApp } from "../../state/useApp";
import { BOT_DRAG_TYPE } from "./kestas";

/** Starts a bot's drag: its id under the bot type, a move only. */
export function startBotDrag(event: DragEvent, botId: string): void {
  event.dataTransfer.setData(BOT_DRAG_TYPE, botId);
  event.dataTransfer.effectAllowed = "move";
}

const carriesBot = (event: DragEvent) => Array.from(event.dataTransfer.types).includes(BOT_DRAG_TYPE);

/** Moves the bot to `section` (null: out of every kesta) unless it is there already. */
export function moveBot(botId: string, section: string | null): void {
  const bot = useApp.getState().bots[botId];
  if (!bot || (bot.section || null) === section) return;
  api.patchBot(botId, { section }).catch(() => {
    // the list follows the live stream, so a failed move just shows nothing
  });
}

export interface BotDropTarget {
  /** A bot is being dragged over the target. */
  over: boolean;
  handlers: {
    onDragEnter(event: DragEvent): void;
    onDragOver(event: DragEvent): void;
    onDragLeave(event: DragEvent): void;
    onDrop(event: DragEvent): void;
  };
}

/**
 * A drop target for the kesta `section` (null for the "Bots" area). The
 * highlight counts enters and leaves instead of reading `relatedTarget`
 * (some engines leave it null on every leave), so moving between the
 * target's children keeps it; a drop or the end of the drag anywhere resets it.
 */
export function useBotDrop(section: string | null): BotDropTarget {
  const depth = useRef(0);
  const [over, setOver] = useState(false);

  const reset = useCallback(() => {
    depth.current = 0;
    setOver(false);
  }, []);

  useEffect(() => {
    if (!over) return;
    // A drag that ends elsewhere (Escape, a drop outside) sends no leave here.
    window.addEventListener("dragend", reset, true);
    window.addEventListener("drop", reset, true);
    return () => {
      window.removeEventListener("dragend", reset, true);
      window.removeEventListener("drop", reset, true);
    };
  }, [over, reset]);

  const onDragEnter = useCallback((event: DragEvent) => {
    if (!carriesBot(event)) return;
    event.preventDefault();
    depth.current += 1;
    setOver(true);
  }, []);

  const onDragOver = useCallback((event: DragEvent) => {
    if (!carriesBot(event)) return;
    event.preventDefault();
    event.dataTransfer.dropEffect = "move";
  }, []);

  const onDragLeave = useCallback((event: DragEvent) => {
    if (!carriesBot(event)) return;
    depth.current = Math.max(0, depth.current - 1);
    if (depth.current === 0) setOver(false);
  }, []);

  const onDrop = useCallback(
    (event: DragEvent) => {
      if (!carriesBot(event)) return;
      event.preventDefault();
      // Nested targets: the innermost one takes the drop.
      event.stopPropagation();
      reset();
      const id = event.dataTransfer.getData(BOT_DRAG_TYPE);
      if (id) moveBot(id, section);
    },
    [reset, section],
  );

  return { over, handlers: { onDragEnter, onDragOver, onDragLeave, onDrop } };
}

/** The highlight of a target a bot is dragged over. */
export const DROP_HIGHLIGHT = "bg-accent/10 [box-shadow:inset_0_0_0_1px_color-mix(in_oklab,var(--accent)_40%,transparent)]";
