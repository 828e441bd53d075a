import { defineConfig } from "vitest/config";
import react from "@vitejs/plugin-react";

// Two suites: the unit and component tests in happy-dom, and the tests of
// the service worker and the stylesheet in a real headless Chromium (a build
// of the client served from 127.0.0.1).
export default defineConfig({
  plugins: [react()],
  test: {
    projects: [
      {
        extends: true,
        test: {
          name: "unit",
          environment: "happy-dom",
          include: ["src/**/*.test.{ts,tsx}"],
          setupFiles: ["src/test/setup.ts"],
          // A component test's first render loads its area's modules: on a
          // busy machine that alone can pass vitest's default 5 s.
          testTimeout: 20_000,
        },
      },
      {
        extends: true,
        test: {
          name: "browser",
          environment: "node",
          include: ["e2e-sw/**/*.test.ts"],
          testTimeout: 60_000,
          hookTimeout: 120_000,
        },
      },
    ],
  },
});
