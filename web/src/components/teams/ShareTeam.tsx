// Sharing a team as a file: the team, the name and description the file
// gives it, then the file made, to download or copy.
import { Check, Download, TriangleAlert } from "lucide-react";
import { ErrorLine, Field } from "../ui";
import { useShareTeam } from "./useShareTeam";

export function ShareTeam({ initialSection }: { initialSection?: string }) {
  const {
    empty, teams, chosen, members, name, description, pickSection, typeName, typeDescription,
    result, error, create, download, copy, copied,
  } = useShareTeam(initialSection);

  if (empty) {
    return <p className="text-sm text-muted">Create some bots first — then you can share them as a team.</p>;
  }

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
            onChange={(e) => pickSection(e.target.value)}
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
            onChange={(e) => typeName(e.target.value)}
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
          onChange={(e) => typeDescription(e.target.value)}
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
              onClick={() => download(result)}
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
