// Bundles the server into build/bin/server/ (one ES module plus the native
// SQLite binding it loads) and writes the build/bin/tolvane-server launcher.

import { build } from "esbuild";
import { chmodSync, cpSync, mkdirSync, rmSync, writeFileSync, existsSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));
const root = path.resolve(here, "../..");
const binDir = path.join(root, "build", "bin");
const outDir = path.join(binDir, "server");
const modules = path.join(root, "node_modules");

rmSync(outDir, { recursive: true, force: true });
mkdirSync(outDir, { recursive: true });

await build({
  entryPoints: [path.join(here, "src", "main.ts")],
  outfile: path.join(outDir, "tolvane-server.mjs"),
  bundle: true,
  platform: "node",
  format: "esm",
  target: "node20",
  external: ["better-sqlite3"],
  sourcemap: "linked",
  logLevel: "warning",
});

// The native driver and the two small packages it loads its binding with.
const copy = (pkg, parts) => {
  for (const part of parts) {
    const from = path.join(modules, pkg, part);
    if (!existsSync(from)) throw new Error(`missing ${from}: run npm ci first`);
    cpSync(from, path.join(outDir, "node_modules", pkg, part), { recursive: true });
  }
};
copy("better-sqlite3", ["package.json", "lib", "build/Release/better_sqlite3.node", "LICENSE"]);
copy("bindings", ["package.json", "bindings.js", "LICENSE.md"]);
copy("file-uri-to-path", ["package.json", "index.js", "LICENSE"]);
writeFileSync(path.join(outDir, "package.json"), JSON.stringify({ type: "module", private: true }, null, 2) + "\n");

const launcher = path.join(binDir, "tolvane-server");
writeFileSync(
  launcher,
  `#!/bin/sh
# Starts the bundled local server with the node on PATH.
here=$(CDPATH= cd -- "$(dirname -- "$0")" && pwd -P)
exec node "$here/server/tolvane-server.mjs" "$@"
`,
);
chmodSync(launcher, 0o755);
console.log(`server bundle: ${path.relative(root, outDir)}; launcher: ${path.relative(root, launcher)}`);
