import { useEffect, useMemo, useRef, useState } from "react";
import { Check, Download, TriangleAlert } from "lucide-react";
import type { Bot, TeamExport } from "@tolvane/wire";
import { api } from "../../lib/api";
import { useRecords } from "../../state/useApp";
import { ErrorLine, Field } from "../ui";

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

export function ShareTeam({ initialSection }: { initialSection?: string }) {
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

  if (bots.length === 0) {
    return <p className="text-sm text-muted">Create some bots first — then you can share them as a team.</p>;
  }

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

  return (
    <div className="flex flex-col gap-4">
      <p className="text-sm text-muted">
        A team file is plain Markdown: bots and their instructions, channels, routines and skills. It never includes
        models, computers, folders, keys or chat history.
      </p>
      <div className="grid gap-3 sm:grid-cols-2">
        <Field label="Team">
          <select
            className="input"
            value={chosen}
            onChange={(e) => {
              setSection(e.target.value);
              changed();
            }}
          >
            {teams.map((t) => (
              <option key={t} value={t}>
                {t === "" ? "Bots without a team" : t}
              </option>
            ))}
          </select>
        </Field>
        <Field label="Name in the file">
          <input
            className="input"
            maxLength={80}
            placeholder={chosen === "" ? "My team" : chosen}
            value={name}
            onChange={(e) => {
              setName(e.target.value);
              changed();
            }}
          />
        </Field>
      </div>
      <Field label="Description" hint="Shown to whoever imports it.">
        <textarea
          className="input resize-y"
          aria-label="Description"
          rows={2}
          maxLength={2000}
          value={description}
          onChange={(e) => {
            setDescription(e.target.value);
            changed();
          }}
        />
      </Field>
      <p className="text-xs text-muted">
        {members.length} {members.length === 1 ? "bot" : "bots"}: {members.map((b) => b.name).join(", ")}
      </p>
      <ErrorLine error={error} />
      {result === null ? (
        <div>
          <button type="button" className="btn btn-primary" disabled={members.length === 0} onClick={create}>
            Create team file
          </button>
        </div>
      ) : (
        <div className="flex flex-col gap-3 rounded-xl border border-line bg-panel-2 p-3">
          <p className="flex items-center gap-2 text-sm">
            <Check size={16} className="text-ok" aria-hidden />
            {result.counts.bots} bots · {result.counts.channels} channels · {result.counts.routines} routines ·{" "}
            {result.counts.skills} skills
          </p>
          {result.warnings.map((w, i) => (
            <p key={i} className="flex items-start gap-2 text-xs text-muted">
              <TriangleAlert size={14} className="mt-px shrink-0 text-danger" aria-hidden />
              {w}
            </p>
          ))}
          <div className="flex flex-wrap gap-2">
            {/* Made, the file is what the focus goes to: the button that made it is gone. */}
            <button
              type="button"
              className="btn btn-primary"
              data-autofocus
              onClick={() => downloadText(result.markdown, result.filename)}
            >
              <Download size={15} aria-hidden />
              <span className="wrap-anywhere">Download {result.filename}</span>
            </button>
            <button type="button" className="btn btn-secondary" onClick={() => copy(result.markdown)}>
              {copied ? (
                <>
                  <Check size={15} aria-hidden />
                  Copied
                </>
              ) : (
                "Copy"
              )}
            </button>
          </div>
        </div>
      )}
    </div>
  );
}
