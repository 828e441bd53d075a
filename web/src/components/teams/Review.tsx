import type { ReactNode } from "react";
import { AlarmClock, Hash, Plug, Sparkles, TriangleAlert, Upload, Users } from "lucide-react";
import type { TeamPreview, TeamPreviewBot } from "@tolvane/wire";
import { scheduleText } from "../../lib/text";

function skillStatus(status: string): string {
  if (status === "new") return "new";
  if (status === "same") return "already in your library";
  return "you have a different version — yours is kept";
}

/** A bot's approvals and apps line. */
export function botAccess(bot: TeamPreviewBot): string {
  const apps =
    bot.connectors === null
      ? " · all connected apps"
      : ` · apps: ${bot.connectors.length ? bot.connectors.join(", ") : "none"}`;
  return `Approvals: ${bot.approvalMode}${apps}`;
}

function Section({ icon, title, children }: { icon: ReactNode; title: string; children: ReactNode }) {
  return (
    <section className="flex flex-col gap-1.5">
      <h4 className="flex items-center gap-1.5 text-[11px] font-semibold uppercase tracking-wide text-muted">
        {icon}
        {title}
      </h4>
      {children}
    </section>
  );
}

/** What an import would add, with the buttons to go back or import. */
export function Review({
  preview,
  errors,
  busy,
  onBack,
  onImport,
}: {
  preview: TeamPreview;
  errors: string[];
  busy: boolean;
  onBack: () => void;
  onImport: () => void;
}) {
  return (
    <div className="flex flex-col gap-4">
      <div>
        <h3 className="text-base font-semibold">{preview.name}</h3>
        {preview.description ? <p className="text-sm">{preview.description}</p> : null}
        {preview.section !== preview.name ? (
          <p className="text-xs text-muted">Joins your sidebar as “{preview.section}”.</p>
        ) : null}
      </div>
      <div className="flex max-h-[45vh] flex-col gap-4 overflow-y-auto rounded-xl border border-line p-3">
        <Section icon={<Users size={13} aria-hidden />} title={`${preview.bots.length} bots`}>
          <ul className="flex flex-col gap-1.5 text-sm">
            {preview.bots.map((b) => (
              <li key={b.key}>
                <div className="flex flex-wrap items-center gap-1.5">
                  <span className="font-medium">{b.name}</span>
                  {b.title ? <span>· {b.title}</span> : null}
                  {b.chiefOfStaff ? (
                    <span className="rounded-full bg-accent/15 px-2 py-px text-[11px] text-accent">Chief of Staff</span>
                  ) : null}
                </div>
                <div className="text-xs text-muted">{botAccess(b)}</div>
              </li>
            ))}
          </ul>
        </Section>
        {preview.channels.length > 0 ? (
          <Section icon={<Hash size={13} aria-hidden />} title="Channels">
            <ul className="flex flex-col gap-1 text-sm">
              {preview.channels.map((c) => (
                <li key={c.key}>
                  #{c.name} · {c.members.length ? c.members.join(", ") : "no members"}
                </li>
              ))}
            </ul>
          </Section>
        ) : null}
        {preview.routines.length > 0 ? (
          <Section icon={<AlarmClock size={13} aria-hidden />} title="Routines (arrive paused)">
            <ul className="flex flex-col gap-1 text-sm">
              {preview.routines.map((r, i) => (
                <li key={i}>
                  {r.name} · {r.target} · {scheduleText(r.schedule)}
                </li>
              ))}
            </ul>
          </Section>
        ) : null}
        {preview.skills.length > 0 ? (
          <Section icon={<Sparkles size={13} aria-hidden />} title="Skills (arrive switched off)">
            <ul className="flex flex-col gap-1 text-sm">
              {preview.skills.map((s) => (
                <li key={s.name}>
                  <code className="font-mono text-xs">{s.name}</code> · {skillStatus(s.status)}
                </li>
              ))}
            </ul>
          </Section>
        ) : null}
        {preview.connectors.length > 0 ? (
          <Section icon={<Plug size={13} aria-hidden />} title="Apps this team uses">
            <div className="flex flex-wrap gap-1.5">
              {preview.connectors.map((c) => (
                <span
                  key={c.slug}
                  className={`rounded-full border border-line px-2 py-0.5 text-xs ${c.connected ? "text-ok" : "text-muted"}`}
                >
                  {c.name} · {c.connected ? "connected" : "connect after import"}
                </span>
              ))}
            </div>
          </Section>
        ) : null}
        {preview.warnings.map((w, i) => (
          <p key={i} className="flex items-start gap-2 text-xs text-muted">
            <TriangleAlert size={14} className="mt-px shrink-0 text-danger" aria-hidden />
            {w}
          </p>
        ))}
      </div>
      {errors.map((e, i) => (
        <p key={i} role="alert" className="text-sm text-danger">
          {e}
        </p>
      ))}
      <div className="flex justify-end gap-2">
        <button type="button" className="btn btn-ghost" onClick={onBack}>
          Back
        </button>
        <button type="button" className="btn btn-primary" disabled={busy} onClick={onImport}>
          <Upload size={15} aria-hidden />
          Import team
        </button>
      </div>
    </div>
  );
}
