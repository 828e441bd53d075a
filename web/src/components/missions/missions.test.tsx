// The mission views over a seeded store and a stubbed fetch: the shared
// rules, the schedule presets and the save body as tables, then the drawer's
// Escape and blur rules, the board's drops, and the folder pickers' fallbacks.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, renderHook, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import type { Channel, Mission, MissionTask, RoutineSchedule } from "@tolvane/wire";
import { bot, mission as missionOf, task as taskOf, thread } from "../../state/fixtures.testdata";
import { useApp } from "../../state/useApp";
import { byId, dragData, renderApp } from "../sidebar/testing.testdata";
import { BrowseDialog } from "./BrowseDialog";
import { FolderPicker } from "./FolderPicker";
import { taskAutonomous, useKesta } from "./kesta";
import { cadenceOf, maxRunsValue, saveBody, scheduleFor, type SettingsField, type SettingsValues } from "./schedule";
import { TASK_DRAG_TYPE } from "./TaskCard";
import { TaskDetails } from "./TaskDetails";

interface Call {
  method: string;
  path: string;
  body: unknown;
}
let calls: Call[];
type Answer = { status?: number; body?: unknown } | Promise<{ status?: number; body?: unknown }>;
let answer: (c: Call) => Answer;

beforeEach(() => {
  calls = [];
  answer = () => ({ body: {} });
  vi.spyOn(globalThis, "fetch").mockImplementation(async (input, init) => {
    const url = new URL(String(input), "http://x");
    const call = { method: init?.method ?? "GET", path: url.pathname + url.search, body: init?.body ? JSON.parse(String(init.body)) : null };
    calls.push(call);
    const a = await answer(call);
    return new Response(a.status === 204 ? null : JSON.stringify(a.body ?? {}), { status: a.status ?? 200 });
  });
});
afterEach(() => vi.restoreAllMocks());

const sent = (method: string) => calls.filter((c) => c.method === method && c.path.startsWith("/api/missions"));

const channel = (members: string[]): Channel =>
  ({ id: "c1", name: "Launch", description: "", members, responder: { kind: "member", botId: "b9" }, missionId: "m1" }) as unknown as Channel;

/** The app at a mission's address, once the screen's module has loaded. */
async function show(path: string, data: Parameters<typeof renderApp>[1]) {
  const view = await renderApp(path, data);
  await screen.findByRole("tablist", { name: "Mission view" });
  return view;
}

function seed(tasks: MissionTask[] = [taskOf("t1", "m1")], extra: Partial<Mission> = {}) {
  return {
    missions: byId({ ...missionOf("m1"), ...extra }),
    tasks: byId(...tasks),
    channels: byId(channel(["b9", "b1", "b2"])),
    bots: byId(bot("b1", { name: "Ada" }), bot("b2", { name: "Rex" }), bot("b9", { name: "Commander", missionId: "m1" })),
  };
}

describe("shared rules", () => {
  it.each([
    ["mission", { autonomous: false }, false],
    ["mission", { autonomous: true }, true],
    ["mission", undefined, true],
    ["auto", { autonomous: false }, true],
    ["review", { autonomous: true }, false],
    ["review", undefined, false],
  ] as const)("taskAutonomous(%s, %o) is %s", (autonomy, mission, expected) => {
    expect(taskAutonomous({ autonomy }, mission)).toBe(expected);
  });

  it("useKesta leaves out the Commander and missing bots, and keeps its list while nothing in it changed", () => {
    useApp.setState({ ...seed(), channels: byId(channel(["b9", "b1", "gone", "b2"])) });
    const m = useApp.getState().missions.m1!;
    const { result, rerender } = renderHook(() => useKesta(m));
    const first = result.current;
    expect(first.map((b) => b.id)).toEqual(["b1", "b2"]);
    // Another bot's change leaves the kesta's list object as it was.
    act(() => useApp.setState((s) => ({ bots: { ...s.bots, b9: { ...s.bots.b9!, name: "Chief" } } })));
    rerender();
    expect(result.current).toBe(first);
    act(() => useApp.setState((s) => ({ bots: { ...s.bots, b2: { ...s.bots.b2!, name: "Rexa" } } })));
    expect(result.current).not.toBe(first);
    expect(result.current.map((b) => b.name)).toEqual(["Ada", "Rexa"]);
  });
});

