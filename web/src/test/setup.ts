// Unmounts what a test rendered, so no component outlives its test, and
// puts every module's state back as it was at load, so no test sees another's;
// the page's focus guard runs as the start installs it (busy buttons ignore
// presses, a lost focus moves on).
import { afterEach } from "vitest";
import { cleanup, configure } from "@testing-library/react";
import { startFocusGuard } from "../components/ui/successor";
import { resetModuleState } from "../lib/moduleState";

// findBy* and waitFor wait for the thing itself: on a busy machine a lazily
// loaded view can take well over testing-library's default second to arrive.
// The limit stays under the suite's per-test timeout so a real miss still
// fails with testing-library's own message.
configure({ asyncUtilTimeout: 15_000 });

startFocusGuard();
afterEach(() => {
  cleanup();
  resetModuleState();
});
