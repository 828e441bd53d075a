// The dialog that creates a channel, or edits and deletes one.
import { Trash2 } from "lucide-react";
import type { Channel } from "@tolvane/wire";
import { BotAvatar, busyButton, Field, FormDialog, Name, TextField } from "../ui";
import { ResponderPicker } from "./ResponderPicker";
import { useChannelForm } from "./useChannelForm";

export function ChannelDialog({ channel, onClose }: { channel?: Channel; onClose: () => void }) {
  const { form, draft, bind, busy, bots, offered, toggle, blank, submit, confirming, setConfirming, remove } = useChannelForm(
    channel,
    onClose,
  );

  return (
    <FormDialog
      kind="channel"
      title={channel ? `#${channel.name}` : "New channel"}
      form={form}
      submit={{ label: channel ? "Save" : "Create channel", disabled: busy || blank }}
      onClose={onClose}
      onSubmit={submit}
      actions={
        channel &&
        (confirming ? (
          <span className="flex min-w-0 items-center gap-2">
            <span className="min-w-0 text-sm text-fg wrap-anywhere">Delete #{channel.name} and its history?</span>
            <button type="button" {...busyButton(busy)} onClick={remove} className="btn btn-danger">
              Delete
            </button>
          </span>
        ) : (
          <button type="button" onClick={() => setConfirming(true)} className="btn btn-danger">
            <Trash2 aria-hidden="true" className="size-4" />
            Delete channel
          </button>
        ))
      }
    >
      <div className="grid grid-cols-1 gap-4 sm:grid-cols-2">
        <TextField
          label="Name" data-autofocus required aria-label="Channel name" maxLength={80} {...bind("name")}
          placeholder="launch-plan"
        />
        <TextField
          label="Team" hint="Optional: groups it with a team in the sidebar" maxLength={80} {...bind("section")}
          placeholder="Growth"
        />
      </div>
      <TextField label="Purpose" maxLength={2000} {...bind("description")} placeholder="What this channel is for" />
      <fieldset className="min-w-0">
        <legend className="mb-2 text-sm font-medium text-fg">Members ({draft.members.length})</legend>
        {offered.length === 0 ? (
          <p className="text-sm text-muted">Create some bots first.</p>
        ) : (
          <div className="flex max-h-44 flex-wrap gap-1.5 overflow-y-auto">
            {offered.map((b) => {
              const member = draft.members.includes(b.id);
              return (
                <button
                  key={b.id}
                  type="button"
                  aria-pressed={member}
                  onClick={() => toggle(b.id)}
                  className={`inline-flex max-w-full items-center gap-1.5 rounded-full border py-1 pr-2.5 pl-1 text-sm transition-colors ${
                    member ? "border-accent/60 bg-accent/15 text-fg" : "border-line text-fg/85 hover:bg-hover"
                  }`}
                >
                  <BotAvatar bot={b} size="xs" />
                  <Name text={b.name} />
                </button>
              );
            })}
          </div>
        )}
      </fieldset>
      <ResponderPicker
        value={draft.responder}
        members={draft.members}
        bots={bots}
        onChange={(r) => form.set("responder", r)}
      />
      <Field label="Shared instructions" hint="Every member follows these in this channel">
        <textarea rows={4} {...bind("instructions")} className="input resize-y" />
      </Field>
      <TextField
        label="Working folder" hint="Optional: where members' commands run in this channel" {...bind("cwd")}
        placeholder="/Users/you/projects/app" className="font-mono text-sm"
      />
    </FormDialog>
  );
}