describe("mission settings while typing", () => {
  const withModel = () => ({
    ...seed(),
    bots: byId(bot("b1", { name: "Ada" }), bot("b9", { name: "Commander", missionId: "m1", model: { engineId: "echo", model: "default" } })),
  });
  it("a save that answers clears only what it sent; what was typed meanwhile stays and still counts", async () => {
    let release: () => void = () => {};
    answer = (c) => (c.method === "PATCH" ? new Promise((r) => (release = () => r({ body: {} }))) : { body: {} });
    await show("/missions/m1?tab=settings", withModel());
    const name = screen.getByRole("textbox", { name: "Mission name" }) as HTMLInputElement;
    const goal = screen.getByRole("textbox", { name: /^Goal/ }) as HTMLTextAreaElement;
    fireEvent.change(name, { target: { value: "Launch v2" } });
    fireEvent.click(screen.getByRole("button", { name: "Save changes" }));
    fireEvent.change(goal, { target: { value: "Typed while it travelled" } });
    await act(async () => release());
    expect(sent("PATCH").map((c) => c.body)).toEqual([{ name: "Launch v2" }]);
    expect(goal.value).toBe("Typed while it travelled");
    const save = screen.getByRole("button", { name: "Save changes" }) as HTMLButtonElement;
    expect(save.disabled).toBe(false);
  });

  it.each([
    ["10", "10", 10],
    ["12.5", "13", 13],
    ["", "1", 1],
  ])("\"Max evaluations per day\" keeps %j while focused and shows %j after leaving", async (typed, after, stored) => {
    const user = userEvent.setup();
    await show("/missions/m1?tab=settings", withModel());
    const field = screen.getByRole("spinbutton", { name: "Max evaluations per day" }) as HTMLInputElement;
    await user.clear(field);
    if (typed) await user.type(field, typed);
    expect(field.value).toBe(typed);
    await user.tab();
    expect(field.value).toBe(after);
    await user.click(screen.getByRole("button", { name: "Save changes" }));
    await waitFor(() => expect(sent("PATCH").map((c) => (c.body as { maxRunsPerDay?: number }).maxRunsPerDay)).toEqual([stored]));
  });
});

describe("mission tabs from the keyboard", () => {
  it("the arrow keys keep the focus on the tab, Chat too (its composer does not take it)", async () => {
    await show("/missions/m1?tab=board", { ...seed(), threads: byId(thread("t9", { ownerKind: "channel", ownerId: "c1" })) });
    const tab = (name: string) => screen.getByRole("tab", { name });
    tab("Task Board").focus();
    fireEvent.keyDown(tab("Task Board"), { key: "ArrowLeft" });
    await waitFor(() => expect(tab("Chat").getAttribute("aria-selected")).toBe("true"));
    await screen.findByRole("textbox", { name: "Message" });
    await act(async () => {});
    expect(document.activeElement).toBe(tab("Chat"));
    fireEvent.keyDown(tab("Chat"), { key: "ArrowRight" });
    await waitFor(() => expect(tab("Task Board").getAttribute("aria-selected")).toBe("true"));
    expect(document.activeElement).toBe(tab("Task Board"));
  }, 10_000);
});

describe("a task's fields and the server", () => {
  it("a server change replaces only the field it changed; the other's unsaved text stays", () => {
    const task = { ...taskOf("t1", "m1"), title: "Old title", description: "Old text", threadId: "th1" };
    const view = render(<TaskDetails task={task} onDeleted={() => {}} />);
    fireEvent.click(screen.getAllByRole("button")[0]!);
    const title = () => screen.getByRole("textbox", { name: "Task title" }) as HTMLInputElement;
    const description = () => screen.getByRole("textbox", { name: "Task description" }) as HTMLTextAreaElement;
    fireEvent.change(description(), { target: { value: "Typed, not saved" } });
    view.rerender(<TaskDetails task={{ ...task, title: "New title" }} onDeleted={() => {}} />);
    expect(title().value).toBe("New title");
    expect(description().value).toBe("Typed, not saved");
    fireEvent.change(title(), { target: { value: "My title" } });
    view.rerender(<TaskDetails task={{ ...task, title: "New title", description: "Server text" }} onDeleted={() => {}} />);
    expect(description().value).toBe("Server text");
    expect(title().value).toBe("My title");
  });
});

