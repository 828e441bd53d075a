// The dialog that creates a channel, or edits and deletes one.
import { useMemo, useState, type FormEvent } from "react";
import { useNavigate } from "@tanstack/react-router";
import { Trash2 } from "lucide-react";
import { newChannelFields, type Channel, type ChannelCreateInput, type Responder } from "@tolvane/wire";
import { api } from "../../lib/api";
import { useRecords } from "../../state/useApp";
import { BotAvatar, busyButton, Field, FormDialog, Name, TextField, useFormDraft } from "../ui";
import { ResponderPicker } from "./ResponderPicker";

export interface ChannelForm {
  name: string;
  section: string;
  description: string;
  members: string[];
  responder: Responder;
  instructions: string;
  cwd: string;
}

/** The form of a channel, or of a new one (the wire's `newChannelFields`). */
export function initialForm(channel?: Channel): ChannelForm {
  const c = channel ?? { name: "", ...newChannelFields() };
  return {
    name: c.name,
    section: c.section ?? "",
    description: c.description,
    members: [...c.members],
    responder: c.responder,
    instructions: c.instructions,
    cwd: c.cwd ?? "",
  };
}

/** The request body: name, team and folder trimmed (empty ones null); a lead who is no member falls back to mentions. */
export function channelBody(form: ChannelForm): ChannelCreateInput {
  const section = form.section.trim();
  const cwd = form.cwd.trim();
  const r = form.responder;
  return {
    name: form.name.trim(),
    description: form.description,
    instructions: form.instructions,
    section: section === "" ? null : section,
    cwd: cwd === "" ? null : cwd,
    members: form.members,
    responder: r.kind === "member" && !form.members.includes(r.botId) ? { kind: "mentions" } : r,
  };
}

/** What the error line of a failed save or delete puts before the failure. */
export const failureLead = (what: "create" | "save" | "delete"): string => `Couldn't ${what} the channel`;


export function ChannelDialog({ channel, onClose }: { channel?: Channel; onClose: () => void }) {
  const navigate = useNavigate();
  const bots = useRecords("bots");
  const form = useFormDraft(() => initialForm(channel));
  const { draft, bind, busy, send } = form;
  const [confirming, setConfirming] = useState(false);

  const offered = useMemo(
    () => Object.values(bots).filter((b) => !b.hidden).sort((a, b) => a.name.localeCompare(b.name)),
    [bots],
  );
  const toggle = (id: string) =>
    form.update((f) => ({ ...f, members: f.members.includes(id) ? f.members.filter((m) => m !== id) : [...f.members, id] }));
  const blank = draft.name.trim() === "";

  const submit = (e: FormEvent) => {
    e.preventDefault();
    if (blank) return;
    const body = channelBody(draft);
    if (channel) send(() => api.patchChannel(channel.id, body), onClose, failureLead("save"));
    else
      send(
        () => api.createChannel(body),
        ({ thread }) => {
          onClose();
          void navigate({ to: "/chat/$threadId", params: { threadId: thread.id } });
        },
        failureLead("create"),
      );
  };

  const remove = () => {
    if (!channel) return;
    send(
      () => api.deleteChannel(channel.id),
      () => {
        onClose();
        void navigate({ to: "/" });
      },
      failureLead("delete"),
    );
  };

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
