import { useMemo, useRef, type ReactNode } from "react";
import { observeElementRect, useVirtualizer } from "@tanstack/react-virtual";
import { AlarmClock, Hash, Plug, Sparkles, TriangleAlert, Upload, Users } from "lucide-react";
import type {
  TeamPreview,
  TeamPreviewBot,
  TeamPreviewChannel,
  TeamPreviewConnector,
  TeamPreviewRoutine,
  TeamPreviewSkill,
} from "@tolvane/wire";
import { scheduleText } from "../../lib/text";
import { busyButton, ErrorLine } from "../ui";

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

/** One line of the review's scrolling area. */
type Line =
  | { kind: "heading"; icon: ReactNode; title: string }
  | { kind: "bot"; bot: TeamPreviewBot }
  | { kind: "channel"; channel: TeamPreviewChannel }
  | { kind: "routine"; routine: TeamPreviewRoutine }
  | { kind: "skill"; skill: TeamPreviewSkill }
  | { kind: "apps"; connectors: TeamPreviewConnector[] }
  | { kind: "warning"; text: string };

/** A line with the space below it, in pixels. */
interface Placed {
  line: Line;
  space: number;
}

// Spaces: under a heading and between bots 6, between other rows 4, between sections 16.
const IN_SECTION = 6;
const IN_LIST = 4;
const BETWEEN = 16;

/** Every line of the review in order: each section's heading, then its rows; the warnings last. */
function reviewLines(preview: TeamPreview): Placed[] {
  const out: Placed[] = [];
  const section = (heading: Line, rows: Line[], space: number) => {
    out.push({ line: heading, space: IN_SECTION });
    rows.forEach((line, i) => out.push({ line, space: i === rows.length - 1 ? BETWEEN : space }));
  };
  const icon = (Icon: typeof Users) => <Icon size={13} aria-hidden />;
  section(
    { kind: "heading", icon: icon(Users), title: `${preview.bots.length} bots` },
    preview.bots.map((bot) => ({ kind: "bot", bot })),
    IN_SECTION,
  );
  if (preview.channels.length > 0)
    section(
      { kind: "heading", icon: icon(Hash), title: "Channels" },
      preview.channels.map((channel) => ({ kind: "channel", channel })),
      IN_LIST,
    );
  if (preview.routines.length > 0)
    section(
      { kind: "heading", icon: icon(AlarmClock), title: "Routines (arrive paused)" },
      preview.routines.map((routine) => ({ kind: "routine", routine })),
      IN_LIST,
    );
  if (preview.skills.length > 0)
    section(
      { kind: "heading", icon: icon(Sparkles), title: "Skills (arrive switched off)" },
      preview.skills.map((skill) => ({ kind: "skill", skill })),
      IN_LIST,
    );
  if (preview.connectors.length > 0)
    section(
      { kind: "heading", icon: icon(Plug), title: "Apps this team uses" },
      [{ kind: "apps", connectors: preview.connectors }],
      IN_LIST,
    );
  for (const text of preview.warnings) out.push({ line: { kind: "warning", text }, space: BETWEEN });
  if (out.length) out[out.length - 1]!.space = 0;
  return out;
}

/** Likely heights in pixels, until a line is drawn and measured. */
const ESTIMATE: Record<Line["kind"], number> = {
  heading: 16,
  bot: 36,
  channel: 20,
  routine: 20,
  skill: 20,
  apps: 24,
  warning: 16,
};

