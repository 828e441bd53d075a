// Team sharing: the error texts as a table, then the dialog against a stubbed API.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import {
  createMemoryHistory,
  createRootRoute,
  createRoute,
  createRouter,
  Outlet,
  RouterProvider,
} from "@tanstack/react-router";
import type { TeamExport, TeamPreview } from "@tolvane/wire";
import { ApiError, api } from "../../lib/api";
import { resetApp, useApp } from "../../state/useApp";
import { openOverlay, overlay } from "../../state/overlays";
import { bot } from "../../state/fixtures.testdata";
import { COPIED_MS } from "./useShareTeam";
import { MAX_FILE_BYTES } from "./problem";
import { OverlayHost } from "../frame/OverlayHost";

const settle = () => act(async () => {});

function renderHost() {
  const root = createRootRoute({
    component: () => (
      <>
        <Outlet />
        <OverlayHost />
      </>
    ),
  });
  const start = createRoute({ getParentRoute: () => root, path: "/", component: () => null });
  const chat = createRoute({ getParentRoute: () => root, path: "/chat/$threadId", component: () => null });
  const router = createRouter({ routeTree: root.addChildren([start, chat]), history: createMemoryHistory() });
  render(<RouterProvider router={router} />);
  return router;
}

const made = (extra: Partial<TeamExport> = {}): TeamExport => ({
  markdown: "# Team",
  filename: "team.team.md",
  counts: { bots: 1, channels: 0, routines: 0, skills: 1 },
  warnings: [],
  ...extra,
});

const preview = (extra: Partial<TeamPreview> = {}): TeamPreview => ({
  text: "server text",
  name: "Ops",
  section: "Ops",
  bots: [
    { key: "a", name: "Ada", approvalMode: "ask", connectors: null },
    { key: "b", name: "Bo", title: "Analyst", chiefOfStaff: true, approvalMode: "full", connectors: [] },
  ],
  channels: [],
  routines: [],
  skills: [],
  connectors: [],
  warnings: [],
  ...extra,
});

afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.restoreAllMocks();
  resetApp();
});

