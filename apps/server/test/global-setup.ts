// Bundles the server once for the tests that run it as a child process.
import { build } from "esbuild";
import path from "node:path";
import { fileURLToPath } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));
export const BUNDLE = path.join(here, "..", ".test-build", "tolvane-server.mjs");

export default async function setup(): Promise<void> {
  await build({
    entryPoints: [path.join(here, "..", "src", "main.ts")],
    outfile: BUNDLE,
    bundle: true,
    platform: "node",
    format: "esm",
    target: "node20",
    external: ["better-sqlite3"],
    logLevel: "warning",
  });
}
