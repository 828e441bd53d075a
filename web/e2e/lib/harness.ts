// Builds the test page (e2e/harness) with Vite into a temporary folder.
import { mkdtempSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { build } from "vite";

const here = path.dirname(fileURLToPath(import.meta.url));

export async function buildHarness(): Promise<string> {
  const outDir = mkdtempSync(path.join(tmpdir(), "tvn-harness-"));
  await build({
    configFile: false,
    root: path.resolve(here, "../harness"),
    base: "/",
    logLevel: "warn",
    build: { outDir, emptyOutDir: true, sourcemap: false, minify: false },
  });
  return outDir;
}
