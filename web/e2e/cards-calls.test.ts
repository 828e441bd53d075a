// Message cards, the call overlay and the computer panel in Chromium against
// the stand-in server, on a build of the client made for this file: the
// outcome bodies the cards send (from the request log), a card answered
// twice, a spoken "yes" with an injected recogniser, and the computer's
// states through the test control.
import path from "node:path";
import { afterEach, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { buildClient } from "./lib/harness";
import { browserSuite } from "./lib/suite";

const SHOTS = process.env.TVN_SCREENSHOTS ?? "/tmp";

// The client as it ships, not React's development build.
const suite = browserSuite({
  webDir: () => buildClient("cards", { production: true }),
  reset: {},
  page: { viewport: { width: 1200, height: 1400 } },
  ready: null,
});
afterEach(async () => {
  await suite.server.control("POST", "/hold", { hold: false });
});

/** One bot with its thread, and `messages` (each given its id) in that thread. */
async function seedBot(bot: Record<string, unknown>, messages: Record<string, unknown>[] = []) {
  const { bots, threads } = await suite.server.seed({ bots: [{ name: "Rex", ...bot }] });
  const botId = bots[0]!.id;
  const threadId = threads.find((t) => t.ownerId === botId)!.id;
  for (const m of messages) {
    await suite.server.control("POST", "/messages", { message: { threadId, botId, role: "bot", kind: "card", text: "", at: Date.now(), ...m } });
  }
  return { botId, threadId };
}

const signedIn = (p: string, init?: () => void): Promise<Page> => suite.signedIn(p, { init });

const posts = async (prefix: string) =>
  (await suite.server.requests()).filter((r) => r.method === "POST" && r.path.startsWith(prefix));

async function until<T>(get: () => Promise<T>, ok: (v: T) => boolean, what: string, ms = 15_000): Promise<T> {
  const deadline = Date.now() + ms;
  for (;;) {
    const v = await get();
    if (ok(v)) return v;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}: ${JSON.stringify(v)}`);
    await new Promise((r) => setTimeout(r, 100));
  }
}

const approval = (requestId: string, over: Record<string, unknown> = {}) => ({
  type: "approval",
  requestId,
  tool: "shell",
  summary: "List the files",
  command: { command: "ls -la", cwd: "/srv/app" },
  allowSession: true,
  status: "pending",
  ...over,
});

describe("message cards", () => {
  it("send the exact outcome bodies and settle from the server's patch", async () => {
    const { threadId } = await seedBot({}, [
      { id: "card-a", card: approval("req-a") },
      { id: "card-b", card: approval("req-b", { allowSession: false }) },
      {
        id: "card-q",
        card: {
          type: "question",
          requestId: "req-q",
          status: "pending",
          questions: [
            { header: "Size", question: "Which size?", options: [{ label: "S" }, { label: "M" }] },
            { question: "Toppings?", multiSelect: true, options: [{ label: "Ham" }, { label: "Egg" }] },
          ],
        },
      },
      { id: "card-s", card: { type: "skill", name: "triage", description: "Sorts mail", body: "## Steps\n\n- read", status: "pending" } },
      {
        id: "card-r",
        card: { type: "routine", name: "Daily", schedule: { kind: "interval", everyMinutes: 60, startAt: 0 }, timezone: "UTC", prompt: "Sum up\nthe day", status: "pending" },
      },
    ]);
    const page = await signedIn(`/chat/${threadId}`);
    const card = (id: string) => page.locator(`[data-message-id="${id}"]`);
    await card("card-a").getByText("Allow this command?").waitFor();
    await page.screenshot({ path: path.join(SHOTS, "cards-pending.png") });
    await suite.server.clearRequests();

    await card("card-a").getByRole("button", { name: "Allow for this chat" }).click();
    await card("card-b").getByRole("button", { name: "Always allow" }).click();
    await card("card-q").getByRole("button", { name: "M", exact: true }).click();
    await card("card-q").getByRole("button", { name: "Egg" }).click();
    await card("card-q").getByPlaceholder("Or type your own answer").nth(1).fill("  extra cheese ");
    await card("card-q").getByRole("button", { name: "Send answer" }).click();
    await card("card-s").getByRole("button", { name: "Save skill" }).click();
    await card("card-r").getByRole("button", { name: "No thanks" }).click();

    await card("card-r").getByText("Declined").waitFor();
    expect((await posts("/api/")).map((r) => [r.path, r.body])).toEqual([
      [`/api/threads/${threadId}/requests/req-a`, { kind: "allow", scope: "session" }],
      [`/api/threads/${threadId}/requests/req-b`, { kind: "allow", scope: "once", remember: true }],
      [`/api/threads/${threadId}/requests/req-q`, { kind: "answer", answers: [["M"], ["Egg", "extra cheese"]] }],
      ["/api/skills/requests/card-s", { approve: true }],
      ["/api/routines/requests/card-r", { approve: false }],
    ]);
    await card("card-a").getByText("Allowed").waitFor();
    await card("card-q").getByText("Answered").waitFor();
    await card("card-s").getByText("Saved").waitFor();
    expect(await card("card-a").getByRole("button").count()).toBe(0);
    await page.screenshot({ path: path.join(SHOTS, "cards-settled.png") });
  });

  it("a card answered elsewhere (409) is usable again until its patch settles it", async () => {
    const { threadId } = await seedBot({}, [{ id: "card-a", card: approval("req-a") }]);
    const page = await signedIn(`/chat/${threadId}`);
    const allow = page.getByRole("button", { name: "Allow", exact: true });
    await allow.waitFor();
    await suite.server.control("POST", "/hold", { hold: true });
    const first = await page.evaluate(
      async (t) =>
        (await fetch(`/api/threads/${t}/requests/req-a`, {
          method: "POST",
          headers: { "content-type": "application/json" },
          body: JSON.stringify({ kind: "deny" }),
        })).status,
      threadId,
    );
    expect(first).toBe(200);
    await suite.server.clearRequests();
    await allow.click();
    await until(() => posts(`/api/threads/${threadId}/requests/`), (l) => l.length === 1, "the answer");
    await page.waitForFunction(() => {
      const b = [...document.querySelectorAll("button")].find((x) => x.textContent === "Allow");
      return b !== undefined && !b.disabled;
    });
    await suite.server.control("POST", "/hold", { hold: false });
    await page.getByText("Denied", { exact: true }).waitFor();
    expect(await allow.count()).toBe(0);
  });
});

/** A recogniser the test speaks through: `window.__say(text)` hands a final result to the newest one. */
function fakeRecognition() {
  const w = window as unknown as Record<string, unknown>;
  const made: { started: number; onresult: ((e: unknown) => void) | null }[] = [];
  class FakeRecognition {
    continuous = false;
    interimResults = false;
    lang = "";
    started = 0;
    onresult: ((e: unknown) => void) | null = null;
    onerror: ((e: unknown) => void) | null = null;
    onend: (() => void) | null = null;
    onstart: (() => void) | null = null;
    constructor() {
      made.push(this);
    }
    start() {
      this.started++;
      setTimeout(() => this.onstart?.(), 0);
    }
    stop() {
      setTimeout(() => this.onend?.(), 0);
    }
    abort() {}
  }
  w.SpeechRecognition = FakeRecognition;
  w.__recognisers = made;
  w.__say = (text: string) =>
    made.at(-1)?.onresult?.({ resultIndex: 0, results: [{ isFinal: true, 0: { transcript: text } }] });
}

describe("calls", () => {
  it("a spoken yes allows a permission request once and the bot says so", async () => {
    const { botId, threadId } = await seedBot({});
    const page = await signedIn(`/chat/${threadId}`, fakeRecognition);
    await page.getByRole("button", { name: "Call Rex" }).click();
    const call = page.getByRole("dialog", { name: "Call with Rex" });
    await call.getByText("Listening").waitFor({ timeout: 30_000 });
    const greeting = await posts("/api/voice/speak");
    expect(greeting.map((r) => r.body)).toEqual([{ text: "Hi, it's Rex. What can I do for you?", botId }]);

    await suite.server.control("POST", "/messages", {
      message: { threadId, botId, role: "bot", kind: "card", text: "", at: Date.now(), card: approval("req-call", { command: { command: "make deploy" } }) },
    });
    await call.getByText("Waiting for your OK — say allow or deny").waitFor({ timeout: 30_000 });
    await page.screenshot({ path: path.join(SHOTS, "call-approval.png") });
    await page.evaluate(() => (window as unknown as { __say(t: string): void }).__say("yes"));
    const answered = await until(() => posts(`/api/threads/${threadId}/requests/`), (l) => l.length === 1, "the answer");
    expect(answered[0]!.body).toEqual({ kind: "allow", scope: "once" });
    const spoken = await until(
      () => posts("/api/voice/speak"),
      (l) => l.some((r) => (r.body as { text?: string }).text === "Allowed."),
      "Allowed.",
    );
    expect(spoken.map((r) => (r.body as { text?: string }).text)).toEqual([
      "Hi, it's Rex. What can I do for you?",
      "Rex wants to run a command: make deploy. Should I allow it? Say allow or deny.",
      "Allowed.",
    ]);
    await page.locator('[data-message-id]').getByText("Allowed").waitFor();

    await call.getByRole("button", { name: "End call" }).click();
    expect(await call.count()).toBe(0);
  });
});

describe("computer panel", () => {
  it("goes through its states with the stand-in computer", async () => {
    const { botId, threadId } = await seedBot({ computer: "vm" });
    await suite.server.control("POST", "/computers/state", {
      botId,
      status: "stopped",
      viewer: "http://127.0.0.1:7001/desk/?view=1",
      startMs: 600,
    });
    const page = await signedIn(`/chat/${threadId}`);
    await page.getByRole("button", { name: "Computer" }).click();
    const panel = page.getByRole("complementary", { name: "Computer" });
    await panel.getByText("Off", { exact: true }).waitFor();
    await panel.getByText("No screen yet").waitFor();
    // It opens on its close button, so a second press closes it rather than starting the computer.
    await page.waitForFunction(() => document.activeElement?.getAttribute("aria-label") === "Close computer panel");

    await panel.getByRole("button", { name: "Start" }).click();
    await panel.getByText("Starting…").waitFor();
    await panel.getByRole("img", { name: "Rex's screen" }).waitFor();
    await panel.getByText("Ready", { exact: true }).waitFor();

    await page.context().route("https://127.0.0.1:7001/**", (r) => r.fulfill({ contentType: "text/plain", body: "desktop" }));
    const [tab] = await Promise.all([
      page.context().waitForEvent("page"),
      panel.getByRole("button", { name: "Open desktop" }).click(),
    ]);
    await until(async () => tab.url(), (u) => u !== "about:blank", "the desktop tab");
    expect(tab.url()).toMatch(/^https:\/\/127\.0\.0\.1:7001\/desk\/\?view=1$/);
    await tab.close();

    await panel.getByRole("button", { name: "Take control" }).click();
    await panel.getByText("You're in control").waitFor();
    await page.screenshot({ path: path.join(SHOTS, "computer-held.png") });
    await panel.getByRole("button", { name: "Stop" }).click();
    await panel.getByText("Off", { exact: true }).waitFor();
    expect(await panel.getByRole("button", { name: "Open desktop" }).count()).toBe(0);

    // Closed from the keyboard, the panel hands the focus back to the toggle that opened it.
    await panel.getByRole("button", { name: "Close computer panel" }).press("Enter");
    await panel.waitFor({ state: "detached" });
    await page.waitForFunction(() => document.activeElement?.getAttribute("aria-label") === "Computer");
  });
});
