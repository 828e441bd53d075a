// Unmounts what a test rendered, so no component outlives its test.
import { afterEach } from "vitest";
import { cleanup } from "@testing-library/react";

afterEach(() => cleanup());
