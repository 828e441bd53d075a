import { describe, expect, it, vi } from "vitest";
import { render, screen } from "@testing-library/react";
import type { Card, Message } from "@tolvane/wire";
import { AREA_FAILED } from "../ui/AreaBoundary";
import { CardView } from "./CardView";

// A routine-run marker that fails to render for one routine's name.
vi.mock("./RoutineViews", () => ({
  RoutineProposalView: () => null,
  RoutineRunView: ({ card }: { card: { routineName: string } }) => {
    if (card.routineName === "Broken") throw new Error("cannot draw this card");
    return <p>{card.routineName}</p>;
  },
}));

const run = (routineName: string): Card => ({ type: "routine.run", routineName, trigger: "schedule", status: "done" }) as Card;
const msg = (id: string, card: Card): Message =>
  ({ id, threadId: "t1", role: "bot", kind: "card", text: "", at: 1, attachments: [], card }) as Message;

describe("a card that fails to render", () => {
  it("shows the failure line in its own place only, and is drawn again once its message changes", () => {
    // React reports the error that the boundary caught.
    const reported = vi.spyOn(console, "error").mockImplementation(() => {});
    const broken = run("Broken");
    const view = render(
      <>
        <CardView message={msg("m1", broken)} card={broken} />
        <CardView message={msg("m2", run("Daily"))} card={run("Daily")} />
      </>,
    );
    const failed = screen.getByRole("alert");
    expect(failed.textContent).toBe(AREA_FAILED);
    expect(failed.dataset.areaFailed).toBe("card");
    expect(screen.getByText("Daily")).toBeTruthy();

    const mended = run("Mended");
    view.rerender(
      <>
        <CardView message={msg("m1", mended)} card={mended} />
        <CardView message={msg("m2", run("Daily"))} card={run("Daily")} />
      </>,
    );
    expect(screen.queryByRole("alert")).toBeNull();
    expect(screen.getByText("Mended")).toBeTruthy();
    reported.mockRestore();
  });
});