describe("evaluation settings", () => {
  const interval = (everyMinutes: number): RoutineSchedule => ({ kind: "interval", everyMinutes, startAt: 5 });
  const weekly = (days: number[], time = "09:00"): RoutineSchedule => ({ kind: "weekly", days, time });
  it.each([
    [null, "off"],
    [interval(30), "every30"],
    [interval(60), "hourly"],
    [interval(240), "every4h"],
    [interval(15), "custom"],
    [weekly([6, 5, 4, 3, 2, 1, 0]), "daily9"],
    [weekly([5, 1, 3, 2, 4]), "weekdays9"],
    [weekly([1]), "custom"],
    [weekly([1, 2, 3, 4, 5], "10:00"), "custom"],
    [{ kind: "cron", expr: "0 9 * * *" }, "custom"],
    [{ kind: "manual" }, "custom"],
  ] as [RoutineSchedule | null, string][])("cadenceOf(%o) is %s", (schedule, key) => {
    expect(cadenceOf(schedule)).toBe(key);
  });

  it("every preset's schedule matches the preset again", () => {
    for (const key of ["off", "every30", "hourly", "every4h", "daily9", "weekdays9"] as const) {
      expect(cadenceOf(scheduleFor(key, 42))).toBe(key);
    }
    expect(scheduleFor("hourly", 42)).toEqual({ kind: "interval", everyMinutes: 60, startAt: 42 });
  });

  it.each([
    ["250", 200],
    ["0", 1],
    ["-3", 1],
    ["", 1],
    ["abc", 1],
    ["12.5", 13],
    ["12.4", 12],
    ["7", 7],
  ])("the daily limit field %j stores %d", (text, value) => {
    expect(maxRunsValue(text)).toBe(value);
  });

  const values: SettingsValues = {
    name: "  Launch  ",
    description: "  as typed  ",
    goal: " Ship ",
    folder: " /srv/app ",
    bots: ["b1"],
    commanderModel: null,
    evalSchedule: null,
    autoContinue: false,
    maxRunsPerDay: 3,
  };
  it.each([
    [["description"], { description: "  as typed  " }],
    [["name", "goal", "folder"], { name: "Launch", goal: "Ship", folder: "/srv/app" }],
    [["evalSchedule", "maxRunsPerDay"], { evalSchedule: null, maxRunsPerDay: 3 }],
    [["commanderModel"], {}],
    [[], {}],
  ] as [SettingsField[], object][])("a save with %j touched sends %o", (touched, body) => {
    expect(saveBody(new Set(touched), values)).toEqual(body);
  });
});

