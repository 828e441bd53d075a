// The routine dialog's form and its save: the target choices, the values as
// they are edited (taken once, when the dialog opens), whether they can be
// sent, and the save, busy until it answers, which closes the dialog or
// shows the failure in the error line.
import { useMemo, type FormEvent } from "react";
import type { Routine } from "@tolvane/wire";
import { api } from "../../lib/api";
import { useRecords } from "../../state/useApp";
import { buildInput, formReady, initialForm, type RoutineForm } from "./routineForm";
import { useFormDraft, type FormDraft } from "../ui/useFormDraft";

export type SetField = FormDraft<RoutineForm>["set"];

export function useRoutineForm(routine: Routine | null, onClose: (saved?: Routine) => void) {
  const bots = useRecords("bots");
  const channels = useRecords("channels");
  const choices = useMemo(
    () => [
      ...Object.values(bots)
        .filter((b) => !b.hidden)
        .map((b) => ({ value: `bot:${b.id}`, label: b.name })),
      ...Object.values(channels).map((c) => ({ value: `channel:${c.id}`, label: `#${c.name}` })),
    ],
    [bots, channels],
  );
  const { draft: form, set, bind, update, error, busy, send } = useFormDraft<RoutineForm>(() =>
    initialForm(routine, choices[0]?.value ?? "", Date.now()),
  );
  const toggleDay = (day: number) =>
    update((f) => ({ ...f, days: f.days.includes(day) ? f.days.filter((d) => d !== day) : [...f.days, day] }));

  // A target outside the choices (a hidden or deleted one) shows the first
  // choice, but stays the routine's own until another is picked.
  const shownTarget = choices.some((c) => c.value === form.target) ? form.target : (choices[0]?.value ?? "");
  const canSubmit = !busy && formReady(form);

  const submit = (e: FormEvent) => {
    e.preventDefault();
    if (!canSubmit) return;
    const input = buildInput(form);
    send(() => (routine ? api.patchRoutine(routine.id, input) : api.createRoutine(input)), (answer) => onClose(answer.routine));
  };

  return { choices, form, set, bind, toggleDay, shownTarget, canSubmit, busy, error, submit };
}
