import { afterEach, describe, expect, it, vi } from "vitest";
import { act, fireEvent, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import type { Channel, EngineStatusWire, Responder } from "@tolvane/wire";
import { ApiError, api } from "../../lib/api";
import { UNREACHABLE, UNREACHABLE_ADVICE } from "../../lib/failure";
import { bot, thread } from "../../state/fixtures.testdata";
import { useApp } from "../../state/useApp";
import { byId, renderApp, renderInRouter } from "../sidebar/testing.testdata";
import { ChannelDialog } from "./ChannelDialog";
import { channelBody, initialForm, type ChannelForm } from "./useChannelForm";
import { defaultModel } from "../ui/defaultModel";

afterEach(() => vi.restoreAllMocks());

const engine = (id: string, availability: EngineStatusWire["availability"], models: { id: string; default?: boolean }[]) =>
  ({ id, label: id.toUpperCase(), availability, models: models.map((m) => ({ label: m.id, ...m })) }) as EngineStatusWire;

describe("defaultModel", () => {
  it.each<[string, EngineStatusWire[], ReturnType<typeof defaultModel>]>([
    ["no engines", [], null],
    ["only engines that are not ready", [engine("a", "missing", [{ id: "m" }]), engine("b", "needs-auth", [{ id: "m" }])], null],
    [
      "skips a ready engine without models",
      [engine("a", "ready", []), engine("b", "error", [{ id: "x" }]), engine("c", "ready", [{ id: "c1" }, { id: "c2" }])],
      { engineId: "c", model: "c1" },
    ],
    [
      "takes the model marked default over the first",
      [engine("a", "ready", [{ id: "a1" }, { id: "a2", default: true }])],
      { engineId: "a", model: "a2" },
    ],
  ])("%s", (_name, engines, expected) => {
    expect(defaultModel(engines)).toEqual(expected);
  });
});

describe("channel body", () => {
  const form = (extra: Partial<ChannelForm>): ChannelForm => ({ ...initialForm(), ...extra });
  it.each<[string, Partial<ChannelForm>, Record<string, unknown>]>([
    [
      "trims name, team and folder; keeps purpose and instructions as typed",
      { name: "  launch ", section: " Growth ", cwd: " /srv/app ", description: " why ", instructions: " do " },
      { name: "launch", section: "Growth", cwd: "/srv/app", description: " why ", instructions: " do " },
    ],
    ["an empty team or folder is null", { name: "x", section: "   ", cwd: "" }, { section: null, cwd: null }],
    [
      "a lead chosen before any member falls back to mentions",
      { name: "x", members: ["a"], responder: { kind: "member", botId: "" } },
      { members: ["a"], responder: { kind: "mentions" } },
    ],
    [
      "a lead removed from the members falls back to mentions",
      { name: "x", members: ["b"], responder: { kind: "member", botId: "a" } },
      { responder: { kind: "mentions" } },
    ],
    [
      "a lead among the members stays",
      { name: "x", members: ["a", "b"], responder: { kind: "member", botId: "b" } },
      { responder: { kind: "member", botId: "b" } },
    ],
    ["everyone stays", { name: "x", responder: { kind: "everyone" } }, { responder: { kind: "everyone" } }],
  ])("%s", (_name, extra, expected) => {
    expect(channelBody(form(extra))).toMatchObject(expected);
  });
});

describe("NewBotDialog", () => {
  const open = async (engines: EngineStatusWire[] = []) => {
    const view = await renderApp("/", { engines });
    fireEvent.click(screen.getByRole("button", { name: "Create a bot" }));
    return { ...view, dialog: screen.getByRole("dialog", { name: "New bot" }) };
  };

  it("fills in the default model once an engine becomes ready, and keeps a model once set", async () => {
    const { dialog } = await open([engine("a", "missing", [{ id: "a1" }])]);
    const picker = () => within(dialog).getByRole("button", { name: /model|·/i, expanded: false });
    expect(picker().textContent).toContain("Choose model");
    act(() => useApp.setState({ engines: [engine("a", "ready", [{ id: "a1" }, { id: "a2", default: true }])] }));
    expect(picker().textContent).toContain("A · a2");
    act(() => useApp.setState({ engines: [engine("b", "ready", [{ id: "b1" }]), engine("a", "ready", [{ id: "a2" }])] }));
    expect(picker().textContent).toContain("A · a2");
  });

  it("sends the texts as typed, then opens the new bot's conversation", async () => {
    const create = vi.spyOn(api, "createBot").mockResolvedValue({ bot: bot("n"), thread: thread("tn", { ownerId: "n" }) });
    const user = userEvent.setup();
    const { dialog, router } = await open();
    const submit = within(dialog).getByRole("button", { name: "Create bot" }) as HTMLButtonElement;
    const name = within(dialog).getByRole("textbox", { name: "Name" });
    expect(document.activeElement).toBe(name);
    await user.type(name, "   ");
    expect(submit.disabled).toBe(true);
    await user.type(name, "Ada ");
    await user.type(within(dialog).getByRole("textbox", { name: /^Role/ }), "Scout");
    await user.click(submit);
    expect(create).toHaveBeenCalledWith({ name: "   Ada ", title: "Scout", soul: "", model: null, approvalMode: "full" });
    await vi.waitFor(() => expect(router.state.location.pathname).toBe("/chat/tn"));
    expect(screen.queryByRole("dialog", { name: "New bot" })).toBeNull();
  });

  it("a failure shows the error and keeps the form", async () => {
    vi.spyOn(api, "createBot").mockRejectedValue(new TypeError("Failed to fetch"));
    const user = userEvent.setup();
    const { dialog } = await open();
    await user.type(within(dialog).getByRole("textbox", { name: "Name" }), "Ada");
    await user.click(within(dialog).getByRole("button", { name: "Create bot" }));
    expect((await within(dialog).findByRole("alert")).textContent).toBe(
      `Couldn't create the bot: ${UNREACHABLE}${UNREACHABLE_ADVICE}`,
    );
    expect((within(dialog).getByRole("textbox", { name: "Name" }) as HTMLInputElement).value).toBe("Ada");
    expect(within(dialog).getByRole("button", { name: "Create bot" })).toHaveProperty("disabled", false);
  });
});

describe("ChannelDialog", () => {
  const bots = byId(
    bot("z", { name: "Zed" }),
    bot("a", { name: "Ada" }),
    bot("h", { name: "Hid", hidden: true }),
  );
  const openNew = async () => {
    const view = await renderApp("/", { bots });
    fireEvent.click(screen.getByRole("button", { name: "New channel" }));
    return { ...view, dialog: screen.getByRole("dialog", { name: "New channel" }) };
  };

  it("offers visible bots by name; 'One lead' before members shows an empty lead and saves mentions", async () => {
    const create = vi.spyOn(api, "createChannel").mockResolvedValue({ channel: {} as Channel, thread: thread("tc") });
    const user = userEvent.setup();
    const { dialog, router } = await openNew();
    const chips = within(dialog).getAllByRole("button", { pressed: false });
    expect(chips.map((c) => c.textContent)).toEqual(["AAda", "ZZed"]);
    await user.click(within(dialog).getByRole("radio", { name: /One lead/ }));
    const lead = within(dialog).getByRole("combobox", { name: "Lead member" }) as HTMLSelectElement;
    expect(lead.value).toBe("");
    await user.click(chips[1]);
    await user.click(chips[0]);
    expect(within(dialog).getByText("Members (2)")).toBeTruthy();
    expect(lead.value).toBe("");
    await user.type(within(dialog).getByRole("textbox", { name: "Channel name" }), " plan ");
    await user.click(within(dialog).getByRole("button", { name: "Create channel" }));
    expect(create.mock.calls[0][0]).toMatchObject({ name: "plan", members: ["z", "a"], responder: { kind: "mentions" } });
    await vi.waitFor(() => expect(router.state.location.pathname).toBe("/chat/tc"));
  });

  it("edit mode keeps a hidden member and unknown ids; a failed delete keeps its question", async () => {
    const patch = vi.spyOn(api, "patchChannel").mockResolvedValue({ channel: {} as Channel });
    vi.spyOn(api, "deleteChannel").mockRejectedValue(new Error("500"));
    const responder: Responder = { kind: "member", botId: "h" };
    const channel: Channel = {
      ...initialForm(),
      id: "c1",
      name: "ops",
      section: null,
      cwd: null,
      members: ["h", "gone", "a"],
      responder,
      missionId: null,
    };
    const onClose = vi.fn();
    useApp.setState({ bots });
    const user = userEvent.setup();
    await renderInRouter(<ChannelDialog channel={channel} onClose={onClose} />);
    const dialog = screen.getByRole("dialog", { name: "#ops" });
    expect(within(dialog).getByText("Members (3)")).toBeTruthy();
    expect(within(dialog).queryByRole("button", { name: /Hid/ })).toBeNull();
    const lead = within(dialog).getByRole("combobox", { name: "Lead member" }) as HTMLSelectElement;
    expect([...lead.options].map((o) => o.text)).toEqual(["Hid", "Ada"]);
    await user.click(within(dialog).getByRole("button", { name: "Save" }));
    expect(patch).toHaveBeenCalledWith("c1", expect.objectContaining({ members: ["h", "gone", "a"], responder }));
    await vi.waitFor(() => expect(onClose).toHaveBeenCalled());

    onClose.mockClear();
    await user.click(within(dialog).getByRole("button", { name: "Delete channel" }));
    await user.click(within(dialog).getByRole("button", { name: "Delete" }));
    expect(within(dialog).getByText("Delete #ops and its history?")).toBeTruthy();
    expect(onClose).not.toHaveBeenCalled();
  });

  it("says why a save or a delete failed, each attempt replacing the line", async () => {
    const patch = vi.spyOn(api, "patchChannel").mockRejectedValueOnce(new ApiError(409, "name_taken"));
    vi.spyOn(api, "deleteChannel").mockRejectedValue(new TypeError("Failed to fetch"));
    const channel: Channel = { ...initialForm(), id: "c1", name: "ops", section: null, cwd: null, missionId: null };
    useApp.setState({ bots });
    const user = userEvent.setup();
    await renderInRouter(<ChannelDialog channel={channel} onClose={() => {}} />);
    const dialog = screen.getByRole("dialog", { name: "#ops" });
    await user.click(within(dialog).getByRole("button", { name: "Save" }));
    await vi.waitFor(() => expect(within(dialog).getByRole("alert").textContent).toBe("Couldn't save the channel: name_taken"));
    await user.click(within(dialog).getByRole("button", { name: "Delete channel" }));
    await user.click(within(dialog).getByRole("button", { name: "Delete" }));
    await vi.waitFor(() => expect(within(dialog).getByRole("alert").textContent).toBe(`Couldn't delete the channel: ${UNREACHABLE}${UNREACHABLE_ADVICE}`));
    expect(within(dialog).getByText("Delete #ops and its history?")).toBeTruthy();
    expect(patch).toHaveBeenCalledTimes(1);
  });
});
