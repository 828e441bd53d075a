// The month's spend and turns, the spend cap, and the usage by bot and by engine.
import { useEffect, useRef, useState } from "react";
import type { UsageRow, UsageSummary } from "@tolvane/wire";
import { api } from "../../lib/api";
import { useApp } from "../../state/useApp";
import { Field } from "../ui";
import { Heading } from "./Heading";
import { capOf, spendBar, tokens, usd, type BarTone } from "./format";

const BAR: Record<BarTone, string> = { danger: "bg-danger", warn: "bg-[#fac800]", accent: "bg-accent" };

function isSummary(v: unknown): v is UsageSummary {
  const s = v as UsageSummary | null;
  return (
    typeof s === "object" &&
    s !== null &&
    typeof s.month === "string" &&
    typeof s.totalCostUsd === "number" &&
    typeof s.turns === "number" &&
    Array.isArray(s.byBot) &&
    Array.isArray(s.byEngine)
  );
}

export function Stat({ label, value }: { label: string; value: string }) {
  return (
    <div className="flex flex-1 flex-col gap-1 rounded-xl border border-line px-4 py-3">
      <span className="text-xs text-muted">{label}</span>
      <span className="text-xl font-semibold text-fg tabular-nums">{value}</span>
    </div>
  );
}

export function UsageTable({ caption, rows }: { caption: string; rows: readonly UsageRow[] }) {
  return (
    <div className="table-box">
      <table className="w-full text-sm">
        <caption className="mb-1 text-left text-[11px] font-semibold tracking-wider text-muted uppercase">{caption}</caption>
        <thead>
          <tr className="border-b border-line text-xs text-muted">
            {/* The name keeps a share of a narrow table: the figures wrap at their spaces instead. */}
            <th className="w-2/5 py-1.5 text-left font-medium">Name</th>
            <th className="py-1.5 pl-2 text-right font-medium">Turns</th>
            <th className="py-1.5 pl-2 text-right font-medium">Tokens in / out</th>
            <th className="py-1.5 pl-2 text-right font-medium">Cost</th>
          </tr>
        </thead>
        <tbody>
          {rows.map((row) => (
            <tr key={row.key} className="border-b border-line/60 tabular-nums">
              <td className="py-1.5 text-fg wrap-anywhere">{row.label}</td>
              <td className="py-1.5 pl-2 text-right">{row.turns}</td>
              <td className="py-1.5 pl-2 text-right">
                {tokens(row.input)} / {tokens(row.output)}
              </td>
              <td className="py-1.5 pl-2 text-right">{usd(row.costUsd)}</td>
            </tr>
          ))}
        </tbody>
      </table>
    </div>
  );
}

export function UsageTab() {
  const storedCap = useApp((s) => s.settings.monthlyCapUsd);
  const [summary, setSummary] = useState<UsageSummary | null>(null);
  // Filled once when the tab is shown.
  const [cap, setCap] = useState(() => (storedCap === null ? "" : String(storedCap)));
  const latest = useRef(0);

  useEffect(() => {
    const n = ++latest.current;
    api.usage().then(
      (answer) => {
        if (n === latest.current && isSummary(answer)) setSummary(answer);
      },
      () => {},
    );
  }, [storedCap]);

  const saveCap = () => {
    const value = capOf(cap);
    if (value === undefined) return;
    api.patchSettings({ monthlyCapUsd: value }).catch(() => {});
  };

  const bar = summary ? spendBar(summary.totalCostUsd, summary.capUsd) : null;

  return (
    <div className="flex flex-col gap-5">
      <Heading title="Usage">
        Costs appear where the engine reports them (Claude does; subscription CLIs report the API-equivalent price).
      </Heading>
      {summary ? (
        <div className="flex gap-3">
          <Stat label={`Spend · ${summary.month}`} value={usd(summary.totalCostUsd)} />
          <Stat label="Turns" value={String(summary.turns)} />
        </div>
      ) : null}
      {bar ? (
        <div className="flex flex-col gap-1.5">
          <div className="h-2 overflow-hidden rounded-full bg-panel-2">
            <div data-tone={bar.tone} className={`h-full rounded-full ${BAR[bar.tone]}`} style={{ width: `${bar.percent}%` }} />
          </div>
          <span className="text-xs text-muted">{Math.round(bar.percent)}% of the monthly cap</span>
        </div>
      ) : null}
      <form
        className="flex items-start gap-2"
        onSubmit={(e) => {
          e.preventDefault();
          saveCap();
        }}
      >
        <div className="max-w-sm flex-1">
          <Field
            label="Monthly spend cap (USD)"
            hint="Bots pause when this month's spend reaches the cap. Leave empty for no cap."
          >
            <input
              className="input"
              inputMode="decimal"
              placeholder="No cap"
              value={cap}
              onChange={(e) => setCap(e.target.value)}
            />
          </Field>
        </div>
        <button type="submit" className="btn btn-secondary mt-7">
          Save
        </button>
      </form>
      {summary && summary.byBot.length > 0 ? <UsageTable caption="By bot" rows={summary.byBot} /> : null}
      {summary && summary.byEngine.length > 0 ? <UsageTable caption="By engine" rows={summary.byEngine} /> : null}
    </div>
  );
}
