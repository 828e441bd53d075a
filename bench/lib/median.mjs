// The one median of the benchmarks, for their drivers (Node) and their pages
// (bundled by Vite): the middle figure of an odd count, the mean of the two
// middle ones of an even count. Entries that are not numbers (a figure a
// round did not measure) are left out; with no figures it is NaN.
export function median(xs) {
  const s = xs.filter((x) => typeof x === "number" && !Number.isNaN(x)).sort((a, b) => a - b);
  if (s.length === 0) return NaN;
  const mid = s.length >> 1;
  return s.length % 2 ? s[mid] : (s[mid - 1] + s[mid]) / 2;
}
