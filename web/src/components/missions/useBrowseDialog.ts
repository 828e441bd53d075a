// The folder browser's loading and actions: the listing of the folder asked
// for (falling back to the home folder with a note), the virtualised rows,
// going up, home or into a folder, and using the folder shown once its
// listing is in.
import { useEffect, useRef, useState } from "react";
import { useVirtualizer } from "@tanstack/react-virtual";
import type { DirListing } from "@tolvane/wire";
import { api } from "../../lib/api";
import { failed, type Failed } from "./kesta";

/** A folder row's height in pixels; only the rows near the viewport are mounted. */
export const ROW = 32;

const MISSING_NOTE = "That folder doesn't exist yet — showing your home folder.";

export function useBrowseDialog(start: string | null, onPick: (path: string) => void) {
  const [requested, setRequested] = useState<string | null>(start);
  const [listing, setListing] = useState<DirListing | null>(null);
  const [note, setNote] = useState<string | null>(null);
  const [error, setError] = useState<Failed | null>(null);
  // The requested path the shown listing answers; another while the next one loads.
  const [answered, setAnswered] = useState<string | null | undefined>(undefined);

  // Each requested path is listed once; an answer for a path no longer
  // requested, or after the browser closed, is dropped.
  useEffect(() => {
    let current = true;
    const show = (l: DirListing, withNote: string | null) => {
      if (!current) return;
      setListing(l);
      setNote(withNote);
      setError(null);
      setAnswered(requested);
    };
    api
      .dirs(requested ?? undefined)
      .then(
        (l) => show(l, null),
        () =>
          api
            .dirs()
            .then(
              (l) => show(l, MISSING_NOTE),
              (err: unknown) => current && setError(failed(err, "Couldn't list that folder")),
            ),
      );
    return () => {
      current = false;
    };
  }, [requested]);

  const scrollRef = useRef<HTMLDivElement>(null);
  const dirs = listing?.dirs ?? [];
  const virtualizer = useVirtualizer({
    count: dirs.length,
    getScrollElement: () => scrollRef.current,
    estimateSize: () => ROW,
    overscan: 8,
    getItemKey: (i) => dirs[i]!.path,
    initialRect: { width: 480, height: 360 },
    useFlushSync: false,
  });
  // A new listing starts at its top.
  useEffect(() => {
    if (scrollRef.current) scrollRef.current.scrollTop = 0;
  }, [listing]);

  const shown = listing?.path ?? requested;
  const up = () => listing?.parent && setRequested(listing.parent);
  const home = () => listing && setRequested(listing.home);
  const canPick = listing !== null && answered === requested;
  const pick = () => listing && answered === requested && onPick(listing.path);

  return { listing, note, error, shown, scrollRef, dirs, virtualizer, open: setRequested, up, home, canPick, pick };
}
