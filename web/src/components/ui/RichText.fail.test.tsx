import { describe, expect, it, vi } from "vitest";
import { render } from "@testing-library/react";
import { RichText } from "./RichText";

// The renderer's chunk cannot be fetched.
vi.mock("./Markdown", () => {
  throw new Error("Failed to fetch dynamically imported module");
});

describe("RichText without its renderer", () => {
  it("keeps showing the plain text once the load has failed", async () => {
    // React reports the error that the boundary caught.
    const reported = vi.spyOn(console, "error").mockImplementation(() => {});
    const { container, rerender } = render(<RichText text="**still** here" />);
    await vi.waitFor(() => expect(reported).toHaveBeenCalled(), { timeout: 15_000 });
    expect(container.textContent).toBe("**still** here");
    rerender(<RichText text="next *text*" />);
    expect(container.textContent).toBe("next *text*");
    reported.mockRestore();
  });
});
