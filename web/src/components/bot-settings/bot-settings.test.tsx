import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { useState } from "react";
import { act, fireEvent, render, screen } from "@testing-library/react";
import { createMemoryHistory, createRootRoute, createRoute, createRouter, RouterProvider } from "@tanstack/react-router";
import type { Bot, MemoryEdit, NotesTopic, VoiceOption } from "@tolvane/wire";
import { ApiError, api } from "../../lib/api";
import * as speech from "../../lib/speech";
import { bot } from "../../state/fixtures.testdata";
import { resetApp, useApp } from "../../state/useApp";
import { closeOverlay, openOverlay, overlay, useOverlay } from "../../state/overlays";
import type { SectionId } from "./store";
import { BotSettingsDialog } from "./BotSettingsDialog";
import { SAVED_MS } from "./useBotDraft";
import { draftOf, isDirty, patchOf } from "./draft";
import { sizeText } from "./MemorySection";
import { VoicePicker } from "./VoicePicker";

const settle = () => act(async () => {});
const never = () => new Promise<never>(() => {});
const deferred = <T,>() => {
  let resolve!: (v: T) => void;
  const promise = new Promise<T>((res) => (resolve = res));
  return { promise, resolve };
};

const ADA = bot("b1", { name: "Ada", skills: ["tidy"] });

