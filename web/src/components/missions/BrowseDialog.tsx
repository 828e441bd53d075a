// The in-app folder browser: the server's listing of one folder at a time,
// starting from a typed path and falling back to the home folder.
import { useEffect, useRef, useState } from "react";
import { useVirtualizer } from "@tanstack/react-virtual";
import { ArrowUp, Folder, Home, X } from "lucide-react";
import type { DirListing } from "@tolvane/wire";
import { api } from "../../lib/api";
import { ErrorLine, Modal } from "../ui";
import { failed, type Failed } from "./kesta";

/** A folder row's height in pixels; only the rows near the viewport are mounted. */
const ROW = 32;

const MISSING_NOTE = "That folder doesn't exist yet — showing your home folder.";

export function BrowseDialog({ start, onPick, onClose }: { start: string | null; onPick(path: string): void; onClose(): void }) {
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
  return (
    <Modal
      kind="choose-folder"
      onClose={onClose}
      aria-label="Choose folder"
      className="m-auto max-h-[80vh] w-[min(32rem,calc(100vw-2rem))] rounded-2xl border border-line bg-elevated p-0 text-fg shadow-(--shadow)"
    >
      <div className="flex min-h-0 flex-col">
        <div className="flex items-center justify-between px-5 pt-4 pb-2">
          <h2 className="text-base font-semibold">Choose folder</h2>
          <button type="button" aria-label="Close" onClick={onClose} className="icon-btn">
            <X aria-hidden="true" className="size-4" />
          </button>
        </div>
        <div className="flex items-center gap-2 px-5 pb-2">
          <button
            type="button"
            disabled={!listing || listing.parent === null}
            onClick={() => listing?.parent && setRequested(listing.parent)}
            className="btn btn-secondary"
          >
            <ArrowUp aria-hidden="true" className="size-4" />
            Up
          </button>
          <button type="button" onClick={() => listing && setRequested(listing.home)} className="btn btn-secondary">
            <Home aria-hidden="true" className="size-4" />
            Home
          </button>
        </div>
        <p className="truncate px-5 pb-2 font-mono text-xs text-muted" title={shown ?? undefined}>
          {shown}
        </p>
        {note && <p className="px-5 pb-2 text-xs text-muted">{note}</p>}
        {error && <ErrorLine {...error} className="px-5 pb-2 text-sm" />}
        <div ref={scrollRef} className="dialog-body min-h-40 border-y border-line px-2 py-1">
          <ul aria-label="Folders" className="relative" style={{ height: virtualizer.getTotalSize() }}>
            {virtualizer.getVirtualItems().map((v) => {
              const d = dirs[v.index]!;
              return (
                <li key={v.key} className="absolute inset-x-0 top-0" style={{ height: ROW, transform: `translateY(${v.start}px)` }}>
                  <button
                    type="button"
                    onClick={() => setRequested(d.path)}
                    className="flex h-full w-full items-center gap-2 rounded-lg px-3 text-left text-sm hover:bg-hover"
                  >
                    <Folder aria-hidden="true" className="size-4 shrink-0 text-muted" />
                    <span className="truncate">{d.name}</span>
                  </button>
                </li>
              );
            })}
          </ul>
        </div>
        <div className="flex justify-end gap-2 px-5 py-3">
          <button type="button" onClick={onClose} className="btn btn-secondary">
            Cancel
          </button>
          <button
            type="button"
            disabled={!listing || answered !== requested}
            onClick={() => listing && answered === requested && onPick(listing.path)}
            className="btn btn-primary"
          >
            Use this folder
          </button>
        </div>
      </div>
    </Modal>
  );
}
