import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, fireEvent, render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import type { Channel } from "@tolvane/wire";
import { api, ApiError } from "../../lib/api";
import { ADVICE } from "../../lib/failure";
import { bot, thread } from "../../state/fixtures.testdata";
import { overlay } from "../../state/overlays";
import { useApp } from "../../state/useApp";
import { useAuth } from "../../state/useAuth";
import { BOT_DRAG_TYPE, COLLAPSED_KEY, EMPTY_KESTAS_KEY } from "./kestas";
import { byId, dragData, renderApp } from "./testing.testdata";
import { AccountMenu } from "./AccountMenu";

const nav = () => screen.getByRole("navigation", { name: "Bots" });
const stored = (key: string) => JSON.parse(localStorage.getItem(key) ?? "null");

beforeEach(() => localStorage.clear());
afterEach(() => vi.restoreAllMocks());

describe("lists", () => {
  it("shows the empty states of a fresh store", async () => {
    await renderApp("/");
    const list = nav();
    for (const text of [
      "Start a mission",
      "Create a channel for your team",
      "Group bots into a kesta",
      "No bots yet. Create your first one.",
    ])
      expect(within(list).getByText(text)).toBeTruthy();
    expect(within(list).queryByText(/Show hidden bots/)).toBeNull();
  });

  it("says it is loading, and none of the empty texts, until the first snapshot arrives", async () => {
    await renderApp("/", { hydrated: false, connection: "offline" });
    const list = nav();
    expect(within(list).getByRole("status").textContent).toBe("Loading…");
    expect(list.getAttribute("aria-busy")).toBe("true");
    for (const text of ["Start a mission", "Create a channel for your team", "Group bots into a kesta", /No bots yet/])
      expect(within(list).queryByText(text)).toBeNull();
    act(() => useApp.getState().hydrate({ serverId: "s", version: "1", bots: [], threads: [] }));
    expect(within(list).queryByRole("status")).toBeNull();
    expect(within(list).getByText("No bots yet. Create your first one.")).toBeTruthy();
    expect(within(list).getByText("Start a mission")).toBeTruthy();
  });

  it("with every bot hidden reads 'No bots yet' over the show-hidden row, which lists them", async () => {
    const user = userEvent.setup();
    await renderApp("/", { bots: byId(bot("a", { name: "Ada", hidden: true }), bot("b", { name: "Bo", hidden: true })) });
    expect(screen.getByText("No bots yet. Create your first one.")).toBeTruthy();
    await user.click(screen.getByRole("button", { name: "Show hidden bots (2)" }));
    expect(screen.getByRole("button", { name: /Ada/ })).toBeTruthy();
    expect(screen.getByRole("button", { name: "Hide hidden bots" })).toBeTruthy();
  });

  it("searches name, title and section; opens a collapsed kesta while searching; says 'No matches.'", async () => {
    const user = userEvent.setup();
    localStorage.setItem(COLLAPSED_KEY, '["Research"]');
    await renderApp("/", {
      bots: byId(bot("r", { name: "Rex", section: "Research" }), bot("l", { name: "Lone", title: "Scout" })),
    });
    expect(screen.queryByRole("button", { name: "Rex" })).toBeNull();
    const search = screen.getByRole("searchbox", { name: "Search bots" });
    await user.type(search, "  RES");
    expect(screen.getByRole("button", { name: "Rex" })).toBeTruthy();
    expect(screen.queryByRole("button", { name: /Lone/ })).toBeNull();
    // Collapsing during a search is stored, but the group stays open.
    await user.click(screen.getByRole("button", { name: /^Research/, expanded: true }));
    expect(stored(COLLAPSED_KEY)).toEqual([]);
    await user.click(screen.getByRole("button", { name: /^Research/, expanded: true }));
    expect(stored(COLLAPSED_KEY)).toEqual(["Research"]);
    await user.clear(search);
    await user.type(search, "zzz");
    expect(screen.getByText("No matches.")).toBeTruthy();
    await user.clear(search);
    expect(screen.getByRole("button", { name: /^Research/, expanded: false })).toBeTruthy();
  });

  it("marks unread, waiting, pinned and the open bot's row", async () => {
    await renderApp("/chat/t1", {
      bots: byId(
        bot("a", { name: "Ada", pinned: true, chiefOfStaff: true }),
        bot("w", { name: "Wes", activity: "waiting-on-you" }),
        bot("k", { name: "Kit", activity: "working" }),
      ),
      threads: byId(thread("t1", { ownerId: "a", updatedAt: 5, lastReadAt: 1 })),
    });
    const ada = within(nav()).getByRole("button", { name: /Ada/ });
    expect(within(ada).getByRole("img", { name: "Chief of Staff" })).toBeTruthy();
    expect(within(ada).getByRole("img", { name: "Pinned" })).toBeTruthy();
    expect(within(ada).getByRole("img", { name: "Unread" })).toBeTruthy();
    expect(ada.className).toContain("row-active");
    const wes = within(nav()).getByRole("button", { name: /Wes/ });
    expect(wes.textContent).toContain("needs your answer");
    expect(within(wes).getByRole("img", { name: "Needs your answer" })).toBeTruthy();
    expect(within(nav()).getByRole("button", { name: /Kit/ }).textContent).toContain("working…");
  });
});

