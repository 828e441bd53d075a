import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { createMemoryHistory, RouterProvider } from "@tanstack/react-router";
import type { Channel, Message, MessagePage } from "@tolvane/wire";
import { api } from "../../lib/api";
import { dispatchFrame } from "../../state/live";
import { enqueueSpeech, useSpeech } from "../../lib/speech";
import { makeRouter } from "../../router";
import { bot, message, snapshot, thread, turn } from "../../state/fixtures.testdata";
import { overlay } from "../../state/overlays";
import { resetApp, useApp } from "../../state/useApp";
import { streamKey, useStream } from "../../state/useStream";
import { MessageItem } from "./MessageItem";
import { blinkCaret, CARET_BLINK } from "./StreamingBubbles";
import { threadTitle } from "./ThreadMenu";

vi.mock("../../lib/speech", async (original) => {
  const real = await original<typeof import("../../lib/speech")>();
  return { ...real, enqueueSpeech: vi.fn() };
});

const channel = (id: string, members: string[], extra: Partial<Channel> = {}): Channel => ({
  id,
  name: `Channel ${id}`,
  description: "",
  instructions: "",
  section: null,
  cwd: null,
  members,
  responder: { kind: "mentions" },
  missionId: null,
  ...extra,
});

let pages: Record<string, MessagePage>;

beforeEach(() => {
  resetApp();
  pages = {};
  vi.mocked(enqueueSpeech).mockClear();
  vi.spyOn(api, "messages").mockImplementation(async (id) => pages[id] ?? { messages: [], nextBefore: null });
  vi.spyOn(api, "markRead").mockResolvedValue({ thread: thread("t1") });
});
afterEach(() => vi.restoreAllMocks());

function hydrate(extra: Parameters<typeof snapshot>[0] = {}) {
  act(() => useApp.getState().hydrate(snapshot(extra)));
}

async function open(path = "/chat/t1") {
  const router = makeRouter(createMemoryHistory({ initialEntries: [path] }));
  const view = render(<RouterProvider router={router} />);
  await act(() => router.load());
  return { router, ...view };
}

const frame = (m: Message) => act(() => dispatchFrame({ kind: "message", message: m }));
const rows = () => document.querySelectorAll("[data-message-id]").length;

describe("opening a conversation", () => {
  it("shows Loading… before hydration and that the thread is gone after it", async () => {
    await open("/chat/nope");
    // The chat's own line (the sidebar says it is loading too, in a status line).
    expect(screen.getByText("Loading…", { selector: "div" })).toBeTruthy();
    hydrate();
    expect(screen.getByText("This conversation no longer exists.")).toBeTruthy();
  });

  it("greets an empty thread, but shows a pending send instead of the greeting", async () => {
    hydrate();
    await open();
    expect(await screen.findByText("Say hello to start the conversation.")).toBeTruthy();
    act(() => useApp.getState().addPending("t1", { sendId: "s1", text: "hi there", at: 1 }));
    expect(screen.queryByText("Say hello to start the conversation.")).toBeNull();
    expect(screen.getByText("hi there")).toBeTruthy();
    act(() => useApp.getState().resolvePending("t1", "s1", true));
    expect(screen.getByText("Not sent")).toBeTruthy();
  });

  it("loads the newest page again after a rehydrate", async () => {
    hydrate();
    pages.t1 = { messages: [message("m1", "t1", { text: "first" })], nextBefore: null };
    await open();
    expect(await screen.findByText("first")).toBeTruthy();
    pages.t1 = { messages: [message("m1", "t1", { text: "first" }), message("m2", "t1", { text: "again" })], nextBefore: null };
    hydrate();
    expect(await screen.findByText("again")).toBeTruthy();
    expect(api.messages).toHaveBeenCalledTimes(2);
  });

  it("marks an unread thread read while live", async () => {
    hydrate({ threads: [thread("t1", { updatedAt: 5, lastReadAt: 1 })] });
    await open();
    expect(api.markRead).not.toHaveBeenCalled();
    act(() => useApp.getState().setConnection("live"));
    expect(api.markRead).toHaveBeenCalledWith("t1");
  });

  it.each([
    [150, 150],
    [151, -1],
  ])("renders %i messages %s", async (n, mounted) => {
    hydrate();
    pages.t1 = {
      messages: Array.from({ length: n }, (_, i) => message(`m${i}`, "t1", { at: i })),
      nextBefore: null,
    };
    await open();
    await vi.waitFor(() => expect(api.messages).toHaveBeenCalled());
    await act(async () => {});
    if (mounted > 0) expect(rows()).toBe(mounted);
    else expect(rows()).toBeLessThan(n);
  });
});