describe("share tab", () => {
  beforeEach(() => {
    useApp.setState({
      bots: {
        b1: bot("b1", { name: "Ada", section: "Ops" }),
        b2: bot("b2", { name: "Bo" }),
        b3: bot("b3", { name: "Cy", section: "Art", hidden: true }),
        b4: bot("b4", { name: "Di", section: "Ops" }),
        // A mission's Commander is in no team, with or without a section.
        b5: bot("b5", { name: "Launch Commander", missionId: "m1" }),
        b6: bot("b6", { name: "Art Commander", section: "Art", missionId: "m2" }),
      },
    });
  });
  const open = (section: string) => act(() => openOverlay("team", { kind: "share", section }));
  const team = () => screen.getByLabelText("Team") as HTMLSelectElement;

  it("offers every section by name, the bots without one last, and starts on an existing one", async () => {
    renderHost();
    open("Gone");
    await settle();
    expect([...team().options].map((o) => o.text)).toEqual(["Art", "Ops", "Bots without a team"]);
    expect(team().value).toBe("Art");
    expect(screen.getByText("1 bot: Cy")).toBeTruthy();
    fireEvent.change(team(), { target: { value: "Ops" } });
    expect(screen.getByText("2 bots: Ada, Di")).toBeTruthy();
    fireEvent.change(team(), { target: { value: "" } });
    expect(screen.getByText("1 bot: Bo")).toBeTruthy();
  });

  it("sends trimmed texts, drops a file whose inputs changed, and drops a late answer", async () => {
    let answer!: (v: TeamExport) => void;
    const exportTeam = vi
      .spyOn(api, "exportTeam")
      .mockImplementationOnce(() => new Promise((resolve) => (answer = resolve)))
      .mockResolvedValueOnce(made({ counts: { bots: 1, channels: 2, routines: 0, skills: 1 } }));
    renderHost();
    open("");
    await settle();
    fireEvent.change(team(), { target: { value: "" } });
    fireEvent.click(screen.getByRole("button", { name: "Create team file" }));
    // The name changes while the first export is out: its answer is for other settings.
    fireEvent.change(screen.getByLabelText("Name in the file"), { target: { value: "  Solo  " } });
    await act(async () => answer(made()));
    expect(screen.queryByText(/Download/)).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Create team file" }));
    await settle();
    expect(exportTeam.mock.calls.map((c) => c[0])).toEqual([{ section: "" }, { section: "", name: "Solo" }]);
    expect(screen.getByText("1 bots · 2 channels · 0 routines · 1 skills")).toBeTruthy();
    fireEvent.change(screen.getByLabelText("Description"), { target: { value: "x" } });
    expect(screen.getByRole("button", { name: "Create team file" })).toBeTruthy();
  });

  it("shows Copied for 1.5 s after a copy", async () => {
    vi.spyOn(api, "exportTeam").mockResolvedValue(made());
    const write = vi.fn().mockResolvedValue(undefined);
    Object.defineProperty(navigator, "clipboard", { value: { writeText: write }, configurable: true });
    renderHost();
    open("Ops");
    await settle();
    vi.useFakeTimers();
    fireEvent.click(screen.getByRole("button", { name: "Create team file" }));
    await settle();
    fireEvent.click(screen.getByRole("button", { name: "Copy" }));
    await settle();
    expect(write).toHaveBeenCalledWith("# Team");
    expect(screen.getByRole("button", { name: "Copied" })).toBeTruthy();
    await act(() => vi.advanceTimersByTimeAsync(COPIED_MS - 1));
    expect(screen.getByRole("button", { name: "Copied" })).toBeTruthy();
    await act(() => vi.advanceTimersByTimeAsync(1));
    expect(screen.getByRole("button", { name: "Copy" })).toBeTruthy();
  });

  it("shows only the hint without bots but Commanders", async () => {
    useApp.setState({ bots: { b5: bot("b5", { name: "Launch Commander", missionId: "m1" }) } });
    renderHost();
    open("");
    await settle();
    expect(screen.getByText("Create some bots first — then you can share them as a team.")).toBeTruthy();
    expect(screen.queryByLabelText("Team")).toBeNull();
  });
});

