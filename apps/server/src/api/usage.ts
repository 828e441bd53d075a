// A month's usage, by bot and by engine.

import type { UsageRow } from "@tolvane/wire";
import type { App } from "../context.js";
import { HttpError, invalid } from "../http.js";
import { newId } from "../store.js";
import { isObj } from "../valid.js";

export interface UsageEntry {
  id: string;
  month: string;
  botId: string;
  engineId: string;
  input: number;
  output: number;
  costUsd: number;
}

const monthOf = (t: number) => new Date(t).toISOString().slice(0, 7);

const count = (v: unknown) => typeof v === "number" && Number.isFinite(v) && v >= 0;

export const usageTestControls = {
  /** Adds usage rows with costs, one turn each; the month defaults to this one. */
  seed(app: App, rows: unknown): UsageEntry[] {
    const ok = (r: unknown): r is Omit<UsageEntry, "id" | "month"> & { month?: string } =>
      isObj(r) && typeof r.botId === "string" && typeof r.engineId === "string" &&
      count(r.input) && count(r.output) && count(r.costUsd) &&
      (r.month === undefined || (typeof r.month === "string" && /^\d{4}-(0[1-9]|1[0-2])$/.test(r.month)));
    if (!Array.isArray(rows) || !rows.every(ok)) {
      throw new HttpError(400, "invalid", ["rows must be {botId, engineId, input, output, costUsd, month?}"]);
    }
    return rows.map((r) => {
      const entry: UsageEntry = {
        id: newId("use"),
        month: r.month ?? monthOf(Date.now()),
        botId: r.botId,
        engineId: r.engineId,
        input: r.input,
        output: r.output,
        costUsd: r.costUsd,
      };
      app.docs.put("usage", entry.id, entry);
      return entry;
    });
  },
};

export function registerUsage(app: App): void {
  const r = app.router;
  const { store, docs } = app;

  r.add("usage", (ctx) => {
    const month = ctx.query.get("month") || monthOf(Date.now());
    if (!/^\d{4}-(0[1-9]|1[0-2])$/.test(month)) throw invalid("month must be YYYY-MM");
    const entries = docs.list<UsageEntry>("usage").filter((u) => u.month === month);
    const rows = (keyOf: (u: UsageEntry) => string, label: (k: string) => string): UsageRow[] => {
      const m = new Map<string, UsageRow>();
      for (const u of entries) {
        const k = keyOf(u);
        const row = m.get(k) ?? { key: k, label: label(k), turns: 0, input: 0, output: 0, costUsd: 0 };
        row.turns += 1;
        row.input += u.input;
        row.output += u.output;
        row.costUsd += u.costUsd;
        m.set(k, row);
      }
      return [...m.values()];
    };
    return {
      json: {
        month,
        totalCostUsd: entries.reduce((s, u) => s + u.costUsd, 0),
        turns: entries.length,
        capUsd: store.settings().monthlyCapUsd,
        byBot: rows((u) => u.botId, (k) => store.get("bot", k)?.name ?? "Deleted"),
        byEngine: rows((u) => u.engineId, (k) => app.engine.engines().find((e) => e.id === k)?.label ?? k),
      },
    };
  });
}
