// The Usage tab's number formats and its two small rules: what a typed cap
// means, and how full (and in which colour) the spend bar is.

/** Dollars: four decimals below $1, else two ($0.0123, $12.50). */
export function usd(amount: number): string {
  return `$${amount.toFixed(amount < 1 ? 4 : 2)}`;
}

/** Token counts: 1.2M, 4.6k, 999. */
export function tokens(count: number): string {
  if (count >= 1_000_000) return `${(count / 1_000_000).toFixed(1)}M`;
  if (count >= 1_000) return `${(count / 1_000).toFixed(1)}k`;
  return String(Math.round(count));
}

/**
 * The cap a typed text stands for: null (no cap) for a blank text, the number
 * for a finite number of at least 0, and undefined for anything else (not sent).
 */
export function capOf(text: string): number | null | undefined {
  const t = text.trim();
  if (t === "") return null;
  const n = Number(t);
  return Number.isFinite(n) && n >= 0 ? n : undefined;
}

export type BarTone = "danger" | "warn" | "accent";

/** The spend bar: its fill in per cent and colour; null when there is no (or a zero) cap. */
export function spendBar(spent: number, cap: number | null): { percent: number; tone: BarTone } | null {
  if (cap === null || !(cap > 0)) return null;
  const percent = Math.min(100, (spent / cap) * 100);
  return { percent, tone: percent >= 100 ? "danger" : percent > 80 ? "warn" : "accent" };
}
