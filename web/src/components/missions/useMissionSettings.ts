// The "Mission Goals" tab's state and actions: the values shown (the live
// mission under the person's edits), the save that sends only what changed,
// the delete behind its confirmation, and the evaluation history.
import { useEffect, useState, type ChangeEvent, type FocusEvent } from "react";
import { useNavigate } from "@tanstack/react-router";
import type { Mission, MissionRun } from "@tolvane/wire";
import { api } from "../../lib/api";
import { useListEffect } from "../ui/useListEffect";
import { withoutSent } from "../../lib/drafts";
import { useApp } from "../../state/useApp";
import { failed, useKesta, type Failed } from "./kesta";
import { cadenceOf, maxRunsValue, saveBody, type SettingsField, type SettingsValues } from "./schedule";

export function useMissionSettings(mission: Mission) {
  const navigate = useNavigate();
  const kesta = useKesta(mission);
  const commanderModel = useApp((s) => s.bots[mission.commanderId]?.model ?? null);
  const [edits, setEdits] = useState<Partial<SettingsValues>>({});
  const [busy, setBusy] = useState(false);
  const [saved, setSaved] = useState(false);
  const [error, setError] = useState<Failed | null>(null);
  const [confirmDelete, setConfirmDelete] = useState(false);
  const [deleting, setDeleting] = useState(false);
  // What is typed in "Max evaluations per day" while it has the focus; it is converted on leaving.
  const [maxText, setMaxText] = useState<string | null>(null);

  const live: SettingsValues = {
    name: mission.name,
    description: mission.description,
    goal: mission.goal,
    folder: mission.folder,
    bots: kesta.map((b) => b.id),
    commanderModel,
    evalSchedule: mission.evalSchedule,
    autoContinue: mission.autoContinue,
    maxRunsPerDay: mission.maxRunsPerDay,
  };
  const shown: SettingsValues = { ...live, ...edits };
  const touched = new Set(Object.keys(edits) as SettingsField[]);
  const edit = <K extends SettingsField>(field: K, value: SettingsValues[K]) => setEdits((e) => ({ ...e, [field]: value }));

  useEffect(() => {
    if (!saved) return;
    const timer = setTimeout(() => setSaved(false), 2_000);
    return () => clearTimeout(timer);
  }, [saved]);

  const save = async () => {
    setBusy(true);
    setError(null);
    const sent = edits;
    try {
      const body = saveBody(touched, shown);
      if (Object.keys(body).length > 0) await api.patchMission(mission.id, body);
      setEdits((now) => withoutSent(now, sent));
      setSaved(true);
    } catch (err) {
      setError(failed(err, "Couldn't save"));
    } finally {
      setBusy(false);
    }
  };

  const remove = async () => {
    setDeleting(true);
    setError(null);
    try {
      await api.deleteMission(mission.id);
      void navigate({ to: "/" });
    } catch (err) {
      setError(failed(err, "Couldn't delete the mission"));
      setDeleting(false);
    }
  };

  /** The "Max evaluations per day" input's value and handlers. */
  const maxRuns = {
    value: maxText ?? shown.maxRunsPerDay,
    onFocus: (e: FocusEvent<HTMLInputElement>) => setMaxText(e.target.value),
    onChange: (e: ChangeEvent<HTMLInputElement>) => {
      setMaxText(e.target.value);
      edit("maxRunsPerDay", maxRunsValue(e.target.value));
    },
    onBlur: () => setMaxText(null),
  };

  const cadence = cadenceOf(shown.evalSchedule);
  const blank = shown.name.trim() === "" || shown.goal.trim() === "" || shown.folder.trim() === "";
  const unsavable = touched.size === 0 || blank || !shown.commanderModel;

  return { shown, edit, cadence, maxRuns, busy, saved, error, unsavable, save, confirmDelete, setConfirmDelete, deleting, remove };
}

/** The mission's evaluations, fetched again on every run frame; only the newest answer counts. */
export function useMissionRuns(missionId: string): MissionRun[] | null {
  const version = useApp((s) => s.missionRunsVersion);

  const [runs] = useListEffect(() => api.missionRuns(missionId), [missionId, version], (answer) =>
    Array.isArray(answer.runs) ? answer.runs : [],
  );

  return runs;
}
