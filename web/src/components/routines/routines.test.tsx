// Routines: the pure helpers as tables, then the views against a stubbed API.
process.env.TZ = "Europe/Berlin";

import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { createMemoryHistory, createRootRoute, createRouter, RouterProvider } from "@tanstack/react-router";
import type { ReactNode } from "react";
import type { CalendarOccurrence, Routine, RoutineRun } from "@tolvane/wire";
import { ApiError, api } from "../../lib/api";
import { ADVICE, UNREACHABLE, UNREACHABLE_ADVICE } from "../../lib/failure";
import { resetApp, useApp } from "../../state/useApp";
import { bot } from "../../state/fixtures.testdata";
import { RoutineDialog } from "./RoutineDialog";
import { buildInput, fromLocalInput, initialForm, parseRunLimit, toLocalInput } from "./routineForm";
import { RunHistory, runLinkText } from "./RunHistory";
import { sortRoutines, targetName } from "./RoutinesPage";
import { COPIED_MS, CopyLine, curlCommand, HookRow, Webhooks } from "./Webhooks";
import { groupWeek, HOUR_LINES, WeekView } from "./WeekView";

const routine = (id: string, extra: Partial<Routine> = {}): Routine => ({
  id,
  name: `Routine ${id}`,
  prompt: "p",
  target: { kind: "bot", id: "b1" },
  schedule: { kind: "manual" },
  timezone: "UTC",
  runLimitMinutes: null,
  enabled: true,
  nextRunAt: null,
  lastRunAt: null,
  ...extra,
});

const settle = () => act(async () => {});

/** Renders inside a router, for views that hold links. */
function withRouter(node: ReactNode) {
  const root = createRootRoute({ component: () => node });
  const router = createRouter({ routeTree: root, history: createMemoryHistory() });
  return render(<RouterProvider router={router} />);
}

afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.restoreAllMocks();
  resetApp();
});

describe("helpers", () => {
  it.each([
    ["2.6", 3],
    ["0", 1],
    ["-4", 1],
    ["", null],
    ["  ", null],
    ["abc", null],
    ["45", 45],
  ])("run limit %j sends %j", (text, sent) => expect(parseRunLimit(text)).toBe(sent));

  it.each([
    // the night before and after the spring change, and across the autumn one
    ["2026-03-28T09:00", "2026-03-28T08:00:00.000Z"],
    ["2026-03-29T09:00", "2026-03-29T07:00:00.000Z"],
    ["2026-10-24T23:30", "2026-10-24T21:30:00.000Z"],
    ["2026-10-25T23:30", "2026-10-25T22:30:00.000Z"],
  ])("date-time %s is %s and reads back unchanged", (field, iso) => {
    const at = fromLocalInput(field)!;
    expect(new Date(at).toISOString()).toBe(iso);
    expect(toLocalInput(at)).toBe(field);
  });

  it("reads an emptied date-time field as no time", () => expect(fromLocalInput("")).toBeNull());

  it.each<[string, Routine["schedule"]]>([
    ["weekly", { kind: "weekly", days: [3, 0], time: "07:15" }],
    ["interval", { kind: "interval", everyMinutes: 90, startAt: Date.parse("2026-03-29T07:00Z") }],
    ["once", { kind: "once", at: Date.parse("2026-10-25T22:30Z") }],
    ["cron", { kind: "cron", expr: "*/5 * * * *" }],
    ["manual", { kind: "manual" }],
  ])("an existing %s routine comes back unchanged through the form", (_, schedule) => {
    const r = routine("r", { target: { kind: "channel", id: "c:1" }, schedule, timezone: "Asia/Tokyo", runLimitMinutes: 30 });
    expect(buildInput(initialForm(r, "bot:b1", 0))).toEqual({
      name: r.name,
      prompt: r.prompt,
      target: r.target,
      schedule,
      timezone: "Asia/Tokyo",
      runLimitMinutes: 30,
    });
  });

  it.each([
    ["**Done** _today_", "Done today"],
    ["## > `*_#>", "Open conversation"],
    ["", "Open conversation"],
  ])("run summary %j links as %j", (summary, text) => expect(runLinkText(summary)).toBe(text));

  it("orders by next run, unscheduled last in store order, and names missing targets Deleted", () => {
    const store = {
      a: routine("a"),
      b: routine("b", { nextRunAt: 300 }),
      c: routine("c"),
      d: routine("d", { nextRunAt: 100, enabled: false }),
    };
    expect(sortRoutines(store).map((r) => r.id)).toEqual(["d", "b", "a", "c"]);
    expect(targetName(routine("x", { target: { kind: "channel", id: "gone" } }), {}, {})).toBe("Deleted");
    expect(targetName(routine("x", { target: { kind: "bot", id: "gone" } }), {}, {})).toBe("Deleted");
  });

  it("writes the example request exactly", () => {
    expect(curlCommand("http://127.0.0.1:8900/hooks/h1", "s3cret")).toBe(
      'curl -X POST http://127.0.0.1:8900/hooks/h1 \\\n' +
        '  -H "Authorization: Bearer s3cret" \\\n' +
        '  -H "Content-Type: application/json" \\\n' +
        "  -d '{\"event\":\"hello\"}'",
    );
  });

  it("groups occurrences by local day and hour in the order received, keeping only the lines an hour shows", () => {
    const at = (iso: string, routineId = "r"): CalendarOccurrence => ({ routineId, at: Date.parse(iso) });
    // 23:30 UTC on the 1st is already the 2nd in Berlin.
    const groups = groupWeek([at("2026-06-01T10:00Z"), at("2026-06-01T23:30Z"), at("2026-06-02T08:00Z"), at("2026-06-01T12:00Z")]);
    expect(groups.map((g) => g.hours.map((h) => [h.key, h.shown.length, h.more]))).toEqual([
      [[12, 1, 0], [14, 1, 0]],
      [[1, 1, 0], [10, 1, 0]],
    ]);
    // Every five minutes for a day: each hour shows its first lines and counts the rest.
    const day = Array.from({ length: 288 }, (_, i) => ({ routineId: `r${i}`, at: Date.parse("2026-06-01T22:00Z") + i * 300_000 }));
    const [busy] = groupWeek(day);
    expect(busy!.hours).toHaveLength(24);
    for (const h of busy!.hours) expect([h.shown.length, h.more]).toEqual([HOUR_LINES, 12 - HOUR_LINES]);
    expect(busy!.hours[0]!.shown.map((o) => o.routineId)).toEqual(["r0", "r1", "r2"].slice(0, HOUR_LINES));
  });
});