describe("streaming bubbles", () => {
  const live = (text: string) => act(() => useStream.getState().setLive(streamKey("t1", "b1"), turn("t1", "b1", { text })));

  it("renders Markdown up to 20,000 characters and plain text past it", async () => {
    hydrate();
    await open();
    const text = "**b** " + "a".repeat(20_000 - 6);
    live(text);
    await vi.waitFor(() => expect(document.querySelector("[data-stream-key] strong")).not.toBeNull(), { timeout: 10_000 });
    live(text + "a");
    expect(document.querySelector("[data-stream-key] strong")).toBeNull();
  });

  it("falls back to the working dots once the reply is committed while the turn is open", async () => {
    hydrate();
    await open();
    live("partial");
    expect(screen.getByText("partial")).toBeTruthy();
    frame(message("r1", "t1", { role: "bot", botId: "b1", text: "whole reply", at: Date.now() }));
    expect(screen.getByRole("img", { name: "Working" })).toBeTruthy();
    act(() => useStream.getState().setLive(streamKey("t1", "b1"), { ...turn("t1", "b1"), reasoning: "hm" }));
    expect(screen.getByText("thinking…")).toBeTruthy();
    act(() => useStream.getState().setLive(streamKey("t1", "b1"), null));
    expect(document.querySelector("[data-stream-key]")).toBeNull();
  });

  it("blinks the caret, shown the first half of each cycle, until it is gone", async () => {
    hydrate();
    await open();
    live("partial");
    expect(document.querySelector("[data-stream-key] .caret")).not.toBeNull();
    vi.useFakeTimers({ toFake: ["setInterval", "clearInterval"] });
    try {
      const caret = document.createElement("div");
      const stop = blinkCaret(caret)!;
      const off = () => caret.hasAttribute("data-caret-off");
      const seen = [off()];
      for (let i = 0; i < 4; i++) {
        vi.advanceTimersByTime(CARET_BLINK / 2);
        seen.push(off());
      }
      expect(seen).toEqual([false, true, false, true, false]);
      stop();
      vi.advanceTimersByTime(CARET_BLINK * 2);
      expect(off()).toBe(false);
      expect(vi.getTimerCount()).toBe(0);
    } finally {
      vi.useRealTimers();
    }
  });
});

describe("auto-read", () => {
  const reply = (id: string, extra: Partial<Message> = {}) =>
    message(id, "t1", { role: "bot", botId: "b1", text: `reply ${id}`, at: Date.now() + 1_000, ...extra });
  const read = () => vi.mocked(enqueueSpeech).mock.calls.map((c) => c[0].messageId);

  it("reads each new reply once, never the history, old, blank or user messages", async () => {
    hydrate({ bots: [bot("b1", { speakReplies: true })] });
    pages.t1 = { messages: [reply("old0", { at: 1 }), reply("h1", { at: 1_000 })], nextBefore: null };
    await open();
    await screen.findByText("reply h1");
    frame(reply("r1"));
    frame({ ...reply("r1"), text: "patched" });
    frame(reply("early", { at: 1 }));
    frame(reply("blank", { text: "  \n" }));
    frame(reply("mine", { role: "user", botId: undefined }));
    frame(reply("tool", { kind: "activity" }));
    expect(read()).toEqual(["r1"]);

    // A rehydrate reports every message anew: only the one that came in the gap is read.
    pages.t1 = { messages: [reply("h1", { at: 1_000 }), reply("r1"), reply("gap")], nextBefore: null };
    hydrate({ bots: [bot("b1", { speakReplies: true })] });
    await screen.findByText("reply gap");
    expect(read()).toEqual(["r1", "gap"]);
  });

  it("reads nothing while a call runs, or when the bot does not speak its replies", async () => {
    const user = userEvent.setup();
    hydrate({ bots: [bot("b1", { speakReplies: true })] });
    await open();
    await user.click(screen.getByRole("button", { name: "Call Bot b1" }));
    frame(reply("r1"));
    act(() => useApp.getState().applyFrame({ kind: "bot", bot: bot("b1", { speakReplies: false }) }));
    frame(reply("r2"));
    expect(read()).toEqual([]);
  });
});

