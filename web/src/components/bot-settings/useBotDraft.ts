// The bot settings panel's profile draft and its actions: the draft lives
// while the panel's overlay is open for the bot (so that leaving the chat keeps it),
// Save sends it in one request, Cancel starts it afresh, and Delete removes
// the bot and goes home.
import { useEffect, useRef, useState } from "react";
import { useNavigate } from "@tanstack/react-router";
import type { Bot } from "@tolvane/wire";
import { api } from "../../lib/api";
import { draftOf, isDirty, patchOf, type Draft } from "./draft";
import { closeOverlay, useOverlay } from "../../state/overlays";
import { keepDraft, keptDraft } from "./store";

/** How long "Saved" shows after a save. */
export const SAVED_MS = 2000;

export function useBotDraft(bot: Bot) {
  const navigate = useNavigate();
  const opening = useOverlay("botSettings")?.opening ?? 0;
  const [draft, setDraft] = useState<Draft>(() => (keptDraft(opening, bot.id) as Draft | undefined) ?? draftOf(bot));
  useEffect(() => keepDraft(opening, bot.id, draft), [opening, bot.id, draft]);
  const [busy, setBusy] = useState(false);
  // The error line: a failed save (after what failed), or the draft's own problem.
  const [error, setError] = useState<{ error: unknown; lead?: string } | null>(null);
  const [saved, setSaved] = useState(false);
  const savedTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  useEffect(
    () => () => {
      if (savedTimer.current) clearTimeout(savedTimer.current);
    },
    [],
  );

  const dirty = isDirty(draft, bot);
  const change = (fields: Partial<Draft>) => setDraft((d) => ({ ...d, ...fields }));
  const close = () => closeOverlay("botSettings");

  const save = () => {
    if (draft.voice && draft.voice.voice.trim() === "") {
      setError({ error: "Choose a voice, or set the voice to Automatic." });
      return;
    }
    setBusy(true);
    setError(null);
    api
      .patchBot(bot.id, patchOf(draft))
      .then(
        () => {
          setSaved(true);
          if (savedTimer.current) clearTimeout(savedTimer.current);
          savedTimer.current = setTimeout(() => setSaved(false), SAVED_MS);
        },
        (e: unknown) => setError({ error: e, lead: "Couldn't save" }),
      )
      .finally(() => setBusy(false));
  };

  const cancel = () => {
    setDraft(draftOf(bot));
    setError(null);
  };

  const remove = () => {
    setBusy(true);
    api
      .deleteBot(bot.id)
      .catch(() => {})
      .finally(() => {
        close();
        void navigate({ to: "/" });
      });
  };

  return { draft, busy, error, saved, dirty, change, save, cancel, remove };
}
