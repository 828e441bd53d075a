// Imports a skill from a pasted SKILL.md or an https link to one: the server
// reads it into a preview first, and only "Save skill" stores it.
import { useRef, useState } from "react";
import type { SkillInput, SkillPreview, SourceInput } from "@tolvane/wire";
import { api } from "../../lib/api";
import { busyButton, ErrorLine, RichText } from "../ui";

const PLACEHOLDER = [
  "https://github.com/owner/repo/blob/main/skills/my-skill/SKILL.md",
  "",
  "or",
  "",
  "---",
  "name: my-skill",
].join("\n");

/** The preview request for the pasted text: a link when it begins with "https://" exactly, else the text itself. */
export function sourceOf(text: string): SourceInput {
  const source = text.trim();
  return source.startsWith("https://") ? { url: source } : { text: source };
}

function isSkillInput(v: unknown): v is SkillInput {
  const s = v as SkillInput | null;
  return (
    typeof s === "object" &&
    s !== null &&
    typeof s.name === "string" &&
    typeof s.description === "string" &&
    typeof s.body === "string"
  );
}

export function SkillImport({ onDone }: { onDone: () => void }) {
  const [text, setText] = useState("");
  const [preview, setPreview] = useState<SkillPreview | null>(null);
  const [error, setError] = useState<unknown>(null);
  const [busy, setBusy] = useState(false);
  // Bumped by every edit of the text: a preview answered for an older text is dropped.
  const edits = useRef(0);

  async function load() {
    const asked = edits.current;
    setBusy(true);
    setError(null);
    try {
      const answer = await api.previewSkill(sourceOf(text));
      if (asked !== edits.current) return;
      if (!isSkillInput(answer?.skill)) throw new Error("The server's preview was not a skill.");
      setPreview({ skill: answer.skill, exists: answer.exists === true });
    } catch (e) {
      if (asked === edits.current) setError(e);
    } finally {
      setBusy(false);
    }
  }

  async function save(skill: SkillInput) {
    setBusy(true);
    setError(null);
    try {
      await api.importSkill(skill);
      onDone();
    } catch (e) {
      // A failed import leaves the preview as it is, and says why.
      setError(e);
      setBusy(false);
    }
  }

  return (
    <div className="flex flex-col gap-4">
      <header className="flex flex-col gap-1">
        <h2 className="text-lg font-semibold text-fg">Import a skill</h2>
        <p className="text-sm text-muted">
          Paste a SKILL.md or an https link to one (GitHub links work). You’ll review it before anything is saved. Only
          the instructions are imported — never scripts.
        </p>
      </header>
      <textarea
        className="input font-mono text-sm"
        rows={6}
        aria-label="SKILL.md or link"
        placeholder={PLACEHOLDER}
        value={text}
        onChange={(e) => {
          edits.current++;
          setText(e.target.value);
          setPreview(null);
        }}
      />
      <ErrorLine error={error} />
      {preview ? (
        <section aria-label="Preview" className="flex flex-col gap-2 rounded-xl border border-line p-3">
          <p className="flex items-baseline gap-2">
            <span className="font-mono text-sm text-fg">{preview.skill.name}</span>
            {preview.exists ? <span className="text-xs text-danger">replaces existing</span> : null}
          </p>
          <p className="text-sm text-muted">{preview.skill.description}</p>
          <div className="max-h-64 overflow-y-auto rounded-lg bg-panel-2 p-3 text-sm">
            <RichText text={preview.skill.body} />
          </div>
        </section>
      ) : null}
      <div className="flex justify-end gap-2">
        <button type="button" className="btn btn-ghost" onClick={onDone}>
          Cancel
        </button>
        {preview ? (
          <button type="button" className="btn btn-primary" {...busyButton(busy)} onClick={() => void save(preview.skill)}>
            Save skill
          </button>
        ) : (
          <button type="button" className="btn btn-primary" {...busyButton(busy, text.trim() === "")} onClick={() => void load()}>
            Preview
          </button>
        )}
      </div>
    </div>
  );
}
