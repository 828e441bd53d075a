// A folder on the server's computer: typed by hand, from the operating
// system's chooser that the server shows, or from the in-app browser where
// the server has no such chooser.
import { useState } from "react";
import { FolderOpen } from "lucide-react";
import { ApiError, api } from "../../lib/api";
import { BrowseDialog } from "./BrowseDialog";
import { moduleState } from "../../lib/moduleState";

/**
 * Set once the server answered that it cannot show a native chooser (a
 * paired phone, a computer without a display): from then on every picker of
 * the page goes straight to the in-app browser.
 */
const state = moduleState(() => ({ nativeUnavailable: false }));

export function FolderPicker({
  value,
  onChange,
  id,
  describedBy,
}: {
  value: string;
  onChange(path: string): void;
  id?: string;
  /** The id of the field's hint. */
  describedBy?: string;
}) {
  const [choosing, setChoosing] = useState(false);
  // The in-app browser's start folder while it is shown; null for the home folder.
  const [browsing, setBrowsing] = useState<{ start: string | null } | null>(null);

  const browse = async () => {
    const start = value.trim();
    const inApp = () => setBrowsing({ start: start === "" ? null : start });
    if (choosing) return;
    if (state.nativeUnavailable) return inApp();
    setChoosing(true);
    try {
      const { path } = await api.chooseFolder(start === "" ? undefined : start);
      if (typeof path === "string") onChange(path);
    } catch (err) {
      if (err instanceof ApiError && err.status === 501) state.nativeUnavailable = true;
      inApp();
    } finally {
      setChoosing(false);
    }
  };

  return (
    <div className="flex gap-2">
      <input
        id={id}
        aria-label={id ? undefined : "Folder"}
        aria-describedby={describedBy}
        value={value}
        onChange={(e) => onChange(e.target.value)}
        placeholder="/Users/you/projects/app"
        spellCheck={false}
        className="input min-w-0 flex-1 font-mono text-sm"
      />
      {/* Not disabled while the chooser is up: a disabled button drops the focus, which the browser then cannot give back. */}
      <button type="button" aria-disabled={choosing} onClick={() => void browse()} className="btn btn-secondary shrink-0">
        <FolderOpen aria-hidden="true" className="size-4" />
        Browse…
      </button>
      {browsing && (
        <BrowseDialog
          start={browsing.start}
          onPick={(path) => {
            onChange(path);
            setBrowsing(null);
          }}
          onClose={() => setBrowsing(null)}
        />
      )}
    </div>
  );
}