describe("import tab", () => {
  const open = (url?: string) => act(() => openOverlay("team", { kind: "import", ...(url ? { url } : {}) }));
  const fileInput = () => document.querySelector<HTMLInputElement>('input[type="file"]')!;
  const choose = (file: File) => fireEvent.change(fileInput(), { target: { files: [file] } });

  it("reviews a file of exactly the limit and refuses one byte more before any request", async () => {
    const previewTeam = vi.spyOn(api, "previewTeam").mockResolvedValue(preview());
    renderHost();
    open();
    await settle();
    choose(new File(["x".repeat(MAX_FILE_BYTES + 1)], "big.md"));
    await settle();
    expect(screen.getByRole("alert").textContent).toContain("That file is too large for a team package.");
    expect(previewTeam).not.toHaveBeenCalled();
    choose(new File(['"\n'.repeat(MAX_FILE_BYTES / 2)], "quotes.md"));
    await settle();
    expect(previewTeam.mock.calls[0]![0]).toEqual({ text: '"\n'.repeat(MAX_FILE_BYTES / 2) });
    expect(screen.getByText("2 bots")).toBeTruthy();
  });

  it("prefills the address from a link, imports the reviewed text and opens the conversation", async () => {
    const previewTeam = vi.spyOn(api, "previewTeam").mockResolvedValue(preview({ section: "Operations", description: "Runs ops." }));
    const importTeam = vi.spyOn(api, "importTeam").mockResolvedValue({ threadId: "t7" });
    const router = renderHost();
    open("https://example.com/team.md");
    await settle();
    expect(previewTeam).not.toHaveBeenCalled();
    fireEvent.click(screen.getByRole("button", { name: "Review" }));
    await settle();
    expect(previewTeam).toHaveBeenLastCalledWith({ url: "https://example.com/team.md" });
    // A second import link while the import tab is open leaves the review,
    // the address and the pasted text as they were; it fills an empty address.
    const address = () => screen.getByLabelText("Team package URL") as HTMLInputElement;
    open("https://example.com/second.md");
    await settle();
    fireEvent.click(screen.getByRole("button", { name: "Back" }));
    expect(address().value).toBe("https://example.com/team.md");
    fireEvent.change(screen.getByLabelText("Team package text"), { target: { value: "pasted" } });
    open("https://example.com/third.md");
    await settle();
    expect([address().value, (screen.getByLabelText("Team package text") as HTMLTextAreaElement).value]).toEqual([
      "https://example.com/team.md",
      "pasted",
    ]);
    fireEvent.change(address(), { target: { value: " " } });
    open("https://example.com/other.md");
    await settle();
    expect(address().value).toBe("https://example.com/other.md");
    expect((screen.getByLabelText("Team package text") as HTMLTextAreaElement).value).toBe("pasted");
    fireEvent.click(screen.getByRole("button", { name: "Review" }));
    await settle();
    expect(previewTeam).toHaveBeenLastCalledWith({ url: "https://example.com/other.md" });
    expect(screen.getByText("Joins your sidebar as “Operations”.")).toBeTruthy();
    expect(screen.getByText("Approvals: ask · all connected apps")).toBeTruthy();
    expect(screen.getByText("Approvals: full · apps: none")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Import team" }));
    await settle();
    expect(importTeam).toHaveBeenCalledWith("server text");
    expect(overlay("team")).toBeNull();
    expect(router.state.location.pathname).toBe("/chat/t7");
  });

  it("keeps the fields through Back and shows a failed import's issues on the review screen", async () => {
    vi.spyOn(api, "previewTeam").mockResolvedValue(preview());
    vi.spyOn(api, "importTeam").mockRejectedValue(new ApiError(400, "invalid", ["bot Ada: unknown approvalMode"]));
    renderHost();
    open();
    await settle();
    fireEvent.change(screen.getByLabelText("Team package text"), { target: { value: "pasted" } });
    fireEvent.click(screen.getByRole("button", { name: "Preview" }));
    await settle();
    expect(screen.queryByText(/Joins your sidebar/)).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Import team" }));
    await settle();
    expect(screen.getByRole("alert").textContent).toBe("bot Ada: unknown approvalMode");
    fireEvent.click(screen.getByRole("button", { name: "Back" }));
    expect((screen.getByLabelText("Team package text") as HTMLTextAreaElement).value).toBe("pasted");
  });

  it("keeps a file dropped beside the drop zone from replacing the page", async () => {
    renderHost();
    open();
    await settle();
    // fireEvent answers false when the default action was prevented.
    expect(fireEvent.drop(document.body)).toBe(false);
    expect(fireEvent.dragOver(screen.getByRole("heading", { name: "Teams" }))).toBe(false);
  });

  it("opens anew for a mode of the other kind", async () => {
    useApp.setState({ bots: { b1: bot("b1", { section: "Ops" }) } });
    renderHost();
    open("https://example.com/team.md");
    await settle();
    act(() => openOverlay("team", { kind: "share", section: "Ops" }));
    expect(screen.getByRole("tab", { name: "Share a team" }).getAttribute("aria-selected")).toBe("true");
    open();
    expect((screen.getByLabelText("Team package URL") as HTMLInputElement).value).toBe("");
    // A link that arrives while the share tab is shown brings the import tab back with its address.
    fireEvent.click(screen.getByRole("tab", { name: "Share a team" }));
    open("https://example.com/later.md");
    expect((screen.getByLabelText("Team package URL") as HTMLInputElement).value).toBe("https://example.com/later.md");
  });
});
