// The Markdown pre-check's cost on 60 KB texts, realistic and hostile:
// medians over many runs, and their ratio to the 1 ms target.
// Run: node bench/chat/precheck.mjs
import { build } from "esbuild";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";
import { median } from "../lib/median.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const out = mkdtempSync(path.join(tmpdir(), "tvn-bench-"));
const file = path.join(out, "bounds.mjs");
await build({ entryPoints: [path.join(here, "../../web/src/components/ui/markdownBounds.ts")], outfile: file, bundle: true, format: "esm", logLevel: "warning" });
const { markdownVerdict } = await import(pathToFileURL(file).href);
rmSync(out, { recursive: true, force: true });

const TARGET_MS = 1;
const SIZE = 60_000;
const fill = (unit) => unit.repeat(Math.ceil(SIZE / unit.length)).slice(0, SIZE);
const section =
  "## Notes\n\nSome **bold** text, a [link](https://example.com/a_b) and `code`.\n\n- one\n- two *three*\n  - four\n\n" +
  "| a | b |\n|---|---|\n| 1 | 2 |\n\n```ts\nconst x = [1, 2, 3].map((a) => a * 2);\n```\n\n";
const cases = {
  realistic: fill(section),
  "plain prose": fill("The quick brown fox jumps over the lazy dog. "),
  "nested quotes": fill(">"),
  "nested emphasis": fill("*a **b "),
  "nested links": fill("[a"),
  "table pipes": fill("|a"),
  "one long word": fill("www.example."),
};

console.log(`pre-check of ${SIZE} characters, target ${TARGET_MS} ms`);
for (const [name, text] of Object.entries(cases)) {
  for (let i = 0; i < 50; i++) markdownVerdict(text); // warm up
  const runs = [];
  let verdict = "";
  for (let i = 0; i < 200; i++) {
    const t = performance.now();
    verdict = markdownVerdict(text);
    runs.push(performance.now() - t);
  }
  const m = median(runs);
  console.log(`${name.padEnd(16)} median ${m.toFixed(3)} ms  ratio ${(m / TARGET_MS).toFixed(2)}  verdict ${verdict}`);
}
