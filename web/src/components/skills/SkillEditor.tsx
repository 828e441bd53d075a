// Creates or edits one library skill: its name (lower case, fixed once the
// skill exists), when to use it, and its Markdown instructions.
import type { ChangeEvent } from "react";
import type { SkillInput } from "@tolvane/wire";
import { api } from "../../lib/api";
import { ErrorLine, Field, FormButtons, TextField, useFormDraft } from "../ui";

export const CHECK_NAME = "Check the name (lowercase-with-dashes) and description.";

/** The error line about a name, naming it (a blank name has none to name). */
export const checkName = (name: string): string =>
  name === "" ? CHECK_NAME : CHECK_NAME.replace("the name", `the name "${name}"`);
export const nameExists = (name: string): string => `A skill named "${name}" exists.`;
export const DESCRIPTION_MAX = 1024;

/** Puts `input`'s text in lower case where it stands, keeping the caret (and selection) where it was. */
function lowerInPlace(input: HTMLInputElement): string {
  const text = input.value;
  const lower = text.toLowerCase();
  if (lower === text) return text;
  // Lower-casing can change a text's length ("İ" becomes two code units): place the caret by its prefix.
  const at = (i: number | null) => (i === null ? null : text.slice(0, i).toLowerCase().length);
  const start = at(input.selectionStart);
  const end = at(input.selectionEnd);
  input.value = lower;
  if (start !== null && end !== null) input.setSelectionRange(start, end);
  return lower;
}

export interface SkillEditorProps {
  skill: SkillInput;
  isNew: boolean;
  /** Names already in the library: a new skill may not take one of them. */
  existingNames: readonly string[];
  /** Back to the list, after Cancel or a successful save. */
  onDone: () => void;
}

export function SkillEditor({ skill, isNew, existingNames, onDone }: SkillEditorProps) {
  const { draft, set, bind, error, setError, busy, send } = useFormDraft<SkillInput>(skill);

  const onName = (e: ChangeEvent<HTMLInputElement>) => set("name", lowerInPlace(e.target));

  function save() {
    const name = draft.name.trim();
    // "." and ".." would leave the skills' path; the server never sees them.
    if (name === "" || name === "." || name === "..") return setError(checkName(name));
    if (isNew && existingNames.includes(name)) return setError(nameExists(name));
    send(() => api.saveSkill(name, { description: draft.description, body: draft.body }), onDone);
  }

  const canSave = draft.name !== "" && draft.description.trim() !== "" && !busy;

  return (
    <form
      className="flex flex-col gap-4"
      onSubmit={(e) => {
        e.preventDefault();
        if (canSave) save();
      }}
    >
      <h2 className="text-lg font-semibold text-fg">{isNew ? "New skill" : `Edit ${skill.name}`}</h2>
      <TextField
        label="Name" hint="lowercase-with-dashes" aria-label="Skill name" value={draft.name} disabled={!isNew}
        spellCheck={false} autoCapitalize="off" onChange={onName} className="font-mono text-sm"
      />
      <TextField
        label="When to use it" aria-label="When to use it" maxLength={DESCRIPTION_MAX} {...bind("description")}
        className="text-sm"
      />
      <Field label="Instructions (Markdown)">
        <textarea className="input font-mono text-sm" aria-label="Instructions" rows={12} {...bind("body")} />
      </Field>
      <ErrorLine error={error} />
      <div className="flex gap-2">
        <FormButtons onCancel={onDone} label="Save" busy={busy} disabled={!canSave} />
      </div>
    </form>
  );
}
