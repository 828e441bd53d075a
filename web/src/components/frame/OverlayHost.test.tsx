// The overlay host: any view opens a dialog by its name with its arguments,
// one of a name at a time, and the dialog gives the focus back to its opener.
import { afterEach, describe, expect, it } from "vitest";
import { act, fireEvent, render, screen } from "@testing-library/react";
import { createMemoryHistory, createRootRoute, createRouter, RouterProvider } from "@tanstack/react-router";
import { newChannelFields, type Channel } from "@tolvane/wire";
import { closeOverlay, openOverlay, overlay } from "../../state/overlays";
import { resetApp, useApp } from "../../state/useApp";
import { OverlayHost } from "./OverlayHost";

const channel = (id: string, name: string): Channel => ({ ...newChannelFields(), id, name, createdAt: 1, updatedAt: 1 }) as Channel;

async function renderHost() {
  const root = createRootRoute({
    component: () => (
      <>
        <button type="button" onClick={() => openOverlay("channel", { channelId: "c1" })}>
          Open c1
        </button>
        <OverlayHost />
      </>
    ),
  });
  const router = createRouter({ routeTree: root, history: createMemoryHistory() });
  render(<RouterProvider router={router} />);
  await act(async () => {});
}

const dialogs = () => screen.queryAllByRole("dialog");
const nameField = () => screen.getByRole("textbox", { name: "Channel name" }) as HTMLInputElement;

afterEach(() => resetApp());

describe("the overlay host", () => {
  it("shows the overlay named with its arguments, one of a name, and closes it", async () => {
    useApp.setState({ channels: { c1: channel("c1", "ops"), c2: channel("c2", "art") } });
    await renderHost();
    expect(dialogs()).toHaveLength(0);

    act(() => openOverlay("channel", { channelId: "c1" }));
    expect(dialogs()).toHaveLength(1);
    expect(nameField().value).toBe("ops");
    fireEvent.change(nameField(), { target: { value: "ops typed" } });
    // The same arguments reach the one shown, which keeps what was typed.
    act(() => openOverlay("channel", { channelId: "c1" }));
    expect(dialogs()).toHaveLength(1);
    expect(nameField().value).toBe("ops typed");
    // Another channel starts the dialog afresh, still one of it.
    act(() => openOverlay("channel", { channelId: "c2" }));
    expect(dialogs()).toHaveLength(1);
    expect(nameField().value).toBe("art");
    // A channel that goes closes its dialog.
    act(() => useApp.setState({ channels: {} }));
    expect(dialogs()).toHaveLength(0);
    expect(overlay("channel")).toBeNull();

    act(() => openOverlay("newBot"));
    expect(screen.getByRole("dialog").textContent).toContain("New bot");
    act(() => closeOverlay("newBot"));
    expect(dialogs()).toHaveLength(0);
  });

  it("gives the focus back to the opener when the dialog closes", async () => {
    useApp.setState({ channels: { c1: channel("c1", "ops") } });
    await renderHost();
    const opener = screen.getByRole("button", { name: "Open c1" });
    opener.focus();
    fireEvent.click(opener);
    expect(dialogs()).toHaveLength(1);
    expect(document.activeElement).not.toBe(opener);
    fireEvent.click(screen.getByRole("button", { name: "Cancel" }));
    expect(dialogs()).toHaveLength(0);
    expect(overlay("channel")).toBeNull();
    expect(document.activeElement).toBe(opener);
  });
});