describe("message rows", () => {
  async function show(messages: Message[], owner: "bot" | "channel" = "bot") {
    hydrate({
      bots: [bot("b1"), bot("b2", { name: "Helper", color: "blue" })],
      channels: [channel("c1", ["b1", "b2"])],
      threads: [thread("t1", owner === "channel" ? { ownerKind: "channel", ownerId: "c1" } : {})],
    });
    pages.t1 = { messages, nextBefore: null };
    await open();
    await vi.waitFor(() => expect(rows()).toBe(messages.length));
  }
  const row = (id: string) => document.querySelector<HTMLElement>(`[data-message-id="${id}"]`)!;

  it("names another bot in a bot's chat, every known author in a channel", async () => {
    const list = [
      message("own", "t1", { role: "bot", botId: "b1", text: "own" }),
      message("other", "t1", { role: "bot", botId: "b2", text: "other" }),
      message("ghost", "t1", { role: "bot", botId: "zz", text: "ghost" }),
    ];
    await show(list);
    expect(within(row("own")).queryByText("Bot b1")).toBeNull();
    expect(within(row("other")).getByText("Helper")).toBeTruthy();
    expect(within(row("ghost")).queryByText(/zz/)).toBeNull();
  });

  it("names the owner too in a channel", async () => {
    await show([message("own", "t1", { role: "bot", botId: "b1", text: "own" })], "channel");
    expect(within(row("own")).getByText("Bot b1")).toBeTruthy();
  });

  it("draws a bot's user-role message on the left through Markdown, without read-aloud", async () => {
    await show([
      message("del", "t1", { role: "user", botId: "b2", text: "**done**" }),
      message("me", "t1", { role: "user", text: "**raw**" }),
      message("bot", "t1", { role: "bot", botId: "b1", text: "spoken" }),
    ]);
    await vi.waitFor(() => expect(row("del").querySelector("strong")?.textContent).toBe("done"));
    expect(row("me").textContent).toBe("**raw**");
    expect(within(row("del")).queryByRole("button", { name: "Read aloud" })).toBeNull();
    expect(within(row("bot")).getByRole("button", { name: "Read aloud" })).toBeTruthy();
    act(() => useSpeech.setState({ speaking: "bot" }));
    expect(within(row("bot")).getByRole("button", { name: "Stop reading" })).toBeTruthy();
    act(() => useSpeech.setState({ speaking: null }));
  });

  it("shows image attachments with credentials and nothing for other kinds", async () => {
    await show([
      message("a", "t1", {
        role: "bot",
        text: "",
        attachments: [
          { kind: "image", url: "/api/attachments/x.png", name: "chart" },
          { kind: "file", url: "/api/attachments/y.pdf" },
        ],
      }),
    ]);
    const imgs = row("a").querySelectorAll("img");
    expect(imgs).toHaveLength(1);
    expect(imgs[0]!.getAttribute("crossorigin")).toBe("use-credentials");
    expect(imgs[0]!.alt).toBe("chart");
    expect(row("a").querySelector("a")!.getAttribute("rel")).toBe("noopener noreferrer");
  });

  it("fetches only the server's own attachment paths and names the others", async () => {
    await show([
      message("a", "t1", {
        role: "bot",
        text: "",
        attachments: [
          { kind: "image", url: "https://tracker.test/pixel.png" },
          { kind: "image", url: "//tracker.test/a.png", name: "chart" },
          { kind: "image", url: "/api/../settings/x%20y.png" },
          { kind: "image", url: "/api/%2e%2e/logout" },
          { kind: "image", url: "/api/attachments/ok.png" },
        ],
      }),
    ]);
    const imgs = [...row("a").querySelectorAll("img")].map((i) => i.getAttribute("src"));
    expect(imgs).toEqual(["/api/attachments/ok.png"]);
    const names = [...row("a").querySelectorAll("[data-attachment='not-loaded']")].map((s) => s.textContent);
    expect(names).toEqual(["pixel.png", "chart", "x y.png", "logout"]);
  });
});