describe("task drawer", () => {
  const open = (tasks?: MissionTask[]) => show("/missions/m1?tab=board&task=t1", seed(tasks));
  const search = (router: Awaited<ReturnType<typeof open>>["router"]) => router.state.location.search as Record<string, unknown>;

  it("Escape closes it from inside or from the page body, never while typing or from a card; the other search values stay", async () => {
    const { router } = await open();
    const drawer = await screen.findByRole("dialog", { name: "Task details" });
    const key = (target: Element) => fireEvent.keyDown(target, { key: "Escape" });

    key(screen.getByRole("textbox", { name: "Task description" }));
    key(screen.getByRole("button", { name: "Task t1" }));
    expect(search(router).task).toBe("t1");

    key(document.body);
    await waitFor(() => expect(search(router).task).toBeUndefined());
    expect(search(router)).toMatchObject({ tab: "board" });
    expect(drawer.isConnected).toBe(false);

    await act(() => router.navigate({ to: "/missions/$missionId", params: { missionId: "m1" }, search: { tab: "board", task: "t1" } }));
    key(await screen.findByRole("button", { name: "Close" }));
    await waitFor(() => expect(search(router).task).toBeUndefined());
  });

  it("opens the details only for a task without a conversation, and keeps them open when the thread arrives", async () => {
    await open();
    expect(await screen.findByRole("textbox", { name: "Task title" })).toBeTruthy();
    act(() => useApp.setState((s) => ({ tasks: { ...s.tasks, t1: { ...s.tasks.t1!, threadId: "t-new" } } })));
    expect(screen.getByRole("textbox", { name: "Task title" })).toBeTruthy();


    cleanup();
    await show("/missions/m1?task=t1", seed([{ ...taskOf("t1", "m1"), threadId: "t7" }]));
    const details = await screen.findByRole("button", { name: "Details" });
    expect(details.getAttribute("aria-expanded")).toBe("false");
    expect(screen.queryByRole("textbox", { name: "Task title" })).toBeNull();
  });

  it("saves the title trimmed and the description as typed when left; a blank title is put back", async () => {
    await open();
    const title = (await screen.findByRole("textbox", { name: "Task title" })) as HTMLInputElement;
    fireEvent.change(title, { target: { value: "   " } });
    fireEvent.blur(title);
    expect(title.value).toBe("Task t1");
    fireEvent.change(title, { target: { value: "Task t1 " } });
    fireEvent.blur(title);
    const description = screen.getByRole("textbox", { name: "Task description" });
    fireEvent.blur(description);
    expect(sent("PATCH")).toEqual([]);

    fireEvent.change(title, { target: { value: "  Outline  " } });
    fireEvent.blur(title);
    fireEvent.change(description, { target: { value: " notes " } });
    fireEvent.blur(description);
    await waitFor(() => expect(sent("PATCH").map((c) => c.body)).toEqual([{ title: "Outline" }, { description: " notes " }]));
    expect(sent("PATCH")[0]!.path).toBe("/api/missions/m1/tasks/t1");
  });

  it("an assignee who has left the kesta keeps an option of their own", async () => {
    const t = { ...taskOf("t1", "m1"), assigneeId: "b3" };
    const data = seed([t]);
    await show("/missions/m1?task=t1", { ...data, bots: { ...data.bots, b3: bot("b3", { name: "Old hand" }) } });
    const select = (await screen.findByRole("combobox", { name: "Assignee" })) as HTMLSelectElement;
    expect(select.value).toBe("b3");
    expect([...select.options].map((o) => o.text)).toEqual(["Unassigned", "Ada", "Rex", "Old hand"]);
  });
});

describe("board drops", () => {
  it("sends a move only for a card of this mission, also onto its own column; plain text is no task", async () => {
    const other = { ...taskOf("t2", "m2") };
    await show("/missions/m1?tab=board", seed([taskOf("t1", "m1"), other]));
    const done = await screen.findByRole("region", { name: "Done" });
    const todo = screen.getByRole("region", { name: "To do" });
    const drop = (el: Element, items: Record<string, string>) => {
      const dataTransfer = dragData(items);
      fireEvent.dragOver(el, { dataTransfer });
      fireEvent.drop(el, { dataTransfer });
    };
    drop(done, { "text/plain": "t1" });
    drop(done, { "text/plain": "t2", [TASK_DRAG_TYPE]: "t2" });
    drop(done, { "text/plain": "nope", [TASK_DRAG_TYPE]: "nope" });
    expect(sent("PATCH")).toEqual([]);

    drop(done, { "text/plain": "t1", [TASK_DRAG_TYPE]: "t1" });
    drop(todo, { "text/plain": "t1", [TASK_DRAG_TYPE]: "t1" });
    await waitFor(() => expect(sent("PATCH").map((c) => c.body)).toEqual([{ status: "done" }, { status: "todo" }]));
  });
});

