// Sharing a team, its state and actions: the teams on offer, the one chosen
// and the file's name and description (each change drops the file made for
// the earlier inputs), the request that makes the file, its download and the
// copy, with its "Copied" for a moment.
import { useEffect, useMemo, useRef, useState } from "react";
import type { Bot, TeamExport } from "@tolvane/wire";
import { api } from "../../lib/api";
import { useRecords } from "../../state/useApp";

export const COPIED_MS = 1_500;
const REVOKE_MS = 1_000;

const sectionOf = (b: Bot) => b.section ?? "";

/** The teams that can be shared: every bot's section, by name, the bots without one last. */
export function offeredTeams(bots: readonly Bot[]): string[] {
  const named = [...new Set(bots.map(sectionOf))].filter((s) => s !== "");
  named.sort((a, b) => a.localeCompare(b));
  return bots.some((b) => sectionOf(b) === "") ? [...named, ""] : named;
}

/** Saves a text as a file through a temporary link to an object address. */
export function downloadText(text: string, filename: string): void {
  const url = URL.createObjectURL(new Blob([text], { type: "text/markdown" }));
  const link = document.createElement("a");
  link.href = url;
  link.download = filename;
  link.style.display = "none";
  document.body.append(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(url), REVOKE_MS);
}

export function useShareTeam(initialSection: string | undefined) {
  const botMap = useRecords("bots");
  // A mission's Commander belongs to its mission, not to a team.
  const bots = useMemo(() => Object.values(botMap).filter((b) => b.missionId === null), [botMap]);
  const teams = useMemo(() => offeredTeams(bots), [bots]);
  const [section, setSection] = useState(() =>
    initialSection && teams.includes(initialSection) ? initialSection : (teams[0] ?? ""),
  );
  const [name, setName] = useState("");
  const [description, setDescription] = useState("");
  const [result, setResult] = useState<TeamExport | null>(null);
  const [error, setError] = useState<unknown>(null);
  const [copied, setCopied] = useState(false);
  // Bumped by every change of the inputs: an answer for older inputs is dropped.
  const inputs = useRef(0);
  const copyTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  useEffect(
    () => () => {
      inputs.current++;
      clearTimeout(copyTimer.current);
    },
    [],
  );

  const chosen = teams.includes(section) ? section : (teams[0] ?? "");
  const members = bots.filter((b) => sectionOf(b) === chosen);
  const changed = () => {
    inputs.current++;
    setResult(null);
    setCopied(false);
  };

  const create = () => {
    setError(null);
    const asked = inputs.current;
    const body = {
      section: chosen,
      ...(name.trim() ? { name: name.trim() } : {}),
      ...(description.trim() ? { description: description.trim() } : {}),
    };
    api.exportTeam(body).then(
      (answer) => asked === inputs.current && setResult(answer),
      (err: unknown) => asked === inputs.current && setError(err),
    );
  };
  const copy = (text: string) => {
    navigator.clipboard.writeText(text).then(
      () => {
        setCopied(true);
        clearTimeout(copyTimer.current);
        copyTimer.current = setTimeout(() => setCopied(false), COPIED_MS);
      },
      () => {},
    );
  };

  const pickSection = (value: string) => {
    setSection(value);
    changed();
  };
  const typeName = (value: string) => {
    setName(value);
    changed();
  };
  const typeDescription = (value: string) => {
    setDescription(value);
    changed();
  };
  const download = (file: TeamExport) => downloadText(file.markdown, file.filename);

  return {
    empty: bots.length === 0, teams, chosen, members, name, description, pickSection, typeName, typeDescription,
    result, error, create, download, copy, copied,
  };
}
