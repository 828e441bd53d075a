// Unmounts what a test rendered, so no component outlives its test; the
// page's focus guard runs as the start installs it (busy buttons ignore
// presses, a lost focus moves on).
import { afterEach } from "vitest";
import { cleanup } from "@testing-library/react";
import { startFocusGuard } from "../components/ui/successor";

startFocusGuard();
afterEach(() => cleanup());
