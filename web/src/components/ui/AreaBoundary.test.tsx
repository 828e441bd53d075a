import { afterEach, describe, expect, it, vi } from "vitest";
import { cleanup, render, screen } from "@testing-library/react";
import { AreaBoundary, AREA_FAILED } from "./AreaBoundary";

afterEach(cleanup);

function Title({ title }: { title: unknown }) {
  return <h1>{(title as string).toUpperCase()}</h1>;
}

function Window({ title }: { title: unknown }) {
  return (
    <>
      <AreaBoundary area="chat" resetKeys={[title]}>
        <Title title={title} />
      </AreaBoundary>
      <nav>Sidebar</nav>
    </>
  );
}

describe("AreaBoundary", () => {
  it("shows the line in place of a failed area, keeps the rest, and tries again when the input changes", () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    const { rerender } = render(<Window title={{ text: "x" }} />);
    expect(screen.getByRole("alert").textContent).toBe(AREA_FAILED);
    expect(screen.getByRole("alert").dataset.areaFailed).toBe("chat");
    expect(screen.getByText("Sidebar")).toBeTruthy();
    rerender(<Window title="hello" />);
    expect(screen.queryByRole("alert")).toBeNull();
    expect(screen.getByRole("heading").textContent).toBe("HELLO");
    rerender(<Window title={7} />);
    expect(screen.getByRole("alert").textContent).toBe(AREA_FAILED);
    error.mockRestore();
  });

  it("stays failed while the input stays the same", () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    const bad = { text: "x" };
    const { rerender } = render(<Window title={bad} />);
    rerender(<Window title={bad} />);
    expect(screen.getByRole("alert")).toBeTruthy();
    error.mockRestore();
  });
});
