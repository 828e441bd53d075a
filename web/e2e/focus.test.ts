// Where the focus goes, in Chromium against the stand-in server, when the
// control that had it goes away (a closed drawer, an answered card, a row's
// button replaced by the next step's, a screen replaced by another): never to
// the page's body, always somewhere inside the view. And on a phone with
// touch: a tap where a control shows only on hover either opens its row or
// hits that control, visible.
import path from "node:path";
import { describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { pageApi } from "./lib/browser";
import { WEB_DIST } from "./lib/server";
import { browserSuite } from "./lib/suite";

const SHOTS = process.env.TVN_SCREENSHOTS ?? "/tmp";

const suite = browserSuite({ webDir: WEB_DIST, reset: {}, page: { viewport: { width: 1280, height: 800 } } });

/** One bot and its thread. */
async function seedBot(name = "Rex") {
  const { bots, threads } = await suite.server.seed({ bots: [{ name, section: "Research" }] });
  const botId = bots[0]!.id;
  return { botId, threadId: threads.find((t) => t.ownerId === botId)!.id };
}

/** A mission of one bot with one task, on its board with the task's drawer open. */
async function missionBoard(page: Page, drawer: boolean) {
  const { botId } = await seedBot();
  const { mission } = await pageApi(page, "POST", "/missions", {
    name: "Launch",
    description: "",
    goal: "Ship it",
    folder: "/tmp/launch",
    bots: [botId],
    commanderModel: { engineId: "echo", model: "echo-1" },
    timezone: "UTC",
    autoContinue: true,
    evalSchedule: null,
    maxRunsPerDay: 12,
  });
  const { task } = await pageApi(page, "POST", `/missions/${mission.id}/tasks`, { title: "Write notes", description: "", status: "todo", assigneeId: null });
  await page.goto(suite.server.url(`/missions/${mission.id}?tab=board`));
  const card = page.locator(`[data-task-id="${task.id}"]`);
  if (drawer) {
    await card.click();
    await page.getByRole("dialog", { name: "Task details" }).waitFor();
  }
  return card;
}

/** A pending command card in a bot's chat; its answer fails once when `fails`. */
async function approvalCard(page: Page, fails: boolean) {
  const { botId, threadId } = await seedBot();
  await suite.server.control("POST", "/messages", {
    message: {
      id: "card-a",
      threadId,
      botId,
      role: "bot",
      kind: "card",
      text: "",
      at: Date.now(),
      card: { type: "approval", requestId: "req-a", tool: "shell", summary: "List", command: { command: "ls", cwd: "/srv" }, status: "pending" },
    },
  });
  if (fails) await suite.server.control("POST", "/fail", { op: "respond", status: 500, code: "engine_gone", times: 1 });
  await page.goto(suite.server.url(`/chat/${threadId}`));
  const card = page.locator('[data-message-id="card-a"]');
  await card.getByText("Allow this command?").waitFor();
  return card;
}

async function pluginsTab(page: Page) {
  await page.getByRole("button", { name: "Settings", exact: true }).first().click();
  const dialog = page.getByRole("dialog", { name: "Settings" });
  await dialog.getByRole("button", { name: "Plugins", exact: true }).click();
  return dialog;
}

/** Presses a button that opens a sign-in tab and confirms on the consent page there. */
async function consent(page: Page, press: () => Promise<void>) {
  const popup = page.waitForEvent("popup");
  await press();
  const tab = await popup;
  await tab.getByRole("button", { name: "Confirm" }).click();
  await tab.getByText("You can close this tab and return to Tolvane.").waitFor();
  await tab.close();
  await page.bringToFront();
  await page.evaluate(() => window.dispatchEvent(new Event("focus")));
}

interface Place {
  name: string;
  /** Brings the page to the control and acts on it; answers the part of the page the focus must stay in. */
  act(page: Page): Promise<string>;
  /** What must have the focus, beyond "not the body". */
  expected?: (page: Page) => Promise<boolean>;
}

/** The name of the template the catalogue was left for. */
let left = "";

const focusedMatches = (page: Page, selector: string) => page.evaluate((s) => document.activeElement?.matches(s) ?? false, selector);

const PLACES: Place[] = [
  ...(["Close", "Escape"] as const).map(
    (how): Place => ({
      name: `the task drawer closed by ${how} gives the focus to the task's card`,
      act: async (page) => {
        await missionBoard(page, true);
        const drawer = page.getByRole("dialog", { name: "Task details" });
        if (how === "Close") await drawer.getByRole("button", { name: "Close" }).click();
        else await page.keyboard.press("Escape");
        await drawer.waitFor({ state: "detached" });
        return "main";
      },
      expected: (page) => focusedMatches(page, "[data-task-id]"),
    }),
  ),
  {
    name: "Enter in the new task's title, the form gone, leaves the focus on New task",
    act: async (page) => {
      await missionBoard(page, false);
      await page.getByRole("button", { name: "New task" }).click();
      await page.getByRole("textbox", { name: "Task title" }).fill("Second");
      await page.keyboard.press("Enter");
      await page.getByRole("form", { name: "New task" }).waitFor({ state: "detached" });
      return "main";
    },
    expected: (page) => page.evaluate(() => document.activeElement?.textContent === "New task"),
  },
  {
    name: "a saved mission's Save changes keeps the focus, never passing it on to Delete mission",
    act: async (page) => {
      await missionBoard(page, false);
      await page.getByRole("tab", { name: "Mission Goals" }).click();
      await page.getByRole("textbox", { name: "Mission name" }).fill("Launch v2");
      await page.getByRole("button", { name: "Save changes" }).focus();
      await page.keyboard.press("Enter");
      await page.getByText("Saved", { exact: true }).waitFor();
      // A second press of the key does nothing: there is nothing left to save.
      await page.keyboard.press("Enter");
      return "main";
    },
    expected: (page) => page.evaluate(() => document.activeElement?.textContent === "Save changes" && !document.body.textContent?.includes("Confirm delete")),
  },
  {
    name: "a made team file hands the focus to its Download",
    act: async (page) => {
      await seedBot();
      await page.reload();
      await page.getByRole("button", { name: "Import or share a team" }).click();
      const dialog = page.getByRole("dialog", { name: "Teams" });
      await dialog.getByRole("tab", { name: "Share a team" }).click();
      await dialog.getByRole("button", { name: "Create team file" }).click();
      await dialog.getByRole("button", { name: /^Download/ }).waitFor();
      return "dialog[open]";
    },
    expected: (page) => page.evaluate(() => document.activeElement?.textContent?.startsWith("Download") === true),
  },
  ...(["Deny", "Always allow"] as const).flatMap((label) =>
    [false, true].map(
      (fails): Place => ({
        name: `"${label}" on a command card, ${fails ? "refused, keeps the focus on its button" : "accepted, gives the focus to the next control"}`,
        act: async (page) => {
          const card = await approvalCard(page, fails);
          await card.getByRole("button", { name: label }).click();
          if (fails) await card.getByRole("button", { name: label, disabled: false }).waitFor();
          else await card.locator(`[data-status="${label === "Deny" ? "denied" : "allowed"}"]`).waitFor();
          return fails ? '[data-message-id="card-a"]' : "main";
        },
        // Refused, the answer can be given again: its button kept the focus. Answered, the
        // buttons are gone: the next control (the composer) has it, not the card's box.
        expected: (page) =>
          page.evaluate((label) => {
            const el = document.activeElement;
            return label === null ? !!el?.matches("button, textarea, input") : el?.textContent === label;
          }, fails ? label : null),
      }),
    ),
  ),
  {
    name: '"Add <label>" in the plugins library hands the focus to the row\'s next step',
    act: async (page) => {
      const dialog = await pluginsTab(page);
      await dialog.getByRole("button", { name: "Add Sentry" }).click();
      await dialog.getByRole("button", { name: "Remove Sentry" }).waitFor();
      return "dialog[open]";
    },
    expected: (page) => focusedMatches(page, '[aria-label="Sentry API key"], [aria-label="Connect Sentry"]'),
  },
  {
    name: "saving a plugin's key hands the focus to its Disconnect",
    act: async (page) => {
      const dialog = await pluginsTab(page);
      await dialog.getByRole("button", { name: "Add Sentry" }).click();
      await dialog.getByRole("textbox", { name: "Sentry API key" }).fill("a-key");
      await dialog.getByRole("button", { name: "Save Sentry API key" }).click();
      await dialog.getByRole("button", { name: "Disconnect Sentry" }).waitFor();
      return "dialog[open]";
    },
    expected: (page) => focusedMatches(page, '[aria-label="Disconnect Sentry"]'),
  },
  {
    name: "Disconnect in the plugins library hands the focus to the step that replaces it",
    act: async (page) => {
      const dialog = await pluginsTab(page);
      await dialog.getByRole("button", { name: "Add Sentry" }).click();
      await dialog.getByRole("textbox", { name: "Sentry API key" }).fill("a-key");
      await page.keyboard.press("Enter");
      await dialog.getByRole("button", { name: "Disconnect Sentry" }).click();
      // A plugin that takes a key asks for one again.
      await dialog.getByRole("textbox", { name: "Sentry API key" }).waitFor();
      return "dialog[open]";
    },
    expected: (page) => focusedMatches(page, '[aria-label="Sentry API key"], [aria-label="Connect Sentry"]'),
  },
  {
    name: '"Disconnect <label>" in connected apps leaves the focus in the list',
    act: async (page) => {
      await pageApi(page, "PUT", "/secrets/COMPOSIO_API_KEY", { value: "test-key" });
      await page.getByRole("button", { name: "Connected apps" }).first().click();
      const dialog = page.locator("dialog[open]");
      await dialog.getByRole("button", { name: "Browse apps" }).click();
      await consent(page, () => dialog.getByRole("button", { name: "Connect Gmail" }).click());
      await dialog.getByRole("button", { name: "Connected (1)" }).click();
      await dialog.getByRole("button", { name: "Disconnect Gmail" }).click();
      await dialog.getByText("No apps connected yet.").waitFor();
      return "dialog[open]";
    },
  },
  {
    name: "a mission deleted elsewhere while open leaves the focus on a control of the window",
    act: async (page) => {
      await missionBoard(page, false);
      const id = new URL(page.url()).pathname.split("/").pop()!;
      await page.getByRole("button", { name: "New task" }).focus();
      await pageApi(page, "DELETE", `/missions/${id}`);
      await page.getByRole("button", { name: "New task" }).waitFor({ state: "detached" });
      return "body";
    },
    expected: (page) => page.evaluate(() => !!document.activeElement?.matches("button, a[href], input, textarea, h1, h2")),
  },
  {
    name: "Enter on Load earlier messages that loads the last page leaves the focus in the conversation",
    act: async (page) => {
      const { botId, threadId } = await seedBot();
      await suite.server.control("POST", "/seed", {
        messages: Array.from({ length: 60 }, (_, i) => ({ threadId, role: i % 2 ? "bot" : "user", botId: i % 2 ? botId : undefined, text: `Message ${i}`, at: 1_000 + i })),
      });
      await page.goto(suite.server.url(`/chat/${threadId}`));
      const more = page.getByRole("button", { name: "Load earlier messages" });
      await more.focus();
      await page.keyboard.press("Enter");
      await more.waitFor({ state: "detached" });
      await page.getByText("Message 0", { exact: true }).waitFor();
      return "main";
    },
  },
  {
    name: "a link to routines, with the focus in a chat, gives the focus to the routines page once its code loads",
    act: async (page) => {
      const { threadId } = await seedBot();
      await page.goto(suite.server.url(`/chat/${threadId}`));
      await page.getByRole("textbox", { name: "Message" }).focus();
      await page.evaluate(() => window.dispatchEvent(new CustomEvent("tvn-deep-link", { detail: "tolvane://routines" })));
      await page.getByRole("heading", { name: "Routines" }).waitFor();
      await page.waitForFunction(() => document.activeElement?.closest("main") !== null);
      return "main";
    },
    expected: (page) => page.evaluate(() => document.activeElement?.matches("main h1") ?? false),
  },
  {
    name: "Delete on a routine's row leaves the focus in the list",
    act: async (page) => {
      const { botId } = await seedBot();
      for (const name of ["Alpha", "Beta"])
        await pageApi(page, "POST", "/routines", { name, prompt: "p", target: { kind: "bot", id: botId }, schedule: { kind: "manual" }, timezone: "UTC", runLimitMinutes: null });
      await page.goto(suite.server.url("/routines"));
      const row = page.locator("li", { hasText: "Alpha" });
      await row.getByRole("button", { name: "Delete" }).click();
      await row.waitFor({ state: "detached" });
      return "main";
    },
  },
  {
    name: "creating the first routine from the empty state gives the focus to its row",
    act: async (page) => {
      await seedBot();
      await page.goto(suite.server.url("/routines"));
      await page.getByRole("button", { name: "Create a routine" }).click();
      const dialog = page.getByRole("dialog");
      await dialog.getByRole("textbox", { name: "Routine name" }).fill("Weekly");
      await dialog.getByRole("textbox", { name: "Prompt" }).fill("Sum up the week");
      await dialog.getByRole("button", { name: "Create routine" }).click();
      await page.locator("li", { hasText: "Weekly" }).waitFor();
      await page.waitForFunction(() => document.activeElement?.closest("li") !== null);
      return "main";
    },
    // The row's first control (Expand), not the nearest one left (its Delete).
    expected: (page) =>
      page.evaluate(() => {
        const row = document.activeElement?.closest("li");
        return !!row?.textContent?.includes("Weekly") && row.querySelector("button") === document.activeElement;
      }),
  },
  {
    name: "Back to templates gives the focus to the template left",
    act: async (page) => {
      await page.goto(suite.server.url("/templates"));
      const templates = page.locator("main button").filter({ hasText: /· \d+ agents/ });
      const name = await templates.nth(1).locator("span.font-semibold").textContent();
      await templates.nth(1).click();
      await page.getByRole("button", { name: "Back to templates" }).click();
      await templates.first().waitFor();
      left = name ?? "";
      return "main";
    },
    expected: (page) => page.evaluate((name) => document.activeElement?.querySelector("span.font-semibold")?.textContent === name, left),
  },
  {
    name: "Preview of a team file leaves the focus on the review screen",
    act: async (page) => {
      await seedBot();
      const { markdown } = await pageApi(page, "POST", "/teams/export", { section: "Research" });
      await page.getByRole("button", { name: "Import or share a team" }).click();
      const dialog = page.locator("dialog[open]");
      await dialog.getByRole("textbox", { name: "Team package text" }).fill(markdown);
      await dialog.getByRole("button", { name: "Preview" }).click();
      await dialog.getByRole("button", { name: "Import team" }).waitFor();
      return "dialog[open]";
    },
  },
];

describe("the focus when its control goes", () => {
  it.each(PLACES)("$name", async ({ act, expected }) => {
    const page = await suite.signedIn("/");
    const view = await act(page);
    // The focus moves in the same task as the change, or in the next frame at the latest.
    await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
    const where = await page.evaluate((s) => {
      const el = document.activeElement;
      const desc = el ? `${el.tagName.toLowerCase()} ${el.getAttribute("aria-label") ?? (el.textContent ?? "").slice(0, 40)}` : "none";
      return { body: el === null || el === document.body, inside: !!el && !!document.querySelector(s)?.contains(el), desc };
    }, view);
    expect(where, where.desc).toMatchObject({ body: false, inside: true });
    if (expected) expect(await expected(page), where.desc).toBe(true);
  });
});

/**
 * Two pending command cards with `between` messages of the bot between them,
 * in a chat shown at the page's size, scrolled to its end.
 */
async function twoCards(page: Page, between: number) {
  const { botId, threadId } = await seedBot();
  const card = (id: string, at: number) => ({
    id,
    threadId,
    botId,
    role: "bot",
    kind: "card",
    text: "",
    at,
    card: { type: "approval", requestId: `req-${id}`, tool: "shell", summary: id, command: { command: `echo ${id}` }, status: "pending" },
  });
  await suite.server.control("POST", "/messages", { message: card("card-old", 1_000) });
  await suite.server.seed({
    messages: Array.from({ length: between }, (_, i) => ({ threadId, role: "bot", botId, text: `Line ${i}`, at: 2_000 + i })),
  });
  await suite.server.control("POST", "/messages", { message: card("card-new", 10_000) });
  await page.goto(suite.server.url(`/chat/${threadId}`));
  const last = page.locator('[data-message-id="card-new"]');
  await last.getByText("Allow this command?").waitFor();
  return last;
}

/** Whether the focused element shows whole in the window and in every box that clips it. */
const focusShowsWhole = (page: Page) =>
  page.evaluate(() => {
    const el = document.activeElement;
    if (!el || el === document.body) return false;
    const r = el.getBoundingClientRect();
    for (let a = el.parentElement; a && a !== document.body; a = a.parentElement) {
      const s = getComputedStyle(a);
      if (s.overflowX === "visible" && s.overflowY === "visible") continue;
      const b = a.getBoundingClientRect();
      if (r.top < b.top - 1 || r.bottom > b.bottom + 1) return false;
    }
    return r.top >= 0 && r.bottom <= innerHeight;
  });

/** Whether a message's box shows at least in part in the message list. */
const cardShows = (page: Page, id: string) =>
  page.evaluate((id) => {
    const card = document.querySelector(`[data-message-id="${id}"]`)!.getBoundingClientRect();
    const list = document.querySelector("[data-message-list]")!.getBoundingClientRect();
    return card.bottom > list.top && card.top < list.bottom;
  }, id);

describe("the focus when the last card of a conversation settles", () => {
  it.each([
    { where: "on a phone, an older card scrolled out of sight", size: { width: 390, height: 844 }, between: 30, oldShows: false },
    { where: "in a window, an older card in sight", size: { width: 1280, height: 800 }, between: 2, oldShows: true },
  ])("goes on to the composer, in view, $where", async ({ size, between, oldShows }) => {
    const page = await suite.signedIn("/", { viewport: size, hasTouch: size.width < 768 });
    const last = await twoCards(page, between);
    expect(await cardShows(page, "card-old")).toBe(oldShows);
    await last.getByRole("button", { name: "Allow", exact: true }).focus();
    await page.keyboard.press("Enter");
    await last.locator('[data-status="allowed"]').waitFor();
    await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
    const focused = await page.evaluate(() => {
      const el = document.activeElement;
      return `${el?.tagName.toLowerCase()} ${el?.getAttribute("aria-label") ?? el?.textContent?.slice(0, 30)}`;
    });
    expect(focused).toBe("textarea Message");
    expect(await focusShowsWhole(page)).toBe(true);
    // Nothing jumped: the settled card is where the reader left it, the older one too.
    expect(await cardShows(page, "card-new")).toBe(true);
    expect(await cardShows(page, "card-old")).toBe(oldShows);
    await page.screenshot({ path: path.join(SHOTS, `focus-card-settled-${size.width}.png`) });
  });
});

/**
 * The controls a tap at their centre would press although they cannot be
 * seen (drawn at under 30 % opacity, or hidden), by name.
 */
const unseenTargets = (page: Page) =>
  page.evaluate(() => {
    const unseen: string[] = [];
    for (const el of document.querySelectorAll<HTMLElement>('button, a[href], input, select, textarea, [role="menuitem"]')) {
      const r = el.getBoundingClientRect();
      const x = r.left + r.width / 2;
      const y = r.top + r.height / 2;
      if (!r.width || !r.height || x < 0 || y < 0 || x > innerWidth || y > innerHeight) continue;
      const hit = document.elementFromPoint(x, y);
      if (!hit || !el.contains(hit)) continue;
      let seen = 1;
      for (let n: Element | null = el; n; n = n.parentElement) {
        const style = getComputedStyle(n);
        seen *= Number(style.opacity);
        if (style.visibility === "hidden") seen = 0;
      }
      if (seen < 0.3) unseen.push(el.getAttribute("aria-label") ?? el.textContent ?? el.tagName);
    }
    return unseen;
  });

interface TouchScreen {
  name: string;
  shot: string;
  /** Seeds and opens the screen on the phone page. */
  show(page: Page): Promise<void>;
}

const TOUCH_SCREENS: TouchScreen[] = [
  {
    name: "the sidebar: bot rows and kesta headers",
    shot: "touch-sidebar",
    show: async (page) => {
      await seedBot("Rex");
      await page.reload();
      await page.locator('[data-kesta="Research"]').waitFor();
    },
  },
  {
    name: "a chat: its thread menu's rows, messages and a card",
    shot: "touch-chat",
    show: async (page) => {
      const { botId, threadId } = await seedBot();
      await suite.server.seed({
        threads: [{ ownerKind: "bot", ownerId: botId, title: "Second chat" }],
        messages: [{ threadId, role: "bot", botId, text: "Hello there", at: 1_000 }],
      });
      await suite.server.control("POST", "/messages", {
        message: {
          threadId,
          botId,
          role: "bot",
          kind: "card",
          text: "",
          at: 2_000,
          card: { type: "approval", requestId: "req-t", tool: "shell", summary: "List", command: { command: "ls", cwd: "/srv" }, status: "pending" },
        },
      });
      await page.goto(suite.server.url(`/chat/${threadId}`));
      await page.getByText("Hello there").waitFor();
      await page.locator('header button[aria-haspopup="menu"]').tap();
      await page.getByRole("menuitem", { name: "Second chat" }).waitFor();
    },
  },
  {
    name: "a mission's board cards",
    shot: "touch-board",
    show: async (page) => {
      await missionBoard(page, false);
      await page.locator("[data-task-id]").waitFor();
    },
  },
];

describe("touch on a phone", () => {
  it.each(TOUCH_SCREENS)("$name: every control a tap reaches is seen", async ({ show, shot }) => {
    const page = await suite.signedIn("/", { viewport: { width: 390, height: 844 }, hasTouch: true, isMobile: true });
    expect(await page.evaluate(() => matchMedia("(hover: none)").matches)).toBe(true);
    await show(page);
    await page.screenshot({ path: path.join(SHOTS, `${shot}.png`) });
    expect(await unseenTargets(page)).toEqual([]);
  });
});