describe("new kesta", () => {
  const bots = byId(bot("h", { section: "Research", hidden: true }));
  const open = async () => {
    const user = userEvent.setup();
    await renderApp("/", { bots });
    await user.click(screen.getByRole("button", { name: "New kesta" }));
    return { user, field: screen.getByRole("textbox", { name: "New kesta name" }) };
  };

  it("Enter adds a free name once, though a blur follows", async () => {
    const { user, field } = await open();
    expect(document.activeElement).toBe(field);
    await user.type(field, "  Drafts {Enter}");
    fireEvent.blur(field);
    expect(stored(EMPTY_KESTAS_KEY)).toEqual(["Drafts"]);
    expect(screen.queryByRole("textbox", { name: "New kesta name" })).toBeNull();
    expect(screen.getByRole("button", { name: "Remove Drafts" })).toBeTruthy();
  });

  it("refuses a name taken by a hidden bot's kesta in another case; Enter keeps the field", async () => {
    const { user, field } = await open();
    await user.type(field, "research{Enter}");
    expect(screen.getByText("A kesta with that name exists.")).toBeTruthy();
    expect(screen.getByRole("textbox", { name: "New kesta name" })).toBeTruthy();
    expect(localStorage.getItem(EMPTY_KESTAS_KEY)).toBeNull();
  });

  it.each([
    ["leaving with a valid name adds it", "Ops", (f: HTMLElement) => fireEvent.blur(f), ["Ops"]],
    ["leaving with spaces cancels", "   ", (f: HTMLElement) => fireEvent.blur(f), null],
    ["Escape cancels", "Ops", (f: HTMLElement) => fireEvent.keyDown(f, { key: "Escape" }), null],
  ])("%s", async (_name, text, leave, expected) => {
    const { user, field } = await open();
    await user.type(field, text);
    leave(field);
    fireEvent.blur(field);
    expect(stored(EMPTY_KESTAS_KEY)).toEqual(expected);
    expect(screen.queryByRole("textbox", { name: "New kesta name" })).toBeNull();
  });

  it("an empty kesta's remove button forgets it", async () => {
    const user = userEvent.setup();
    localStorage.setItem(EMPTY_KESTAS_KEY, '["Drafts","Ops"]');
    await renderApp("/");
    await user.click(screen.getByRole("button", { name: "Remove Drafts" }));
    expect(stored(EMPTY_KESTAS_KEY)).toEqual(["Ops"]);
    expect(screen.queryByText("Drafts")).toBeNull();
  });
});

