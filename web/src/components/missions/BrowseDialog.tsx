// The in-app folder browser: the server's listing of one folder at a time,
// starting from a typed path and falling back to the home folder.
import { ArrowUp, Folder, Home, X } from "lucide-react";
import { ErrorLine, Modal } from "../ui";
import { ROW, useBrowseDialog } from "./useBrowseDialog";

export function BrowseDialog({ start, onPick, onClose }: { start: string | null; onPick(path: string): void; onClose(): void }) {
  const { listing, note, error, shown, scrollRef, dirs, virtualizer, open, up, home, canPick, pick } = useBrowseDialog(
    start,
    onPick,
  );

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
            onClick={up}
            className="btn btn-secondary"
          >
            <ArrowUp aria-hidden="true" className="size-4" />
            Up
          </button>
          <button type="button" onClick={home} className="btn btn-secondary">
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
                    onClick={() => open(d.path)}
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
            disabled={!canPick}
            onClick={pick}
            className="btn btn-primary"
          >
            Use this folder
          </button>
        </div>
      </div>
    </Modal>
  );
}
