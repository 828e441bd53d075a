// Builds the pages the browser tests serve, each into a temporary folder of
// its own: the test pages (e2e/harness and the like) and the client itself.
import { mkdtempSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { build, type PluginOption } from "vite";

const here = path.dirname(fileURLToPath(import.meta.url));
const WEB_ROOT = path.resolve(here, "../..");

/** Builds the test page in `e2e/<folder>` (no config file of its own) and answers its output folder. */
export async function buildTestPage(folder: string, plugins: PluginOption[] = []): Promise<string> {
  const outDir = mkdtempSync(path.join(tmpdir(), `tvn-${folder}-`));
  await build({
    configFile: false,
    root: path.resolve(here, "..", folder),
    base: "/",
    logLevel: "warn",
    plugins,
    build: { outDir, emptyOutDir: true, sourcemap: false, minify: false },
  });
  return outDir;
}

export function buildHarness(): Promise<string> {
  return buildTestPage("harness");
}

export interface ClientBuildOptions {
  /**
   * Builds the client as it ships: under the test runner's environment the
   * build would be React's development one.
   */
  production?: boolean;
}

/** Builds the client with its own Vite config into a fresh folder named after `name`; answers the folder. */
export async function buildClient(name: string, options: ClientBuildOptions = {}): Promise<string> {
  const outDir = mkdtempSync(path.join(tmpdir(), `tvn-${name}-dist-`));
  const env = process.env.NODE_ENV;
  if (options.production) process.env.NODE_ENV = "production";
  try {
    await build({
      root: WEB_ROOT,
      configFile: path.join(WEB_ROOT, "vite.config.ts"),
      logLevel: "warn",
      build: { outDir, emptyOutDir: true, sourcemap: false },
    });
  } finally {
    if (options.production) {
      if (env === undefined) delete process.env.NODE_ENV;
      else process.env.NODE_ENV = env;
    }
  }
  return outDir;
}