describe("RoutineDialog", () => {
  beforeEach(() => {
    useApp.setState({ bots: { b1: bot("b1", { name: "Ada" }), b2: bot("b2", { name: "Hidden", hidden: true }) } });
  });

  const fill = (label: string, value: string) => fireEvent.change(screen.getByLabelText(label), { target: { value } });
  const submitButton = (name = "Create routine") => screen.getByRole("button", { name }) as HTMLButtonElement;

  it("sends the days in the order chosen and holds back a weekly routine without days", async () => {
    const create = vi.spyOn(api, "createRoutine").mockResolvedValue({ routine: routine("n") });
    const onClose = vi.fn();
    render(<RoutineDialog routine={null} onClose={onClose} />);
    fill("Routine name", "  Briefing ");
    fill("Prompt", " Summarise ");
    for (const day of ["Monday", "Tuesday", "Wednesday", "Thursday", "Friday"]) fireEvent.click(screen.getByTitle(day));
    expect(submitButton().disabled).toBe(true);
    for (const day of ["Friday", "Monday", "Sunday"]) fireEvent.click(screen.getByTitle(day));
    fill("Run limit (minutes)", "2.6");
    fireEvent.click(submitButton());
    await settle();
    expect(create).toHaveBeenCalledWith({
      name: "Briefing",
      prompt: "Summarise",
      target: { kind: "bot", id: "b1" },
      schedule: { kind: "weekly", days: [5, 1, 0], time: "09:00" },
      timezone: "Europe/Berlin",
      runLimitMinutes: 3,
    });
    expect(onClose).toHaveBeenCalled();
  });

  it("keeps a hidden target and the other kinds' values, and shows a failure's code", async () => {
    const patch = vi.spyOn(api, "patchRoutine").mockRejectedValue(new ApiError(400, "invalid"));
    const r = routine("r", { target: { kind: "bot", id: "b2" }, schedule: { kind: "once", at: Date.parse("2026-03-29T07:00Z") } });
    render(<RoutineDialog routine={r} onClose={() => {}} />);
    expect((screen.getByLabelText("Target") as HTMLSelectElement).value).toBe("bot:b1");
    expect((screen.getByLabelText("When") as HTMLInputElement).value).toBe("2026-03-29T09:00");
    fireEvent.click(screen.getByRole("button", { name: "Cron" }));
    fireEvent.click(screen.getByRole("button", { name: "Once" }));
    fill("When", "");
    fireEvent.click(submitButton("Save"));
    await settle();
    expect(patch.mock.calls[0]![1]).toMatchObject({ target: { kind: "bot", id: "b2" }, schedule: { kind: "once", at: null } });
    expect(screen.getByRole("alert").textContent).toBe(`invalid${ADVICE.invalid}`);
    expect(submitButton("Save").disabled).toBe(false);
  });

  it.each([
    [new ApiError(400, "invalid", ["timezone must be an IANA time zone name"]), "timezone must be an IANA time zone name"],
    [new ApiError(400, "invalid", ["name is required", "prompt is required"]), "name is requiredprompt is required"],
    [new TypeError("Failed to fetch"), `${UNREACHABLE}${UNREACHABLE_ADVICE}`],
  ])("shows a refused save's issues: %s", async (failure, line) => {
    vi.spyOn(api, "patchRoutine").mockRejectedValue(failure);
    render(<RoutineDialog routine={routine("r")} onClose={() => {}} />);
    fireEvent.click(submitButton("Save"));
    await settle();
    expect(screen.getByRole("alert").textContent).toBe(line);
  });
});