beforeEach(() => {
  resetApp();
  useApp.setState({ bots: { b1: ADA } });
  vi.spyOn(api, "notes").mockResolvedValue({ topics: [{ topic: "core", size: 5 }, { topic: "plans", size: 1234 }], core: "" });
  vi.spyOn(api, "notesTopic").mockImplementation(async (_b, topic) => ({ topic, content: `${topic} text` }));
  vi.spyOn(api, "notesHistory").mockResolvedValue({ edits: [] });
  vi.spyOn(api, "skills").mockResolvedValue({
    skills: [
      { name: "tidy", description: "Tidy up.", body: "", source: "user" },
      { name: "plan", description: "Plan ahead.", body: "", source: "bot" },
    ],
  });
  vi.spyOn(api, "plugins").mockImplementation(never);
  vi.spyOn(api, "connectors").mockImplementation(never);
  vi.spyOn(api, "hosted").mockImplementation(never);
  vi.spyOn(api, "voiceProviders").mockImplementation(never);
  vi.spyOn(api, "patchBot").mockImplementation(never);
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

/** The panel for the store's copy of b1, on a router whose location the test can read. */
async function show(section: SectionId = "identity") {
  openOverlay("botSettings", { botId: "b1", section });
  function Host() {
    const b = useApp((s) => s.bots.b1);
    const id = useOverlay("botSettings")?.args.botId;
    return b && id === b.id ? <BotSettingsDialog bot={b} /> : null;
  }
  const root = createRootRoute();
  const home = createRoute({ getParentRoute: () => root, path: "/", component: () => null });
  const chat = createRoute({ getParentRoute: () => root, path: "/chat", component: Host });
  const router = createRouter({
    routeTree: root.addChildren([home, chat]),
    history: createMemoryHistory({ initialEntries: ["/chat"] }),
  });
  const view = render(<RouterProvider router={router} />);
  await settle();
  return { router, view };
}

const headers = () => [...document.querySelectorAll<HTMLButtonElement>("section button[aria-expanded]")].filter((b) => !b.closest("[hidden]"));
const header = (label: string) => headers().find((b) => b.textContent === label)!;
const putBot = (b: Bot) => act(() => useApp.setState({ bots: { b1: b } }));
const saveButton = () => screen.getByRole("button", { name: "Save" }) as HTMLButtonElement;

describe("the draft", () => {
  it("lives as long as the panel is open for the bot: leaving the chat and coming back keeps what was typed", async () => {
    const { router } = await show();
    fireEvent.change(screen.getByRole("textbox", { name: "Name" }), { target: { value: "Typed name" } });
    // This test's own routes, not the app's: the router goes by its history.
    await act(async () => router.history.push("/"));
    await settle();
    expect(screen.queryByRole("textbox", { name: "Name" })).toBeNull();
    await act(async () => router.history.push("/chat"));
    await settle();
    expect((screen.getByRole("textbox", { name: "Name" }) as HTMLInputElement).value).toBe("Typed name");
    expect(saveButton().disabled).toBe(false);
    // Closed, the draft goes with it.
    act(() => closeOverlay("botSettings"));
    act(() => openOverlay("botSettings", { botId: "b1" }));
    expect((screen.getByRole("textbox", { name: "Name" }) as HTMLInputElement).value).not.toBe("Typed name");
  });

  it.each<[string, Partial<Bot>]>([
    ["name", { name: "Bea" }],
    ["model", { model: { engineId: "e", model: "m", effort: "high" } }],
    ["connectors", { connectors: [] }],
    ["voice", { voice: { provider: "xai", voice: "eve" } }],
    ["notifications", { notifications: false }],
  ])("is dirty after a change of %s, and clean again once the bot carries it", (_f, change) => {
    const draft = { ...draftOf(ADA), ...change };
    expect(isDirty(draft, ADA)).toBe(true);
    expect(isDirty(draft, { ...ADA, ...change })).toBe(false);
  });

  it("is clean once the server stored the trimmed text of a draft with spaces at either end", () => {
    const draft = { ...draftOf(ADA), name: "  Bea  ", section: "  Growth  ", cwd: " /srv " };
    expect(isDirty(draft, ADA)).toBe(true);
    expect(isDirty(draft, { ...ADA, name: "Bea", section: "Growth", cwd: "/srv" })).toBe(false);
  });

  it("ignores fields outside the draft, and sends the folder and team trimmed or null, the name as typed", () => {
    expect(isDirty(draftOf(ADA), { ...ADA, skills: ["x"], pinned: true })).toBe(false);
    const sent = patchOf({ ...draftOf(ADA), name: " Ada ", cwd: "   ", section: "  " });
    expect(sent).toMatchObject({ name: " Ada ", cwd: null, section: null });
    expect(patchOf({ ...draftOf(ADA), cwd: " /srv ", section: " Growth " })).toMatchObject({ cwd: "/srv", section: "Growth" });
    expect(Object.keys(sent)).toHaveLength(14);
  });
});

describe("BotSettingsDialog", () => {
  it.each([
    ["mcp", ["Plugins"]],
    ["COLOR", ["Identity"]],
    ["  notes ", ["Memory"]],
    ["connect", ["Plugins", "Access"]],
  ])("a search for %j shows only %j", async (query, labels) => {
    await show();
    fireEvent.change(screen.getByLabelText("Search settings"), { target: { value: query } });
    expect(headers().map((b) => b.textContent)).toEqual(labels);
  });

  it("says so when nothing matches", async () => {
    await show();
    fireEvent.change(screen.getByLabelText("Search settings"), { target: { value: " zebra " } });
    expect(screen.getByText("Nothing matches “zebra”")).toBeTruthy();
  });

  it("opens on the section the opener named, one section at a time", async () => {
    await show("memory");
    expect(header("Memory").getAttribute("aria-expanded")).toBe("true");
    expect(header("Identity").getAttribute("aria-expanded")).toBe("false");
    fireEvent.click(header("Identity"));
    fireEvent.click(header("Identity"));
    expect(header("Identity").getAttribute("aria-expanded")).toBe("true");
    expect(header("Memory").getAttribute("aria-expanded")).toBe("false");
  });

  it("keeps a typed note across a visit to another section, and drops it on another topic", async () => {
    await show("memory");
    const notes = () => screen.getByLabelText(/^Notes: /) as HTMLTextAreaElement;
    expect(notes().value).toBe("core text");
    fireEvent.change(notes(), { target: { value: "remember this" } });
    fireEvent.click(header("Identity"));
    fireEvent.click(header("Memory"));
    expect(notes().value).toBe("remember this");
    fireEvent.click(screen.getByRole("button", { name: /^plans/ }));
    await settle();
    expect(notes().getAttribute("aria-label")).toBe("Notes: plans");
    expect(notes().value).toBe("plans text");
  });

  it("blocks a voice without an id, then saves, shows Saved for two seconds and turns clean when the bot matches", async () => {
    vi.useFakeTimers();
    const answer = deferred<{ bot: Bot }>();
    vi.mocked(api.patchBot).mockReturnValue(answer.promise);
    vi.mocked(api.voiceProviders).mockResolvedValue({
      providers: [{ id: "fish", label: "Fish Audio", available: true }],
    });
    vi.spyOn(api, "voices").mockResolvedValue({ voices: [] });
    const { view } = await show("voice");
    fireEvent.change(screen.getByLabelText("Voice provider"), { target: { value: "fish" } });
    await settle();
    expect((screen.getByLabelText("Voice id") as HTMLInputElement).placeholder).toBe("Voice model id");
    fireEvent.click(saveButton());
    expect(screen.getByRole("alert").textContent).toBe("Choose a voice, or set the voice to Automatic.");
    expect(api.patchBot).not.toHaveBeenCalled();
    fireEvent.change(screen.getByLabelText("Voice id"), { target: { value: "v-42" } });
    fireEvent.click(saveButton());
    expect(vi.mocked(api.patchBot).mock.calls[0]![1]).toMatchObject({ voice: { provider: "fish", voice: "v-42" } });
    expect(saveButton().getAttribute("aria-disabled")).toBe("true");
    await act(async () => answer.resolve({ bot: ADA }));
    expect(screen.queryByRole("alert")).toBeNull();
    expect(screen.getByText("Saved")).toBeTruthy();
    putBot({ ...ADA, voice: { provider: "fish", voice: "v-42" } });
    expect(saveButton().disabled).toBe(true);
    expect((screen.getByRole("button", { name: "Cancel" }) as HTMLButtonElement).disabled).toBe(true);
    act(() => vi.advanceTimersByTime(SAVED_MS - 1));
    expect(screen.getByText("Saved")).toBeTruthy();
    act(() => vi.advanceTimersByTime(1));
    expect(screen.queryByText("Saved")).toBeNull();
    // A save just before the panel goes leaves no timer behind.
    fireEvent.change(screen.getByLabelText("Voice id"), { target: { value: "v-43" } });
    vi.mocked(api.patchBot).mockResolvedValue({ bot: ADA });
    fireEvent.click(saveButton());
    await settle();
    expect(vi.getTimerCount()).toBeGreaterThan(0);
    view.unmount();
    expect(vi.getTimerCount()).toBe(0);
  });

  it("shows a failed save and keeps the draft; Cancel puts the bot's values back", async () => {
    vi.mocked(api.patchBot).mockRejectedValue(new ApiError(400, "invalid", ["name must be 1 to 80 characters"]));
    await show();
    const name = screen.getByLabelText("Name") as HTMLInputElement;
    fireEvent.change(name, { target: { value: "Bea" } });
    fireEvent.click(saveButton());
    await settle();
    expect(screen.getByRole("alert").textContent).toBe("Couldn't save: name must be 1 to 80 characters");
    expect(name.value).toBe("Bea");
    fireEvent.click(screen.getByRole("button", { name: "Cancel" }));
    expect(name.value).toBe("Ada");
    expect(screen.queryByRole("alert")).toBeNull();
  });

  it("deletes after confirming, even when the request fails, then closes and goes home", async () => {
    const del = vi.spyOn(api, "deleteBot").mockRejectedValue(new ApiError(500, "x"));
    const { router } = await show();
    fireEvent.click(screen.getByRole("button", { name: "Delete bot" }));
    expect(screen.getByText("Delete Ada and all its chats?")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Keep" }));
    fireEvent.click(screen.getByRole("button", { name: "Delete bot" }));
    fireEvent.click(screen.getByRole("button", { name: "Delete" }));
    await settle();
    expect(del).toHaveBeenCalledWith("b1");
    expect(overlay("botSettings")).toBeNull();
    expect(router.state.location.pathname).toBe("/");
  });

  it("takes the settings modal's links to their tabs and closes the panel", async () => {
    vi.mocked(api.connectors).mockResolvedValue({ configured: true, services: [] });
    await show("access");
    fireEvent.click(screen.getByText("This computer"));
    fireEvent.click(screen.getByRole("button", { name: "Settings → Computers" }));
    expect(overlay("settings")?.args.tab).toBe("computers");
    expect(overlay("botSettings")).toBeNull();
  });

  it("gives an empty list for “Only these” with no connected services, shown as None", async () => {
    vi.mocked(api.connectors).mockResolvedValue({ configured: true, services: [] });
    await show("access");
    fireEvent.click(screen.getByRole("button", { name: "Only these" }));
    expect(screen.getByRole("button", { name: "None" }).getAttribute("aria-pressed")).toBe("true");
    fireEvent.click(saveButton());
    expect(vi.mocked(api.patchBot).mock.calls[0]![1].connectors).toEqual([]);
  });
});

describe("Skills section", () => {
  const box = (name: string) => screen.getByRole("checkbox", { name: new RegExp(`^${name}`) }) as HTMLInputElement;

  it("keeps both changes of two quick toggles", async () => {
    await show("skills");
    fireEvent.click(box("plan"));
    fireEvent.click(box("tidy"));
    expect(vi.mocked(api.patchBot).mock.calls.map((c) => c[1].skills)).toEqual([["tidy", "plan"], ["plan"]]);
    putBot({ ...ADA, skills: ["tidy", "plan"] });
    putBot({ ...ADA, skills: ["plan"] });
    expect([box("tidy").checked, box("plan").checked]).toEqual([false, true]);
  });

  it("saves a new skill under its lower-case dashed name and switches it on once, without a duplicate", async () => {
    const saveSkill = vi.spyOn(api, "saveSkill").mockResolvedValue({ skill: { name: "x", description: "", body: "", source: "user" } });
    vi.mocked(api.patchBot).mockResolvedValue({ bot: ADA });
    await show("skills");
    const add = async (name: string) => {
      fireEvent.click(screen.getByRole("button", { name: "New skill" }));
      fireEvent.change(screen.getByLabelText("Skill name"), { target: { value: name } });
      fireEvent.change(screen.getByLabelText("When to use it"), { target: { value: "When asked." } });
      fireEvent.click(screen.getByRole("button", { name: "Add skill" }));
      await settle();
    };
    await add("  Weekly   Report ");
    expect(saveSkill).toHaveBeenLastCalledWith("weekly-report", { description: "When asked.", body: "" });
    expect(vi.mocked(api.patchBot).mock.calls.map((c) => c[1].skills)).toEqual([["tidy", "weekly-report"]]);
    expect(screen.queryByLabelText("Skill name")).toBeNull();
    await add("Tidy");
    expect(saveSkill).toHaveBeenLastCalledWith("tidy", expect.anything());
    expect(api.patchBot).toHaveBeenCalledTimes(1);
  });

  it("shows a failed save in the form's error line", async () => {
    vi.spyOn(api, "saveSkill").mockRejectedValue(new ApiError(409, "skill_exists"));
    await show("skills");
    fireEvent.click(screen.getByRole("button", { name: "New skill" }));
    fireEvent.change(screen.getByLabelText("Skill name"), { target: { value: "dup" } });
    fireEvent.change(screen.getByLabelText("When to use it"), { target: { value: "x" } });
    fireEvent.click(screen.getByRole("button", { name: "Add skill" }));
    await settle();
    expect(screen.getByText("skill_exists")).toBeTruthy();
  });
});

describe("Memory section", () => {
  it.each([
    [1234, "1.3k"],
    [50, "0.1k"],
    [1, "0.1k"],
    [1000, "1k"],
    [0, ""],
  ])("a topic of %i characters reads %j", (size, text) => expect(sizeText(size)).toBe(text));

  it.each(["history", "x".repeat(121)])("refuses a new topic named %j", async (name) => {
    await show("memory");
    fireEvent.change(screen.getByPlaceholderText("New topic"), { target: { value: name } });
    fireEvent.click(screen.getByRole("button", { name: "Add topic" }));
    expect(screen.getByLabelText("Notes: core")).toBeTruthy();
    expect(screen.getByText(/can't be a topic name|at most 120 characters/)).toBeTruthy();
  });

  it("starts a new topic empty, saves it, and shows who changed what in the history", async () => {
    const edits: MemoryEdit[] = [
      { id: "e1", actor: "bot", topic: "core", chars: -12, at: 1 },
      { id: "e2", actor: "user", topic: "trip-plans", chars: 5, at: 2 },
    ];
    const save = vi.spyOn(api, "saveNotes").mockResolvedValue({ topic: "trip-plans", content: "hello" });
    await show("memory");
    fireEvent.change(screen.getByPlaceholderText("New topic"), { target: { value: " Trip  Plans " } });
    fireEvent.click(screen.getByRole("button", { name: "Add topic" }));
    const notes = screen.getByLabelText("Notes: trip-plans") as HTMLTextAreaElement;
    expect(notes.value).toBe("");
    fireEvent.change(notes, { target: { value: "hello" } });
    vi.mocked(api.notesHistory).mockResolvedValue({ edits });
    fireEvent.click(screen.getByRole("button", { name: "Save note" }));
    await settle();
    expect(save).toHaveBeenCalledWith("b1", "trip-plans", "hello");
    expect((screen.getByRole("button", { name: "Save note" }) as HTMLButtonElement).disabled).toBe(true);
    const rows = screen.getAllByText(/chars$/);
    expect(rows.map((r) => [r.textContent, r.className.includes("text-danger")])).toEqual([
      ["-12 chars", true],
      ["+5 chars", false],
    ]);
    expect(screen.getByText("Core notes")).toBeTruthy();
    expect(screen.getAllByText("Ada").length).toBeGreaterThan(0);
  });

  it("keeps what was typed while a save travelled, and Revert puts the saved text back", async () => {
    const answer = deferred<NotesTopic>();
    vi.spyOn(api, "saveNotes").mockReturnValue(answer.promise);
    await show("memory");
    const notes = () => screen.getByLabelText("Notes: core") as HTMLTextAreaElement;
    const saveNote = () => screen.getByRole("button", { name: "Save note" }) as HTMLButtonElement;
    expect(saveNote().disabled).toBe(true);
    fireEvent.change(notes(), { target: { value: "one" } });
    fireEvent.click(saveNote());
    fireEvent.change(notes(), { target: { value: "one two" } });
    await act(async () => answer.resolve({ topic: "core", content: "one" }));
    expect(notes().value).toBe("one two");
    expect(saveNote().disabled).toBe(false);
    fireEvent.click(screen.getByRole("button", { name: "Revert" }));
    expect(notes().value).toBe("one");
    expect(saveNote().disabled).toBe(true);
  });

  it("drops a topic load that finishes after a later one", async () => {
    await show("memory");
    const slow = deferred<NotesTopic>();
    vi.mocked(api.notesTopic).mockReturnValueOnce(slow.promise);
    fireEvent.click(screen.getByRole("button", { name: /^plans/ }));
    fireEvent.click(screen.getByRole("button", { name: /^Core/ }));
    await settle();
    await act(async () => slow.resolve({ topic: "plans", content: "late" }));
    const notes = screen.getByLabelText("Notes: core") as HTMLTextAreaElement;
    expect(notes.value).toBe("core text");
  });
});

describe("VoicePicker", () => {
  const providers = [
    { id: "xai" as const, label: "xAI", available: true },
    { id: "chatterbox" as const, label: "Tones", available: true },
    { id: "elevenlabs" as const, label: "ElevenLabs", available: false, reason: "No key." },
  ];

  function Picker({ initial }: { initial: Parameters<typeof VoicePicker>[0]["value"] }) {
    const [value, setValue] = useState(initial);
    return <VoicePicker value={value} onChange={setValue} botName="Ada" />;
  }

  it("lists providers, keeps an unlisted saved voice as the first option and drops a late voice list", async () => {
    vi.mocked(api.voiceProviders).mockResolvedValue({ providers });
    const late = deferred<{ voices: VoiceOption[] }>();
    vi.spyOn(api, "voices").mockImplementation(async (p) =>
      p === "xai" ? late.promise : { voices: [{ id: "low", name: "Low", detail: "220 Hz" }] },
    );
    render(<Picker initial={{ provider: "xai", voice: "mine" }} />);
    await settle();
    const select = screen.getByLabelText("Voice provider") as HTMLSelectElement;
    expect([...select.options].map((o) => [o.text, o.disabled])).toEqual([
      ["Automatic (first voice that's set up)", false],
      ["xAI", false],
      ["Tones", false],
      ["ElevenLabs — not set up", true],
    ]);
    fireEvent.change(select, { target: { value: "chatterbox" } });
    await settle();
    await act(async () => late.resolve({ voices: [{ id: "eve", name: "Eve" }] }));
    const voice = screen.getByLabelText("Voice") as HTMLSelectElement;
    expect([...voice.options].map((o) => o.text)).toEqual(["default", "Low · 220 Hz"]);
    fireEvent.change(select, { target: { value: "" } });
    await settle();
    expect(screen.queryByLabelText("Voice")).toBeNull();
    expect(screen.queryByLabelText("Voice id")).toBeNull();
  });

  it("shows a failed voice list without its status number, and previews with the chosen voice", async () => {
    vi.mocked(api.voiceProviders).mockResolvedValue({ providers });
    vi.spyOn(api, "voices").mockRejectedValue(new ApiError(502, "voices_failed"));
    const speak = vi.spyOn(speech, "speakNow").mockResolvedValue();
    render(<Picker initial={{ provider: "xai", voice: "eve" }} />);
    await settle();
    expect(screen.getByText("voices_failed")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Preview" }));
    expect(speak).toHaveBeenCalledWith({ text: "Hi, I'm Ada. This is how I sound.", voice: { provider: "xai", voice: "eve" } });
    act(() => speech.useSpeech.setState({ speaking: "text" }));
    const stop = vi.spyOn(speech, "stopSpeaking").mockImplementation(() => {});
    fireEvent.click(screen.getByRole("button", { name: "Stop" }));
    expect(stop).toHaveBeenCalled();
    act(() => speech.useSpeech.setState({ speaking: null }));
  });
});