function LineView({ line }: { line: Line }) {
  switch (line.kind) {
    case "heading":
      return (
        <h4 className="flex items-center gap-1.5 text-[11px] font-semibold uppercase tracking-wide text-muted">
          {line.icon}
          {line.title}
        </h4>
      );
    case "bot": {
      const b = line.bot;
      return (
        <div className="text-sm">
          <div className="flex flex-wrap items-center gap-1.5 wrap-anywhere">
            <span className="font-medium">{b.name}</span>
            {b.title ? <span>· {b.title}</span> : null}
            {b.chiefOfStaff ? (
              <span className="rounded-full bg-accent/15 px-2 py-px text-[11px] text-accent">Chief of Staff</span>
            ) : null}
          </div>
          <div className="text-xs text-muted">{botAccess(b)}</div>
        </div>
      );
    }
    case "channel": {
      const c = line.channel;
      return (
        <div className="text-sm">
          #{c.name} · {c.members.length ? c.members.join(", ") : "no members"}
        </div>
      );
    }
    case "routine": {
      const r = line.routine;
      return (
        <div className="text-sm">
          {r.name} · {r.target} · {scheduleText(r.schedule)}
        </div>
      );
    }
    case "skill":
      return (
        <div className="text-sm">
          <code className="font-mono text-xs">{line.skill.name}</code> · {skillStatus(line.skill.status)}
        </div>
      );
    case "apps":
      return (
        <div className="flex flex-wrap gap-1.5 wrap-anywhere">
          {line.connectors.map((c) => (
            <span
              key={c.slug}
              className={`rounded-full border border-line px-2 py-0.5 text-xs ${c.connected ? "text-ok" : "text-muted"}`}
            >
              {c.name} · {c.connected ? "connected" : "connect after import"}
            </span>
          ))}
        </div>
      );
    case "warning":
      return (
        <p className="flex items-start gap-2 text-xs text-muted">
          <TriangleAlert size={14} className="mt-px shrink-0 text-danger" aria-hidden />
          {line.text}
        </p>
      );
  }
}

/** The area's padding, in pixels. */
const PADDING = 12;
/** The area's height before it is laid out, and while it has none (where nothing lays out). */
const INITIAL_HEIGHT = 400;

/**
 * The review's scrolling area: one list of lines in which only those near
 * its viewport are mounted, each measured as drawn, since a team file may
 * hold ten thousand bots.
 */
function ReviewLines({ preview }: { preview: TeamPreview }) {
  const scroller = useRef<HTMLDivElement>(null);
  const lines = useMemo(() => reviewLines(preview), [preview]);
  const virtualizer = useVirtualizer({
    count: lines.length,
    getScrollElement: () => scroller.current,
    estimateSize: (i) => ESTIMATE[lines[i]!.line.kind] + lines[i]!.space,
    overscan: 8,
    paddingStart: PADDING,
    paddingEnd: PADDING,
    initialRect: { width: 0, height: INITIAL_HEIGHT },
    observeElementRect: (instance, report) =>
      observeElementRect(instance, (rect) => report(rect.height > 0 ? rect : { ...rect, height: INITIAL_HEIGHT })),
    useFlushSync: false,
  });
  return (
    <div ref={scroller} className="max-h-[45vh] min-h-24 overflow-y-auto rounded-xl border border-line">
      <div className="relative" style={{ height: virtualizer.getTotalSize() }}>
        {virtualizer.getVirtualItems().map((row) => {
          const { line, space } = lines[row.index]!;
          return (
            <div
              key={row.key}
              data-index={row.index}
              ref={virtualizer.measureElement}
              className="absolute inset-x-3"
              style={{ top: row.start, paddingBottom: space }}
            >
              <LineView line={line} />
            </div>
          );
        })}
      </div>
    </div>
  );
}

/** What an import would add, with the buttons to go back or import. */
export function Review({
  preview,
  error,
  busy,
  onBack,
  onImport,
}: {
  preview: TeamPreview;
  /** The failed import, shown under the review. */
  error: unknown;
  busy: boolean;
  onBack: () => void;
  onImport: () => void;
}) {
  // Where the dialog is short, the list of what will be added gives up its
  // height first, so that the errors and the buttons stay in view.
  return (
    <div className="flex min-h-0 flex-col gap-4">
      <div className="shrink-0">
        <h3 className="text-base font-semibold">{preview.name}</h3>
        {preview.description ? <p className="text-sm">{preview.description}</p> : null}
        {preview.section !== preview.name ? (
          <p className="text-xs text-muted">Joins your sidebar as “{preview.section}”.</p>
        ) : null}
      </div>
      <ReviewLines preview={preview} />
      <ErrorLine error={error} className="shrink-0 text-sm" />
      <div className="flex shrink-0 justify-end gap-2">
        <button type="button" className="btn btn-ghost" onClick={onBack}>
          Back
        </button>
        <button type="button" className="btn btn-primary" {...busyButton(busy)} onClick={onImport}>
          <Upload size={15} aria-hidden />
          Import team
        </button>
      </div>
    </div>
  );
}
