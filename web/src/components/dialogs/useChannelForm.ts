// The channel dialog's form and its requests: the values (taken once, when
// the dialog opens), the members on offer, and the create, save and delete,
// each busy until it answers, closing the dialog (a new channel's
// conversation, or the start page after a delete, opening) or showing the
// failure in the error line.
import { useMemo, useState, type FormEvent } from "react";
import { useNavigate } from "@tanstack/react-router";
import { newChannelFields, type Channel, type ChannelCreateInput, type Responder } from "@tolvane/wire";
import { api } from "../../lib/api";
import { useRecords } from "../../state/useApp";
import { useFormDraft } from "../ui";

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

export function useChannelForm(channel: Channel | undefined, onClose: () => void) {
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

  return { form, draft, bind, busy, bots, offered, toggle, blank, submit, confirming, setConfirming, remove };
}
