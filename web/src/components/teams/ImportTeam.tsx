// Importing a team: from a file chosen or dropped, pasted text or an
// address, reviewed before anything is added.
import { useRef } from "react";
import { FileText, Link2 } from "lucide-react";
import { Review } from "./Review";
import { busyButton, ErrorLine } from "../ui";
import { useImportTeam } from "./useImportTeam";

export function ImportTeam({
  link,
  onImported,
}: {
  /** The import the dialog was opened for, or the import link that came last: its address fills the field. */
  link?: { url?: string };
  /** Called after a successful import, with the conversation to open, if any. */
  onImported: (threadId: string | undefined) => void;
}) {
  const { url, setUrl, text, setText, preview, error, busy, review, readFile, importTeam, back, submitUrl } = useImportTeam(
    link,
    onImported,
  );
  const chooser = useRef<HTMLInputElement>(null);

  if (preview) {
    return (
      <Review preview={preview} error={error} busy={busy} onBack={back} onImport={importTeam} />
    );
  }

  return (
    <div className="flex flex-col gap-4">
      <p className="text-sm text-muted">
        Import a team someone shared. You'll review everything before it's added; routines arrive paused and skills
        switched off.
      </p>
      <button
        type="button"
        data-drop-zone
        className="flex flex-col items-center gap-2 rounded-xl border-2 border-dashed border-line-strong px-4 py-8 text-sm text-muted hover:bg-hover disabled:opacity-50"
        {...busyButton(busy)}
        onClick={() => chooser.current?.click()}
        onDragOver={(e) => {
          e.preventDefault();
          e.dataTransfer.dropEffect = "copy";
        }}
        onDrop={(e) => {
          e.preventDefault();
          if (!busy) readFile(e.dataTransfer.files[0]);
        }}
      >
        <FileText size={24} aria-hidden />
        Choose or drop a team file (.md)
      </button>
      <input
        ref={chooser}
        type="file"
        hidden
        accept=".md,.markdown,text/markdown,text/plain"
        onChange={(e) => {
          readFile(e.target.files?.[0]);
          e.target.value = "";
        }}
      />
      <div className="flex flex-col gap-2">
        <textarea
          className="input resize-y font-mono text-xs"
          rows={4}
          aria-label="Team package text"
          placeholder="Paste a team package (Markdown)…"
          disabled={busy}
          value={text}
          onChange={(e) => setText(e.target.value)}
        />
        <div>
          <button
            type="button"
            className="btn btn-secondary"
            {...busyButton(busy, !text.trim())}
            onClick={() => review({ text })}
          >
            Preview
          </button>
        </div>
      </div>
      <form className="flex items-center gap-2" onSubmit={submitUrl}>
        <Link2 size={16} className="shrink-0 text-muted" aria-hidden />
        <input
          className="input min-w-0 flex-1"
          inputMode="url"
          aria-label="Team package URL"
          placeholder="https://github.com/someone/teams/blob/main/team.md"
          value={url}
          onChange={(e) => setUrl(e.target.value)}
        />
        <button type="submit" className="btn btn-primary" {...busyButton(busy, !url.trim())}>
          Review
        </button>
      </form>
      <ErrorLine
        error={error}
        lead="This team can't be imported"
        className="rounded-xl border border-danger/40 bg-danger/10 p-3 text-sm"
      />
    </div>
  );
}