describe("MessageItem dispatch", () => {
  const draw = (m: Message) => render(<MessageItem message={m} />).container;

  it("tool chips: built-in labels, summaries in monospace, a chevron only with details", async () => {
    const user = userEvent.setup();
    const plain = draw(message("a", "t", { kind: "activity", tool: { name: "memory_read" } }));
    expect(plain.textContent).toBe("Read notes");
    expect(plain.querySelector("button")!.hasAttribute("aria-expanded")).toBe(false);
    const other = draw(message("b", "t", { kind: "activity", tool: { name: "grep", summary: "grep -r x", input: "in", ok: false } }));
    expect(other.querySelector(".font-mono")!.textContent).toBe("grep -r x");
    await user.click(within(other).getByRole("button"));
    expect(within(other).getByText("Input")).toBeTruthy();
    expect(within(other).queryByText("Output")).toBeNull();
    expect(draw(message("c", "t", { kind: "activity" })).textContent).toBe("");
  });

  it("mission prompts, system notes and error cards", async () => {
    const user = userEvent.setup();
    expect(draw(message("a", "t", { card: { type: "mission.prompt" }, text: "kick off" })).textContent).toContain("Mission control");
    const note = draw(message("b", "t", { kind: "system", text: "broke", card: { type: "error", setup: false } }));
    expect(within(note).queryByRole("button")).toBeNull();
    const setup = draw(message("c", "t", { kind: "system", text: "no key", card: { type: "error", setup: true } }));
    await user.click(within(setup).getByRole("button", { name: "Open engine settings" }));
    expect(overlay("settings")?.args.tab).toBe("engines");
  });
});

describe("thread menu", () => {
  const threads = [
    thread("t1", { title: "Alpha", updatedAt: 30 }),
    thread("t2", { title: "", createdAt: new Date(2026, 2, 5, 12).getTime(), updatedAt: 20 }),
    thread("t3", { title: "Gamma", updatedAt: 10, lastReadAt: 1 }),
    thread("tx", { title: "Archived", archived: true }),
  ];

  it("lists the owner's threads newest first, and archiving the active one moves to the next", async () => {
    const user = userEvent.setup();
    vi.spyOn(api, "patchThread").mockResolvedValue({ thread: threads[0]! });
    hydrate({ threads });
    const { router } = await open();
    await user.click(screen.getByRole("button", { name: /Alpha/ }));
    const items = within(screen.getByRole("menu")).getAllByRole("menuitem").map((i) => i.textContent);
    expect(items).toEqual(["New chat", "Alpha", threadTitle(threads[1]!), "Gamma"]);
    expect(threadTitle(threads[1]!, "en-US")).toBe("Chat · Mar 5");
    await user.click(screen.getByRole("button", { name: "Archive Gamma" }));
    expect(router.state.location.pathname).toBe("/chat/t1");
    await user.click(screen.getByRole("button", { name: "Archive Alpha" }));
    await vi.waitFor(() => expect(router.state.location.pathname).toBe("/chat/t2"));
  });

  it("offers no archive for the last conversation; New chat opens the new thread", async () => {
    const user = userEvent.setup();
    vi.spyOn(api, "createThread").mockResolvedValue({ thread: thread("t9") });
    hydrate();
    const { router } = await open();
    await user.click(screen.getByRole("button", { name: /Chat ·/ }));
    expect(screen.queryByRole("button", { name: /^Archive/ })).toBeNull();
    await user.click(screen.getByRole("menuitem", { name: "New chat" }));
    expect(api.createThread).toHaveBeenCalledWith("b1");
    await vi.waitFor(() => expect(router.state.location.pathname).toBe("/chat/t9"));
  });
});

describe("channel header", () => {
  it("opens the channel dialog on this channel from Channel settings, again after it closed", async () => {
    const user = userEvent.setup();
    const ops = channel("c1", ["b1", "b2"], { name: "ops", description: "Keeps the lights on" });
    vi.spyOn(api, "patchChannel").mockResolvedValue({ channel: { ...ops, name: "ops-2" } });
    hydrate({ channels: [ops], threads: [thread("t1", { ownerKind: "channel", ownerId: "c1" })] });
    await open();
    const settings = screen.getByRole("button", { name: "Channel settings" });

    await user.click(settings);
    let dialog = screen.getByRole("dialog", { name: "#ops" });
    const name = within(dialog).getByLabelText("Channel name") as HTMLInputElement;
    expect(name.value).toBe("ops");
    await user.clear(name);
    await user.type(name, "ops-2");
    await user.click(within(dialog).getByRole("button", { name: "Save" }));
    expect(api.patchChannel).toHaveBeenCalledWith("c1", expect.objectContaining({ name: "ops-2", members: ["b1", "b2"] }));
    await vi.waitFor(() => expect(screen.queryByRole("dialog", { name: "#ops" })).toBeNull());

    // Opened anew, the form starts from the channel again; Cancel closes it.
    await user.click(settings);
    dialog = screen.getByRole("dialog", { name: "#ops" });
    expect((within(dialog).getByLabelText("Channel name") as HTMLInputElement).value).toBe("ops");
    await user.click(within(dialog).getByRole("button", { name: "Cancel" }));
    expect(screen.queryByRole("dialog", { name: "#ops" })).toBeNull();
  });
});