describe("drag and drop", () => {
  const setup = async () => {
    const patch = vi.spyOn(api, "patchBot").mockResolvedValue({ bot: bot("x") });
    await renderApp("/", {
      bots: byId(bot("r", { name: "Rex", section: "Research" }), bot("l", { name: "Lone", section: null })),
    });
    const research = document.querySelector<HTMLElement>('[data-kesta="Research"]')!;
    const loose = document.querySelector<HTMLElement>('[data-kesta=""]')!;
    return { patch, research, loose };
  };
  const carrying = (id: string) => ({ dataTransfer: dragData({ [BOT_DRAG_TYPE]: id }) });
  const lit = (el: HTMLElement) => el.className.includes("bg-accent/10");

  it("keeps the highlight while moving over the target's children with no relatedTarget", async () => {
    const { research } = await setup();
    const header = within(research).getAllByRole("button")[0];
    fireEvent.dragEnter(research, carrying("l"));
    expect(lit(research)).toBe(true);
    fireEvent.dragEnter(header, carrying("l"));
    fireEvent.dragLeave(research, { ...carrying("l"), relatedTarget: null });
    expect(lit(research)).toBe(true);
    fireEvent.dragLeave(header, { ...carrying("l"), relatedTarget: null });
    expect(lit(research)).toBe(false);
    fireEvent.dragEnter(research, carrying("l"));
    act(() => void window.dispatchEvent(new Event("dragend")));
    expect(lit(research)).toBe(false);
  });

  it("a drop on another kesta sends one patch; on its own kesta or 'Bots' none", async () => {
    const { patch, research, loose } = await setup();
    for (const [target, id] of [
      [research, "l"],
      [research, "r"],
      [loose, "l"],
      [loose, "r"],
    ] as const) {
      fireEvent.dragEnter(target, carrying(id));
      fireEvent.drop(target, carrying(id));
      expect(lit(target)).toBe(false);
    }
    expect(patch.mock.calls).toEqual([
      ["l", { section: "Research" }],
      ["r", { section: null }],
    ]);
  });

  it("neither highlights nor accepts a drag of anything else", async () => {
    const { patch, research } = await setup();
    const text = { dataTransfer: dragData({ "text/plain": "r" }) };
    fireEvent.dragEnter(research, text);
    expect(lit(research)).toBe(false);
    expect(fireEvent.dragOver(research, text)).toBe(true); // not prevented: no drop allowed
    fireEvent.drop(research, text);
    expect(patch).not.toHaveBeenCalled();
  });

  it("a row's drag carries its id as a move", async () => {
    await setup();
    const data = dragData({});
    let allowed = "";
    document.addEventListener("dragstart", (e) => (allowed = e.dataTransfer!.effectAllowed), { once: true });
    fireEvent.dragStart(screen.getByRole("button", { name: "Lone" }), { dataTransfer: data });
    expect([data.getData(BOT_DRAG_TYPE), allowed]).toEqual(["l", "move"]);
  });
});

describe("bot context menu", () => {
  const ada = bot("a", { name: "Ada", section: "Research", pinned: true });
  const openMenu = async (x = 10, y = 10, extra = {}) => {
    const { router } = await renderApp("/", { bots: byId({ ...ada, ...extra }) });
    fireEvent.contextMenu(document.querySelector('[data-bot-row="a"]')!, { clientX: x, clientY: y });
    return Object.assign(screen.getByRole("menu"), { router });
  };

  it("lists the bot's items as it was when it opened", async () => {
    const menu = await openMenu();
    act(() => useApp.setState({ bots: byId({ ...ada, pinned: false, hidden: true }) }));
    expect(within(menu).getAllByRole("menuitem").map((b) => b.textContent)).toEqual([
      "Settings…",
      "New chat",
      "Unpin",
      "Duplicate",
      "Hide",
      "Remove from Research",
      "Delete…",
    ]);
  });

  it("stays 8px inside the window, also when the delete question makes it taller", async () => {
    let height = 300;
    vi.spyOn(HTMLElement.prototype, "getBoundingClientRect").mockImplementation(
      () => ({ width: 200, height, top: 0, left: 0, right: 200, bottom: height, x: 0, y: 0, toJSON() {} }) as DOMRect,
    );
    Object.assign(window, { innerWidth: 1024, innerHeight: 768 });
    const menu = await openMenu(1000, 700);
    expect([menu.style.left, menu.style.top]).toEqual(["816px", "460px"]);
    height = 360;
    fireEvent.click(within(menu).getByRole("menuitem", { name: "Delete…" }));
    expect(within(menu).getByText("Delete Ada and all its chats?")).toBeTruthy();
    expect(menu.style.top).toBe("400px");
  });

  it("an item starts its request and closes the menu at once; Duplicate cuts the name", async () => {
    const create = vi.spyOn(api, "createBot").mockReturnValue(new Promise(() => {}));
    const menu = await openMenu(10, 10, { name: "a".repeat(80) });
    fireEvent.click(within(menu).getByRole("menuitem", { name: "Duplicate" }));
    expect(screen.queryByRole("menu")).toBeNull();
    expect(create).toHaveBeenCalledWith(expect.objectContaining({ name: "a".repeat(80), section: "Research", approvalMode: "full" }));
  });

  it("Delete asks first, then deletes", async () => {
    const del = vi.spyOn(api, "deleteBot").mockResolvedValue(undefined);
    const menu = await openMenu();
    fireEvent.click(within(menu).getByRole("menuitem", { name: "Delete…" }));
    expect(del).not.toHaveBeenCalled();
    fireEvent.click(within(menu).getByRole("button", { name: "Delete" }));
    expect(del).toHaveBeenCalledWith("a");
    expect(screen.queryByRole("menu")).toBeNull();
  });

  it("Settings… for a bot without threads makes one, opens it, then the settings panel", async () => {
    vi.spyOn(api, "createThread").mockResolvedValue({ thread: thread("fresh", { ownerId: "a" }) });
    const menu = await openMenu();
    fireEvent.click(within(menu).getByRole("menuitem", { name: "Settings…" }));
    await vi.waitFor(() => expect(overlay("botSettings")?.args.botId).toBe("a"));
    expect(menu.router.state.location.pathname).toBe("/chat/fresh");
    expect(api.createThread).toHaveBeenCalledWith("a");
  });
});

