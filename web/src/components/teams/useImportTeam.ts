// Importing a team, its state and actions: the address, the pasted text or
// the chosen file sent for a review, the review's preview, and the import
// it leads to; one request at a time, with the error line's failure.
import { useState, type FormEvent } from "react";
import type { SourceInput, TeamPreview } from "@tolvane/wire";
import { api } from "../../lib/api";
import { MAX_FILE_BYTES, TOO_LARGE } from "./problem";
import { useMounted } from "../ui/useMounted";

export function useImportTeam(link: { url?: string } | undefined, onImported: (threadId: string | undefined) => void) {
  const [url, setUrl] = useState(link?.url ?? "");
  // A later link's address goes only into an empty field: an address the
  // person typed, the pasted text and a review on screen all stay.
  const [seenLink, setSeenLink] = useState(link);
  if (link !== seenLink) {
    setSeenLink(link);
    if (link?.url && !url.trim()) setUrl(link.url);
  }
  const [text, setText] = useState("");
  const [preview, setPreview] = useState<TeamPreview | null>(null);
  const [error, setError] = useState<unknown>(null);
  const [busy, setBusy] = useState(false);
  const live = useMounted();

  const review = (source: SourceInput) => {
    setBusy(true);
    setError(null);
    setPreview(null);
    api.previewTeam(source).then(
      (answer) => live.current && setPreview(answer),
      (err: unknown) => live.current && setError(err),
    ).finally(() => live.current && setBusy(false));
  };

  const readFile = (file: File | undefined) => {
    if (!file) return;
    if (file.size > MAX_FILE_BYTES) {
      setError(TOO_LARGE);
      return;
    }
    file.text().then(
      (content) => live.current && review({ text: content }),
      (err: unknown) => live.current && setError(err),
    );
  };

  const importTeam = () => {
    if (!preview) return;
    setBusy(true);
    api.importTeam(preview.text).then(
      (answer) => live.current && onImported(typeof answer.threadId === "string" ? answer.threadId : undefined),
      (err: unknown) => {
        if (!live.current) return;
        setError(err);
        setBusy(false);
      },
    );
  };

  const submitUrl = (e: FormEvent) => {
    e.preventDefault();
    if (busy || !url.trim()) return;
    review({ url: url.trim() });
  };

  const back = () => setPreview(null);

  return { url, setUrl, text, setText, preview, error, busy, review, readFile, importTeam, back, submitUrl };
}
