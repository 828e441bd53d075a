import { defineConfig } from "vitest/config";
import { fileURLToPath } from "node:url";

// Browser end-to-end tests: headless Chromium against the stand-in server
// (build/bin/tolvane-server, built by "npm run build -w apps/server").
export default defineConfig({
  root: fileURLToPath(new URL(".", import.meta.url)),
  test: {
    include: ["**/*.test.ts"],
    environment: "node",
    globalSetup: ["./global-setup.ts"],
    testTimeout: 60_000,
    hookTimeout: 60_000,
    fileParallelism: false,
  },
});
