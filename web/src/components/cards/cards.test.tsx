import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, fireEvent, render, screen } from "@testing-library/react";
import { createMemoryHistory, createRootRoute, createRouter, RouterProvider } from "@tanstack/react-router";
import type { ApprovalCard, Card, Message, QuestionCard, RoutineRunCard, SkillCard } from "@tolvane/wire";
import { ApiError, api } from "../../lib/api";
import { ADVICE } from "../../lib/failure";
import { REFUSED_LINK } from "../../lib/openExternal";
import { initialAppData, useApp } from "../../state/useApp";
import { CardView } from "./CardView";
import { routineRunText } from "./RoutineViews";
import { statusText, statusTint } from "./status";

const msg = (card: unknown, over: Partial<Message> = {}): Message => ({
  id: "m1",
  threadId: "t1",
  role: "bot",
  kind: "card",
  text: "fallback text",
  botId: "b1",
  at: 1,
  attachments: [],
  card: card as Card,
  ...over,
});

const approval = (over: Partial<ApprovalCard> = {}): ApprovalCard => ({
  type: "approval",
  requestId: "req-1",
  tool: "shell",
  summary: "List files",
  command: { command: "ls -la", cwd: "/home/me" },
  allowSession: true,
  status: "pending",
  ...over,
});

const question = (over: Partial<QuestionCard> = {}): QuestionCard => ({
  type: "question",
  requestId: "q-1",
  questions: [
    { header: "Size", question: "Which size?", options: [{ label: "S" }, { label: "M", description: "medium" }] },
    { question: "Which toppings?", multiSelect: true, options: [{ label: "Ham" }, { label: "Olives" }, { label: "Egg" }] },
  ],
  status: "pending",
  ...over,
});

const skill = (status: string, over: Partial<SkillCard> = {}): SkillCard => ({
  type: "skill",
  name: "triage",
  description: "Sorts the inbox",
  body: "# Steps\n\n1. **Read**",
  status,
  ...over,
});

