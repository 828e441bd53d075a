// Builds the harness page once for every browser test file.
import { rmSync } from "node:fs";
import type { TestProject } from "vitest/node";
import { buildHarness } from "./lib/harness";

declare module "vitest" {
  export interface ProvidedContext {
    harnessDir: string;
  }
}

export default async function setup(project: TestProject) {
  const dir = await buildHarness();
  project.provide("harnessDir", dir);
  return () => rmSync(dir, { recursive: true, force: true });
}