describe("copy and fetched sections", () => {
  it("shows Copied for a while after a copy, and nothing after a refused one", async () => {
    vi.useFakeTimers();
    const write = vi.fn().mockResolvedValueOnce(undefined).mockRejectedValueOnce(new Error("denied"));
    Object.defineProperty(navigator, "clipboard", { value: { writeText: write }, configurable: true });
    render(<CopyLine label="Secret" value="s3cret" />);
    const button = screen.getByRole("button", { name: "Copy Secret" });
    fireEvent.click(button);
    await settle();
    expect(write).toHaveBeenCalledWith("s3cret");
    expect(button.textContent).toBe("Copied");
    await act(() => vi.advanceTimersByTimeAsync(COPIED_MS));
    expect(button.textContent).toBe("");
    fireEvent.click(button);
    await settle();
    expect(button.textContent).toBe("");
  });

  it("drops a run list answered after a newer one", async () => {
    const runs = (summary: string): { runs: RoutineRun[] } => ({
      runs: [{ id: summary, status: "done", startedAt: 0, trigger: "manual", threadId: "t1", summary }],
    });
    let answerFirst!: (v: { runs: RoutineRun[] }) => void;
    vi.spyOn(api, "routineRuns")
      .mockImplementationOnce(() => new Promise((resolve) => (answerFirst = resolve)))
      .mockResolvedValueOnce(runs("newer"));
    withRouter(<RunHistory routineId="r" />);
    await settle();
    act(() => useApp.setState({ runsVersion: 1 }));
    await settle();
    await act(async () => answerFirst(runs("older")));
    expect(screen.getByText("newer")).toBeTruthy();
    expect(screen.queryByText("older")).toBeNull();
  });

  it("shows a skipped run's text without a link", async () => {
    vi.spyOn(api, "routineRuns").mockResolvedValue({
      runs: [{ id: "x", status: "skipped", startedAt: 0, trigger: "schedule", threadId: "", summary: "Target gone." }],
    });
    withRouter(<RunHistory routineId="r" />);
    await settle();
    expect(screen.getByText("Target gone.").closest("a")).toBeNull();
  });

  it("counts deliveries with one word and cuts a detail to 80 characters", async () => {
    vi.spyOn(api, "webhookDeliveries").mockResolvedValue({
      deliveries: [{ id: "d", receivedAt: 0, status: "rejected", detail: "x".repeat(200) }],
    });
    render(<HookRow hook={{ id: "hook1", routineId: "r", deliveries: 1, lastDeliveryAt: null }} onReveal={() => {}} onDeleted={() => {}} />);
    expect(screen.getByText("1 deliveries")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Log" }));
    await settle();
    expect(screen.getByText(/ · x+$/).textContent).toContain(` · ${"x".repeat(80)}`);
    expect(screen.getByText(/ · x+$/).textContent).not.toContain("x".repeat(81));
    fireEvent.click(screen.getByRole("button", { name: "Hide log" }));
    expect(screen.queryByText("rejected")).toBeNull();
  });

  it("asks the calendar again when a schedule changes, not for a rename", async () => {
    const calendar = vi.spyOn(api, "calendar").mockResolvedValue({ occurrences: [] });
    useApp.setState({ routines: { r: routine("r", { schedule: { kind: "interval", everyMinutes: 60, startAt: 0 } }) } });
    render(<WeekView />);
    await settle();
    expect(screen.getByText("Nothing scheduled in the next 7 days.")).toBeTruthy();
    const [from, until] = calendar.mock.calls[0]!;
    expect(until - from).toBe(604_800_000);
    act(() => useApp.setState((s) => ({ routines: { r: { ...s.routines.r!, name: "Renamed", lastRunAt: 5 } } })));
    await settle();
    expect(calendar).toHaveBeenCalledTimes(1);
    // Both on one day, whatever the time now: tomorrow at noon.
    const noon = new Date();
    noon.setDate(noon.getDate() + 1);
    noon.setHours(12, 0, 0, 0);
    calendar.mockResolvedValue({ occurrences: [{ routineId: "r", at: noon.getTime() }, { routineId: "gone", at: noon.getTime() + 60_000 }] });
    act(() => useApp.setState((s) => ({ routines: { r: { ...s.routines.r!, schedule: { kind: "manual" } } } })));
    await settle();
    expect(calendar).toHaveBeenCalledTimes(2);
    const day = screen.getAllByRole("list")[0]!;
    expect(within(day).getByText("Renamed")).toBeTruthy();
    expect(within(day).getByText("Routine")).toBeTruthy();
  });
});

describe("one-time webhook secrets", () => {
  it("each stays on screen until its Done: through another hook added and the list unmounting", async () => {
    vi.spyOn(api, "routines").mockResolvedValue({ routines: [], webhooks: [] } as never);
    let n = 0;
    vi.spyOn(api, "createWebhook").mockImplementation(async () => ({ url: `http://127.0.0.1:9/hooks/h${++n}`, secret: `whsec-${n}` }));
    const view = render(<Webhooks routineId="r-secrets" />);
    const add = () => screen.getByRole("button", { name: "+ Add webhook" });
    await act(async () => fireEvent.click(add()));
    await act(async () => fireEvent.click(add()));
    expect(screen.getAllByText(/whsec-1/).length).toBeGreaterThan(0);
    expect(screen.getAllByText(/whsec-2/).length).toBeGreaterThan(0);
    view.unmount();
    render(<Webhooks routineId="r-secrets" />);
    await act(async () => {});
    const done = screen.getAllByRole("button", { name: "Done" });
    expect(done).toHaveLength(2);
    // The newest first.
    fireEvent.click(done[1]!);
    expect(screen.queryAllByText(/whsec-1/)).toHaveLength(0);
    expect(screen.getAllByText(/whsec-2/).length).toBeGreaterThan(0);
  });

  it("rotates once per press, and shows only the newest secret of a hook", async () => {
    const url = "http://127.0.0.1:9/hooks/h1";
    const hook = { id: "h1", routineId: "r-rotate", deliveries: 0, lastDeliveryAt: null };
    vi.spyOn(api, "routines").mockResolvedValue({ routines: [], webhooks: [hook] } as never);
    vi.spyOn(api, "createWebhook").mockResolvedValue({ url, secret: "whsec-made" });
    let answer!: (s: { url: string; secret: string }) => void;
    const rotate = vi.spyOn(api, "rotateWebhook").mockImplementation(() => new Promise((done) => (answer = done)));
    render(<Webhooks routineId="r-rotate" />);
    await settle();
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "+ Add webhook" })));
    const press = () => fireEvent.click(screen.getByRole("button", { name: "Rotate secret" }));
    press();
    press();
    expect(rotate).toHaveBeenCalledTimes(1);
    await act(async () => answer({ url, secret: "whsec-rotated" }));
    expect(screen.getAllByRole("button", { name: "Done" })).toHaveLength(1);
    expect(screen.queryAllByText(/whsec-made/)).toHaveLength(0);
    expect(screen.getAllByText(/whsec-rotated/).length).toBeGreaterThan(0);
  });
});
