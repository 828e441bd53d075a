// What the bench pages share: the median of their samples, a pause, and
// the hand-over of their figures to the driver (bench/lib/driver.mjs waits
// for `window.bench`, or `window.benchError`).
declare global {
  interface Window {
    bench?: Record<string, number>;
    benchError?: string;
  }
}

export { median } from "./median.mjs";

export const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));

/** Runs the page's measurements and leaves their figures, or the error's stack, for the driver. */
export function report(run: () => Promise<Record<string, number>>): void {
  run().then(
    (r) => (window.bench = r),
    (e: unknown) => (window.benchError = String(e instanceof Error ? e.stack : e)),
  );
}