describe("opening", () => {
  it("a bot without threads opens a new one; a failure shows one line and navigates nowhere", async () => {
    const create = vi
      .spyOn(api, "createThread")
      .mockRejectedValueOnce(new ApiError(500, "engine_down"))
      .mockResolvedValueOnce({ thread: thread("fresh", { ownerId: "a" }) });
    const { router } = await renderApp("/", { bots: byId(bot("a", { name: "Ada" })) });
    fireEvent.click(within(nav()).getByRole("button", { name: "Ada" }));
    expect((await screen.findByRole("alert")).textContent).toBe(`Couldn't open Ada: engine_down${ADVICE.internal}`);
    expect(router.state.location.pathname).toBe("/");
    fireEvent.click(within(nav()).getByRole("button", { name: "Ada" }));
    await vi.waitFor(() => expect(router.state.location.pathname).toBe("/chat/fresh"));
    expect(create).toHaveBeenCalledTimes(2);
    expect(within(screen.getByRole("complementary")).queryByRole("alert")).toBeNull();
  });

  it("a channel without a thread gets one and opens; the open channel's row is active", async () => {
    vi.spyOn(api, "createChannelThread").mockResolvedValue({ thread: thread("ct", { ownerKind: "channel", ownerId: "c1" }) });
    const channel: Channel = {
      id: "c1", name: "launch", description: "", instructions: "", section: null, cwd: null,
      members: [], responder: { kind: "mentions" }, missionId: null,
    };
    const { router } = await renderApp("/", { channels: byId(channel, { ...channel, id: "c2", name: "plans", missionId: "m1" }) });
    expect(within(nav()).queryByRole("button", { name: "plans" })).toBeNull();
    fireEvent.click(within(nav()).getByRole("button", { name: "launch" }));
    await vi.waitFor(() => expect(router.state.location.pathname).toBe("/chat/ct"));
    act(() => useApp.setState({ threads: byId(thread("ct", { ownerKind: "channel", ownerId: "c1" })) }));
    expect(within(nav()).getByRole("button", { name: "launch" }).className).toContain("row-active");
  });
});

describe("footer", () => {
  const ready = (id: string, availability: "ready" | "missing") => ({ id, label: id, availability, models: [] });
  it.each([
    ["live", [ready("a", "missing")], "0 engines ready"],
    ["live", [ready("a", "ready"), ready("b", "missing")], "1 engine ready"],
    ["live", [ready("a", "ready"), ready("b", "ready")], "2 engines ready"],
    ["live", [], null],
    ["connecting", [ready("a", "ready")], null],
    ["offline", [ready("a", "ready")], null],
  ] as const)("%s with %j shows %s", async (connection, engines, button) => {
    await renderApp("/", { connection, engines: [...engines] });
    const status = screen.getByRole("status");
    const found = within(status).queryByRole("button", { name: /engines? ready/ });
    expect(found?.textContent ?? null).toBe(button);
  });

  it("signing out reloads the page even when the request fails", async () => {
    const logout = vi.spyOn(api, "authLogout").mockRejectedValue(new TypeError("offline"));
    const reload = vi.fn();
    useAuth.setState({ user: { id: "u", email: "ada@example.com", name: " ", picture: null } });
    render(<AccountMenu reload={reload} />);
    const account = screen.getByRole("button", { name: "Account" });
    expect(account.textContent).toBe("Aada@example.com");
    fireEvent.click(account);
    fireEvent.click(screen.getByRole("menuitem", { name: "Sign out" }));
    expect(screen.queryByRole("menu")).toBeNull();
    await vi.waitFor(() => expect(reload).toHaveBeenCalled());
    expect(logout).toHaveBeenCalled();
    useAuth.setState({ user: null });
  });
});
