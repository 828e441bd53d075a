// The dialog that creates a bot and opens its first conversation.
import type { FormEvent } from "react";
import { useNavigate } from "@tanstack/react-router";
import { newBotFields } from "@tolvane/wire";
import { api } from "../../lib/api";
import { ModelPicker } from "../ui/ModelPicker";
import { Field, FormDialog, PermissionsSection, TextField, useFormDraft } from "../ui";
import { useModelChoice } from "../ui/defaultModel";


export function NewBotDialog({ onClose }: { onClose: () => void }) {
  const navigate = useNavigate();
  const form = useFormDraft(() => {
    const { title, soul, approvalMode } = newBotFields();
    return { name: "", title, soul, approvalMode };
  });
  const { draft, bind } = form;
  const [model, setModel] = useModelChoice();
  const blank = draft.name.trim() === "";

  const submit = (e: FormEvent) => {
    e.preventDefault();
    if (blank) return;
    form.send(
      () => api.createBot({ ...draft, model }),
      ({ thread }) => {
        onClose();
        void navigate({ to: "/chat/$threadId", params: { threadId: thread.id } });
      },
      "Couldn't create the bot",
    );
  };

  const button = { label: "Create bot", busyLabel: "Creating…", disabled: form.busy || blank };
  return (
    <FormDialog kind="new-bot" title="New bot" width="narrow" form={form} submit={button} onClose={onClose} onSubmit={submit}>
      <TextField
        label="Name" data-autofocus required maxLength={80} {...bind("name")} placeholder="e.g. Research Scout"
      />
      <TextField
        label="Role" hint="Shown under the name in the sidebar" maxLength={120} {...bind("title")}
        placeholder="e.g. Finds and summarises sources"
      />
      <Field label="Model">
        <ModelPicker value={model} onChange={setModel} />
      </Field>
      <Field label="Personality & instructions" hint="How this bot should think, talk and work">
        <textarea rows={5} {...bind("soul")} className="input resize-y" />
      </Field>
      <PermissionsSection value={draft.approvalMode} onChange={(mode) => form.set("approvalMode", mode)} />
    </FormDialog>
  );
}