describe("folder pickers", () => {
  it("falls back to the in-app browser on any failure, and only a 501 skips the native chooser afterwards", async () => {
    let status = 500;
    answer = (c) => (c.path.startsWith("/api/fs/choose-folder") ? { status, body: { error: "nope" } } : new Promise(() => {}));
    render(<FolderPicker value="" onChange={() => {}} />);
    const browse = screen.getByRole("button", { name: "Browse…" });
    const chooser = () => calls.filter((c) => c.path === "/api/fs/choose-folder").length;

    fireEvent.click(browse);
    await screen.findByRole("dialog", { name: "Choose folder", hidden: true });
    fireEvent.click(screen.getByRole("button", { name: "Cancel", hidden: true }));
    fireEvent.click(browse);
    await waitFor(() => expect(chooser()).toBe(2));

    status = 501;
    // The second failure's answer opens the browser again once it has come.
    fireEvent.click(await screen.findByRole("button", { name: "Cancel", hidden: true }));
    fireEvent.click(browse);
    await waitFor(() => expect(chooser()).toBe(3));
    fireEvent.click(await screen.findByRole("button", { name: "Cancel", hidden: true }));
    fireEvent.click(browse);
    await screen.findByRole("dialog", { name: "Choose folder", hidden: true });
    expect(chooser()).toBe(3);
  });

  it("drops a listing answer that a newer request superseded, and falls back to the home folder with a note", async () => {
    const listing = (p: string, dirs: string[] = []) => ({ path: p, parent: p === "/home/u" ? null : "/home/u", home: "/home/u", dirs: dirs.map((d) => ({ name: d, path: `${p}/${d}` })) });
    let releaseSlow: (a: { body: unknown }) => void = () => {};
    answer = (c) => {
      if (c.path === "/api/fs/dirs?path=%2Fmissing") return { status: 404, body: { error: "not_found" } };
      if (c.path === "/api/fs/dirs") return { body: listing("/home/u", ["a", "b"]) };
      if (c.path === "/api/fs/dirs?path=%2Fhome%2Fu%2Fa") return new Promise((r) => (releaseSlow = r));
      return { body: listing("/home/u/b", ["deep"]) };
    };
    // The folder list mounts the rows within its height, which happy-dom does not lay out.
    vi.spyOn(HTMLElement.prototype, "clientHeight", "get").mockReturnValue(360);
    render(<BrowseDialog start="/missing" onPick={() => {}} onClose={() => {}} />);
    await screen.findByText("That folder doesn't exist yet — showing your home folder.");
    fireEvent.click(screen.getByRole("button", { name: "a", hidden: true }));
    fireEvent.click(screen.getByRole("button", { name: "b", hidden: true }));
    await screen.findByRole("button", { name: "deep", hidden: true });
    await act(async () => releaseSlow({ body: listing("/home/u/a", ["stale"]) }));
    expect(screen.queryByRole("button", { name: "stale", hidden: true })).toBeNull();
    expect(screen.queryByText(/doesn't exist yet/)).toBeNull();
  });

  it("keeps \"Use this folder\" disabled while the next listing loads, so a pick is never the old folder", async () => {
    const listing = (p: string, dirs: string[] = []) => ({ path: p, parent: null, home: "/home/u", dirs: dirs.map((d) => ({ name: d, path: `${p}/${d}` })) });
    let release: (a: { body: unknown }) => void = () => {};
    answer = (c) =>
      c.path === "/api/fs/dirs" ? { body: listing("/home/u", ["a"]) } : new Promise((r) => (release = r));
    vi.spyOn(HTMLElement.prototype, "clientHeight", "get").mockReturnValue(360);
    const onPick = vi.fn();
    render(<BrowseDialog start={null} onPick={onPick} onClose={() => {}} />);
    const use = () => screen.getByRole("button", { name: "Use this folder", hidden: true });
    await waitFor(() => expect(use()).toHaveProperty("disabled", false));
    fireEvent.click(screen.getByRole("button", { name: "a", hidden: true }));
    expect(use()).toHaveProperty("disabled", true);
    fireEvent.click(use());
    expect(onPick).not.toHaveBeenCalled();
    await act(async () => release({ body: listing("/home/u/a") }));
    expect(use()).toHaveProperty("disabled", false);
    fireEvent.click(use());
    expect(onPick).toHaveBeenCalledWith("/home/u/a");
  });
});
