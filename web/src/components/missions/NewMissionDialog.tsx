// The dialog that creates a mission and opens its board once the mission is
// in the store.
import { useEffect, useRef, useState, type FormEvent } from "react";
import { useNavigate } from "@tanstack/react-router";
import { api } from "../../lib/api";
import { useApp } from "../../state/useApp";
import { ModelPicker } from "../ui/ModelPicker";
import { useModelChoice } from "../ui/defaultModel";
import { Field, FormDialog, TextField, useFormDraft } from "../ui";
import { FolderPicker } from "./FolderPicker";
import { KestaPicker } from "./KestaPicker";
import { browserTimezone, MISSION_DEFAULTS } from "./schedule";

/** How long the dialog waits for the new mission's frame before opening it anyway. */
export const ARRIVAL_WAIT_MS = 4_000;


export function NewMissionDialog({ onClose }: { onClose: () => void }) {
  const navigate = useNavigate();
  const form = useFormDraft({ name: "", description: "", goal: "", folder: "", bots: [] as string[] });
  const { draft, bind, set } = form;
  const [model, setModel] = useModelChoice();
  // The created mission's id while its frame has not reached the store.
  const [created, setCreated] = useState<string | null>(null);
  const closeRef = useRef(onClose);
  closeRef.current = onClose;

  // Open the new mission once the store has it (or after a short wait), so
  // its screen never says that it does not exist.
  useEffect(() => {
    if (created === null) return;
    const go = () => {
      closeRef.current();
      void navigate({ to: "/missions/$missionId", params: { missionId: created }, search: { tab: "board" } });
    };
    if (useApp.getState().missions[created]) return go();
    const timer = setTimeout(go, ARRIVAL_WAIT_MS);
    const stop = useApp.subscribe((s) => {
      if (s.missions[created]) go();
    });
    return () => {
      clearTimeout(timer);
      stop();
    };
  }, [created, navigate]);

  const { name, description, goal, folder, bots } = draft;
  const blank = name.trim() === "" || goal.trim() === "" || folder.trim() === "";

  const submit = (e: FormEvent) => {
    e.preventDefault();
    if (!model || blank) return;
    form.send(
      async () => {
        const { mission } = await api.createMission({
          name: name.trim(),
          description: description.trim(),
          goal: goal.trim(),
          folder: folder.trim(),
          bots,
          commanderModel: model,
          timezone: browserTimezone(),
          autoContinue: MISSION_DEFAULTS.autoContinue,
          evalSchedule: { kind: "interval", everyMinutes: MISSION_DEFAULTS.cadenceMinutes, startAt: Date.now() },
          maxRunsPerDay: MISSION_DEFAULTS.maxRunsPerDay,
        });
        if (typeof mission?.id !== "string" || mission.id === "") throw new Error("no mission in the answer");
        return mission.id;
      },
      setCreated,
    );
  };

  return (
    <FormDialog
      kind="new-mission"
      title="New mission"
      form={form}
      submit={{ label: "Create mission", busyLabel: "Creating…", disabled: form.busy || blank || !model }}
      onClose={onClose}
      onSubmit={submit}
      // The kesta picker holds forms of its own (a service key), so the
      // mission's form ends before it and its button points back to it.
      after={
        <>
          <div className="flex flex-col gap-1.5">
            <span className="text-sm font-medium text-fg">Kesta ({bots.length})</span>
            <KestaPicker value={bots} onChange={(ids) => set("bots", ids)} />
          </div>
          <div className="flex flex-col gap-1.5">
            <span className="text-sm font-medium text-fg">Commander model</span>
            <ModelPicker value={model} onChange={setModel} />
          </div>
        </>
      }
    >
      <div className="grid gap-4 min-[40rem]:grid-cols-2">
        <TextField
          label="Mission name" data-autofocus required maxLength={80} {...bind("name")} placeholder="Launch v2"
        />
        <TextField
          label="Short description" hint="Optional" maxLength={2000} {...bind("description")}
          placeholder="What this mission is about"
        />
      </div>
      <Field label="Goal" hint="A measurable outcome the Commander works toward">
        <textarea
          required
          rows={3}
          {...bind("goal")}
          placeholder="e.g. Ship v2 with test coverage above 80% and zero open P0 bugs."
          className="input resize-y"
        />
      </Field>
      <div className="flex flex-col gap-1.5">
        <label htmlFor="new-mission-folder" className="text-sm font-medium text-fg">
          Folder
        </label>
        <FolderPicker
          id="new-mission-folder"
          describedBy="new-mission-folder-hint"
          value={folder}
          onChange={(path) => set("folder", path)}
        />
        <span id="new-mission-folder-hint" className="text-xs text-muted">
          Where kesta bots do their work
        </span>
      </div>
    </FormDialog>
  );
}