/** A promise the test settles by hand. */
function deferred<T>() {
  let resolve!: (v: T) => void;
  let reject!: (e: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

const button = (name: string | RegExp) => screen.getByRole("button", { name });
const labels = () => screen.getAllByRole("button").map((b) => b.textContent);

beforeEach(() => {
  useApp.setState(initialAppData());
});
afterEach(() => {
  vi.restoreAllMocks();
});

describe("statusText and the pill's tint", () => {
  it.each([
    ["allowed", "auto", "Auto-allowed · saved command", "text-ok"],
    ["allowed", undefined, "Allowed", "text-ok"],
    ["denied", "auto", "Denied", "text-danger"],
    ["expired", "timeout", "Timed out", "text-muted"],
    ["denied", "timeout", "Timed out", "text-danger"],
    ["answered", undefined, "Answered", "text-ok"],
    ["expired", undefined, "Expired", "text-muted"],
    ["withdrawn", undefined, "withdrawn", "text-fg"],
    ["constructor", undefined, "constructor", "text-fg"],
  ] as const)("%s by %s → %s", (status, resolvedBy, text, tint) => {
    expect(statusText({ status: status as ApprovalCard["status"], resolvedBy })).toBe(text);
    expect(statusTint(status)).toContain(tint);
  });
});

describe("CardView", () => {
  it.each([
    ["approval", approval(), "Allow this command?"],
    ["question", question(), "Which size?"],
    ["connector", { type: "connector", slug: "gmail", name: "Gmail", status: "new" }, "Connect Gmail"],
    ["skill", skill("pending"), "Sorts the inbox"],
    [
      "delegation",
      { type: "delegation", toBotId: "b9", toName: "Ada", task: "Read", status: "done", threadId: "t9" },
      "Asked Ada",
    ],
    [
      "routine",
      { type: "routine", name: "Daily", schedule: { kind: "manual" }, timezone: "UTC", prompt: "Sum up", status: "pending" },
      "Routine: Daily",
    ],
    ["routine.run", { type: "routine.run", routineName: "Daily", trigger: "webhook", status: "done" }, "Daily · webhook · done"],
    ["an error note", { type: "error" }, "fallback text"],
    ["an unknown type", { type: "hologram" }, "fallback text"],
    ["a question without its questions", { type: "question", requestId: "q", status: "pending" }, "fallback text"],
    ["an approval whose command is a text", { ...approval(), command: "rm -rf /" }, "fallback text"],
    ["a routine with an unknown schedule", { type: "routine", name: "x", schedule: { kind: "lunar" }, timezone: "UTC", prompt: "", status: "pending" }, "fallback text"],
  ])("%s", async (_name, card, text) => {
    const router = createRouter({
      routeTree: createRootRoute({ component: () => <CardView message={msg(card)} card={card as Card} /> }),
      history: createMemoryHistory({ initialEntries: ["/"] }),
    });
    await act(() => router.load());
    render(<RouterProvider router={router as never} />);
    expect(screen.getByText(text, { exact: false })).toBeTruthy();
  });
});

describe("ApprovalView", () => {
  it.each([
    [{ allowSession: true }, ["Deny", "Allow for this chat", "Always allow", "Allow"]],
    [{ allowSession: false }, ["Deny", "Always allow", "Allow"]],
    [{ allowSession: false, command: undefined }, ["Deny", "Allow"]],
    [{ allowSession: true, command: undefined, tool: "web_fetch" }, ["Deny", "Allow for this chat", "Allow"]],
  ])("%j offers %j", (over, expected) => {
    const card = approval(over);
    render(<CardView message={msg(card)} card={card} />);
    expect(labels()).toEqual(expected);
    expect(screen.getByText(card.command ? "ls -la" : "List files")).toBeTruthy();
  });

  it.each([
    ["Deny", { kind: "deny" }],
    ["Allow for this chat", { kind: "allow", scope: "session" }],
    ["Always allow", { kind: "allow", scope: "once", remember: true }],
    ["Allow", { kind: "allow", scope: "once" }],
  ])("%s sends %j", (label, outcome) => {
    const respond = vi.spyOn(api, "respond").mockReturnValue(new Promise(() => {}));
    const card = approval();
    render(<CardView message={msg(card)} card={card} />);
    fireEvent.click(button(label));
    expect(respond).toHaveBeenCalledWith("t1", "req-1", outcome);
  });

  it("stays busy after a success until the patched card settles it; one request per card", async () => {
    const sent = deferred<{ ok: true }>();
    const respond = vi.spyOn(api, "respond").mockReturnValue(sent.promise);
    const card = approval();
    const { rerender } = render(<CardView message={msg(card)} card={card} />);
    fireEvent.click(button("Allow"));
    fireEvent.click(button("Deny"));
    expect(respond).toHaveBeenCalledTimes(1);
    await act(async () => sent.resolve({ ok: true }));
    expect(button("Deny").getAttribute("aria-disabled")).toBe("true");
    const settled = approval({ status: "allowed" });
    rerender(<CardView message={msg(settled)} card={settled} />);
    expect(screen.queryAllByRole("button")).toEqual([]);
    expect(screen.getByText("Command")).toBeTruthy();
    expect(screen.getByText("Allowed")).toBeTruthy();
  });

  it("is usable again after a failed answer, an already-resolved one included", async () => {
    const respond = vi.spyOn(api, "respond").mockRejectedValueOnce(new ApiError(409, "already_resolved"));
    const card = approval({ tool: "web_fetch", command: undefined });
    render(<CardView message={msg(card)} card={card} />);
    expect(screen.getByText("Allow web_fetch?")).toBeTruthy();
    await act(async () => fireEvent.click(button("Allow")));
    expect(button("Allow")).toHaveProperty("disabled", false);
    expect(screen.queryByRole("alert")).toBeNull();
    respond.mockReturnValue(new Promise(() => {}));
    fireEvent.click(button("Deny"));
    expect(respond).toHaveBeenCalledTimes(2);
  });
});

describe("QuestionView", () => {
  it("is ready only when every question has a choice or a non-blank text, and sends choices in click order", () => {
    const respond = vi.spyOn(api, "respond").mockReturnValue(new Promise(() => {}));
    const card = question();
    render(<CardView message={msg(card)} card={card} />);
    const send = button("Send answer");
    fireEvent.click(button("S"));
    fireEvent.click(button("M")); // a single choice replaces
    expect(button("S").getAttribute("aria-pressed")).toBe("false");
    fireEvent.click(button("M")); // and stays chosen when clicked again
    expect(button("M").getAttribute("aria-pressed")).toBe("true");
    expect(send).toHaveProperty("disabled", true);
    const own = screen.getByLabelText("Your own answer: Which toppings?");
    fireEvent.change(own, { target: { value: "   " } });
    expect(send).toHaveProperty("disabled", true);
    fireEvent.click(button("Olives"));
    fireEvent.click(button("Ham"));
    fireEvent.click(button("Egg"));
    fireEvent.click(button("Egg")); // a multiple choice toggles
    fireEvent.change(own, { target: { value: "  extra cheese " } });
    expect(send).toHaveProperty("disabled", false);
    fireEvent.click(send);
    expect(respond).toHaveBeenCalledWith("t1", "q-1", {
      kind: "answer",
      answers: [["M"], ["Olives", "Ham", "extra cheese"]],
    });
    expect(send.getAttribute("aria-disabled")).toBe("true");
  });

  it("once settled shows the stored answers and the pill instead of the button", () => {
    const card = question({ status: "answered", answers: [["S"], ["Egg", "my own"]] });
    render(<CardView message={msg(card)} card={card} />);
    expect(screen.queryByText("Send answer")).toBeNull();
    expect(screen.queryByPlaceholderText("Or type your own answer")).toBeNull();
    expect(screen.getByText("Answered")).toBeTruthy();
    const pressed = screen.getAllByRole("button").filter((b) => b.getAttribute("aria-pressed") === "true");
    expect(pressed.map((b) => b.textContent)).toEqual(["S", "Egg"]);
    expect(screen.queryByText("my own")).toBeNull();
  });
});

describe("ConnectorView", () => {
  const connector = (over: Record<string, unknown>) => ({ type: "connector", slug: "gmail", name: "Gmail", status: "new", ...over });

  it.each([
    [{ alias: "work" }, "Connect Gmail (work)", "Sign in securely in your browser. Your bot never sees the credentials.", "Connect"],
    [{ status: "connecting" }, "Connect Gmail", "Finish signing in in the new tab — this updates automatically.", "Try again"],
    [{ status: "failed" }, "Connect Gmail", "The connection didn't complete.", "Try again"],
    [{ status: "failed", error: "Consent refused" }, "Connect Gmail", "Consent refused", "Try again"],
    [{ status: "connected", alias: "work" }, "Gmail (work) connected", "Your bot can now use it.", null],
  ])("%j", (over, title, line, action) => {
    const card = connector(over) as Card;
    render(<CardView message={msg(card)} card={card} />);
    expect(screen.getByText(title)).toBeTruthy();
    expect(screen.getByText(line)).toBeTruthy();
    expect(screen.queryAllByRole("button").map((b) => b.textContent)).toEqual(action ? [action] : []);
    expect(screen.queryByLabelText("Connected")).toBe(action ? null : screen.getByLabelText("Connected"));
  });

  it("opens the tab inside the click, names the card, and shows why it failed", async () => {
    const tab = { opener: {}, location: { href: "" }, close: vi.fn() };
    const open = vi.spyOn(window, "open").mockReturnValue(tab as unknown as Window);
    const authorize = vi
      .spyOn(api, "authorizeConnector")
      .mockRejectedValueOnce(new ApiError(400, "connectors_not_configured"))
      .mockResolvedValueOnce({ url: "http://evil.example/" })
      .mockResolvedValueOnce({ url: "https://consent.example/x" });
    const card = connector({ alias: "work" }) as Card;
    render(<CardView message={msg(card, { id: "card-7" })} card={card} />);

    fireEvent.click(button("Connect"));
    expect(open).toHaveBeenCalledTimes(1); // before anything was awaited
    expect(button("Connect").getAttribute("aria-disabled")).toBe("true");
    expect(authorize).toHaveBeenCalledWith("gmail", { cardId: "card-7", alias: "work" });
    expect(await screen.findByRole("alert")).toHaveProperty("textContent", `connectors_not_configured${ADVICE.connectors_not_configured}`);
    expect(button("Connect")).toHaveProperty("disabled", false);

    fireEvent.click(button("Connect"));
    expect(screen.queryByRole("alert")).toBeNull();
    expect(await screen.findByRole("alert")).toHaveProperty("textContent", REFUSED_LINK);
    expect(tab.close).toHaveBeenCalled();

    fireEvent.click(button("Connect"));
    await act(async () => {});
    expect(tab.location.href).toBe("https://consent.example/x");
    expect(screen.queryByRole("alert")).toBeNull();
  });
});

describe("SkillView", () => {
  it("shows the body of a pending card as Markdown and keeps it shown once settled", async () => {
    const decide = vi.spyOn(api, "decideSkill").mockReturnValue(new Promise(() => {}));
    const card = skill("pending", { replaces: true });
    const { container, rerender } = render(<CardView message={msg(card)} card={card} />);
    expect(screen.getByText("Update skill:", { exact: false })).toBeTruthy();
    await vi.waitFor(() => expect(container.querySelector("[data-skill-body] .md h1")?.textContent).toBe("Steps"), { timeout: 10_000 });
    fireEvent.click(button("Save skill"));
    expect(decide).toHaveBeenCalledWith("m1", true);
    const saved = skill("approved", { replaces: true });
    rerender(<CardView message={msg(saved)} card={saved} />);
    expect(screen.getByText("Saved")).toBeTruthy();
    expect(container.querySelector("[data-skill-body]")).not.toBeNull();
    expect(labels()).toEqual(["Hide"]);
  });

  it("shows a body of the 200,000 characters the server allows as plain text, past the Markdown bounds", async () => {
    const body = "## Part\n\n" + "word ".repeat(40_000).slice(0, 200_000 - 9);
    expect(body).toHaveLength(200_000);
    const card = skill("pending", { body });
    const { container } = render(<CardView message={msg(card)} card={card} />);
    await act(async () => {});
    const box = container.querySelector("[data-skill-body]")!;
    expect(box.querySelector(".md")).toBeNull();
    expect(box.textContent).toBe(body);
  });

  it("hides the body of a card first seen settled until Show", () => {
    const card = skill("rejected");
    const { container } = render(<CardView message={msg(card)} card={card} />);
    expect(screen.getByText("Rejected")).toBeTruthy();
    expect(container.querySelector("[data-skill-body]")).toBeNull();
    fireEvent.click(button("Show"));
    expect(container.querySelector("[data-skill-body]")).not.toBeNull();
  });
});

describe("the answer buttons of the deciding cards", () => {
  const routine = {
    type: "routine",
    name: "Daily",
    schedule: { kind: "manual" },
    timezone: "UTC",
    prompt: "Sum up",
    status: "pending",
  } as Card;
  const once = { kind: "allow", scope: "once" };

  // Per card, its answer buttons in their order: the label, primary or not, the tooltip, and the call's arguments.
  it.each([
    [
      "approval",
      approval(),
      "respond",
      [
        ["Deny", false, null, ["t1", "req-1", { kind: "deny" }]],
        ["Allow for this chat", false, null, ["t1", "req-1", { kind: "allow", scope: "session" }]],
        ["Always allow", false, "Save this exact command so this bot never asks for it again", ["t1", "req-1", { ...once, remember: true }]],
        ["Allow", true, null, ["t1", "req-1", once]],
      ],
    ],
    ["skill", skill("pending"), "decideSkill", [["Reject", false, null, ["m1", false]], ["Save skill", true, null, ["m1", true]]]],
    ["routine", routine, "decideRoutine", [["No thanks", false, null, ["m1", false]], ["Schedule it", true, null, ["m1", true]]]],
  ] as const)("%s", (_name, card, method, buttons) => {
    const call = vi.spyOn(api, method).mockReturnValue(new Promise(() => {}) as never);
    for (const [label, primary, title, args] of buttons) {
      const { container, unmount } = render(<CardView message={msg(card)} card={card} />);
      const all = [...container.querySelectorAll<HTMLButtonElement>("button.btn")];
      expect(all.map((b) => b.textContent)).toEqual(buttons.map((b) => b[0]));
      const mine = button(label);
      expect(mine.className).toBe(`btn ${primary ? "btn-primary" : "btn-secondary"}`);
      expect(mine.getAttribute("title")).toBe(title);
      fireEvent.click(mine);
      expect(call).toHaveBeenLastCalledWith(...args);
      // One answer disables every answer of the card.
      expect(all.every((b) => b.getAttribute("aria-disabled") === "true")).toBe(true);
      unmount();
    }
    expect(call).toHaveBeenCalledTimes(buttons.length);
  });
});

describe("DelegationView and RoutineRunView", () => {
  const delegation = (status: string) => ({
    type: "delegation",
    toBotId: "b2",
    toName: "Ada",
    task: "Check the numbers",
    status,
    threadId: "t-ada",
  });

  it.each([
    ["working", "working…", "text-accent"],
    ["done", "done", "text-ok"],
    ["failed", "didn't finish", "text-danger"],
    ["lost", "didn't finish", "text-fg"],
  ])("a %s delegation reads %s", async (status, text, tint) => {
    const card = delegation(status) as Card;
    const router = createRouter({
      routeTree: createRootRoute({ component: () => <CardView message={msg(card)} card={card} /> }),
      history: createMemoryHistory({ initialEntries: ["/"] }),
    });
    await act(() => router.load());
    const { container } = render(<RouterProvider router={router as never} />);
    expect(screen.getByText(text).className).toContain(tint);
    expect(screen.getByRole("link", { name: /Open/ }).getAttribute("href")).toBe("/chat/t-ada");
    // No bot "b2" in the store: the handshake stands in for its avatar.
    expect(container.querySelector("svg.lucide-handshake")).not.toBeNull();
  });

  it.each([
    ["schedule", "running", "Daily · scheduled run · running…"],
    ["webhook", "failed", "Daily · webhook · didn't finish"],
    ["manual", "skipped", "Daily · run now · skipped"],
  ])("a run by %s that is %s", (trigger, status, text) => {
    expect(routineRunText({ type: "routine.run", routineName: "Daily", trigger, status } as RoutineRunCard)).toBe(text);
  });
});
