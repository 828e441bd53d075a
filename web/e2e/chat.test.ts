// The chat in Chromium against the stand-in server, on the built client
// (web/dist): a send from pending to streamed to committed, stopping a turn,
// a failed send, following the bottom, older pages keeping the reader's
// place, a rehydrate in the middle of a stream, and the model picker.
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { WEB_DIST } from "./lib/server";
import { browserSuite } from "./lib/suite";

const SHOTS = process.env.TVN_SCREENSHOTS ?? "/tmp";

const suite = browserSuite({ webDir: WEB_DIST, echoDelayMs: 200, reset: { bots: [{ name: "Ada", title: "Researcher" }] } });
let botId: string;
let threadId: string;

beforeEach(() => {
  botId = suite.seeded.bots[0].id;
  threadId = suite.seeded.threads[0].id;
});
afterEach(async () => {
  await suite.server.control("DELETE", "/fail");
});

/** The signed-in chat with Ada, its window resized before the sign-in. */
const chat = (viewport = { width: 1100, height: 720 }): Promise<Page> =>
  suite.signedIn(`/chat/${threadId}`, {
    signedOut: async (page) => {
      await page.setViewportSize(viewport);
      await page.getByRole("heading", { name: "Sign in to Tolvane" }).waitFor();
    },
    ready: (page) => page.getByRole("textbox", { name: "Message" }).waitFor(),
  });

const seedMessages = (n: number, text = (i: number) => `Message number ${i}`) =>
  suite.server.control("POST", "/seed", {
    messages: Array.from({ length: n }, (_, i) => ({
      threadId,
      role: i % 2 ? "bot" : "user",
      botId: i % 2 ? botId : undefined,
      text: text(i),
      at: 1_000 + i,
    })),
  });

const scripted = (text: string, pieceSize = 20, intervalMs = 20, reasoning?: string) =>
  suite.server.control("POST", "/turn", { threadId, botId, text, pieceSize, intervalMs, reasoning });

const list = (page: Page) => page.locator("[data-message-list]");

/** The first row the reader sees (after scrolling to `scrollTop`, when given) and its offset below the list's top. */
const firstVisible = (page: Page, scrollTop?: number) =>
  list(page).evaluate(async (el, to) => {
    if (to !== undefined) el.scrollTop = to;
    // The virtual list draws the rows of a new position a few frames later.
    for (let frame = 0; frame < 60; frame++) {
      await new Promise((r) => requestAnimationFrame(r));
      if (frame < 2) continue;
      const view = el.getBoundingClientRect();
      let best: { id: string; offset: number } | null = null;
      for (const row of el.querySelectorAll<HTMLElement>("[data-message-id]")) {
        const r = row.getBoundingClientRect();
        if (r.bottom <= view.top || r.top >= view.bottom) continue;
        if (!best || r.top - view.top < best.offset) best = { id: row.dataset.messageId!, offset: r.top - view.top };
      }
      if (best) return best;
    }
    throw new Error("no row in view");
  }, scrollTop);

const offsetOf = (page: Page, id: string) =>
  list(page).evaluate((el, rowId) => {
    const row = el.querySelector<HTMLElement>(`[data-message-id="${rowId}"]`);
    return row ? row.getBoundingClientRect().top - el.getBoundingClientRect().top : NaN;
  }, id);
const distanceToBottom = (page: Page) =>
  list(page).evaluate((el) => el.scrollHeight - el.scrollTop - el.clientHeight);

describe("sending", () => {
  it("shows the pending bubble, the streamed reply and the committed message", async () => {
    const page = await chat();
    await suite.server.delay("send", 400);
    const field = page.getByRole("textbox", { name: "Message" });
    await field.fill("hello");
    await field.press("Enter");
    const pending = page.locator("[data-pending-send]");
    await expect.poll(() => pending.count()).toBe(1);
    expect(await pending.textContent()).toBe("hello");
    expect(await field.inputValue()).toBe("");
    await page.locator("[data-stream-key]").waitFor();
    await expect.poll(() => page.locator("[data-stream-key]").count(), { timeout: 10_000 }).toBe(0);
    const rows = await page.locator("[data-message-id]").allTextContents();
    expect(rows.map((r) => r.replace(/^A/, ""))).toEqual(["hello", "Echo: hello"]);
    expect(await pending.count()).toBe(0);
    await page.screenshot({ path: `${SHOTS}/chat-sent.png` });
  });

  it("stops a running turn with the stop button, keeping what streamed", async () => {
    const page = await chat();
    await scripted("word ".repeat(200), 5, 40);
    const stop = page.getByRole("button", { name: "Stop" });
    await stop.waitFor();
    expect(await page.getByRole("textbox", { name: "Message" }).getAttribute("placeholder")).toBe(
      "Message (sent after this turn)",
    );
    await stop.click();
    await expect.poll(() => stop.count()).toBe(0);
    expect((await suite.server.requests()).some((r) => r.path === `/api/threads/${threadId}/interrupt`)).toBe(true);
    const text = await page.locator("[data-message-id]").last().textContent();
    expect(text!.length).toBeGreaterThan(0);
    expect(text!.length).toBeLessThan(1000);
  });

  it("marks a failed send Not sent", async () => {
    const page = await chat();
    await suite.server.fail("send", 500, "boom");
    const field = page.getByRole("textbox", { name: "Message" });
    await field.fill("lost?");
    await page.getByRole("button", { name: "Send" }).click();
    await page.getByText("Not sent").waitFor();
    expect(await page.locator("[data-pending-send]").textContent()).toBe("lost?Not sent");
  });
});

describe("the message list", () => {
  it.each([
    [79, true],
    [80, false],
  ])("a reader %i px above the bottom is followed: %s", async (above, followed) => {
    await seedMessages(60);
    const page = await chat();
    await expect.poll(() => page.locator("[data-message-id]").count()).toBe(50);
    await expect.poll(() => distanceToBottom(page)).toBeLessThan(1);
    // Let the rows settle, then put the reader where the case says.
    await page.waitForTimeout(200);
    // A scroll up just after part of the content went away is taken for the
    // browser's own clamp and undone: the reader scrolls again until it holds.
    await list(page).evaluate(async (el, d) => {
      for (let i = 0; i < 5; i++) {
        el.scrollTop = el.scrollHeight - el.clientHeight - d;
        await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
        await new Promise((r) => setTimeout(r, 120));
        if (Math.abs(el.scrollHeight - el.clientHeight - el.scrollTop - d) < 1) return;
      }
    }, above);
    const before = await firstVisible(page);
    await scripted("streamed text ".repeat(30), 30, 20);
    await page.locator("[data-stream-key]").waitFor();
    await expect.poll(() => page.locator("[data-stream-key]").count(), { timeout: 10_000 }).toBe(0);
    if (followed) expect(await distanceToBottom(page)).toBeLessThan(1);
    else expect(Math.abs((await offsetOf(page, before.id)) - before.offset)).toBeLessThanOrEqual(1);
  });

  // Read in an animation frame, before the frame's layout: the check also
  // catches rows first laid out at a placeholder or estimated height.
  it("keeps the row under the reader in place across older pages and the 150 boundary", async () => {
    // Rows of several heights, so estimates and real heights differ.
    await seedMessages(400, (i) => `Row ${i}` + (i % 7 === 0 ? "\n\nwith a second paragraph" : ""));
    const page = await chat();
    await expect.poll(() => page.locator("[data-message-id]").count()).toBe(50);
    await page.waitForTimeout(200);
    const olderLoads = async () =>
      (await suite.server.requests()).filter((r) => r.path.startsWith(`/api/threads/${threadId}/messages?before=`)).length;
    const moves: number[] = [];
    for (let load = 1; load <= 7; load++) {
      // Scroll to the top: the first visible row is the one that must stay put.
      const anchor = await firstVisible(page, 0);
      await expect.poll(olderLoads).toBe(load);
      await page.waitForTimeout(300);
      moves.push(Math.abs((await offsetOf(page, anchor.id)) - anchor.offset));
    }
    expect(await olderLoads()).toBe(7);
    expect(await page.getByRole("button", { name: "Load earlier messages" }).count()).toBe(0);
    for (const move of moves) expect(move).toBeLessThanOrEqual(1);
  });

  it("opens a long thread again at its bottom and follows a reply there", async () => {
    await seedMessages(300);
    const page = await chat();
    await expect.poll(() => page.locator("[data-message-id]").count()).toBe(50);
    // Three older pages: 200 messages, past the 150 at which the list turns virtual.
    // (Scrolled up again while waiting: a busy page may take the first scroll before it can load.)
    for (let load = 1; load <= 3; load++) {
      const up = async () => {
        await list(page).evaluate((el) => (el.scrollTop = 0));
        return (await suite.server.requests()).filter((r) => r.path.includes("/messages?before=")).length;
      };
      await expect.poll(up, { timeout: 10_000 }).toBeGreaterThanOrEqual(load);
      await page.waitForTimeout(300);
    }
    expect(await page.locator(".virtual-row").count()).toBeGreaterThan(0);
    // Away and back: the thread's messages are cached, so the virtual list mounts with the list itself.
    await page.getByRole("button", { name: /Chat ·/ }).click();
    await page.getByRole("menuitem", { name: "New chat" }).click();
    await page.getByText("Say hello to start the conversation.").waitFor();
    await page.goBack();
    await expect.poll(() => page.locator("[data-message-id]").count()).toBeGreaterThan(0);
    expect(await distanceToBottom(page)).toBeLessThan(1);
    await scripted("streamed text ".repeat(30), 30, 20);
    await page.locator("[data-stream-key]").waitFor();
    await expect.poll(() => page.locator("[data-stream-key]").count(), { timeout: 10_000 }).toBe(0);
    await page.waitForTimeout(100);
    expect(await distanceToBottom(page)).toBeLessThan(1);
    await page.screenshot({ path: `${SHOTS}/chat-long-thread.png` });
  });

  it("a rehydrate during a stream neither loses nor doubles text", async () => {
    const page = await chat();
    const text = Array.from({ length: 120 }, (_, i) => `w${i}`).join(" ");
    await page.evaluate(() => {
      const w = window as unknown as { shown: string[] };
      w.shown = [];
      const look = () => {
        const el = document.querySelector("[data-stream-key]");
        if (el?.textContent) w.shown.push(el.textContent);
        requestAnimationFrame(look);
      };
      look();
    });
    await scripted(text, 7, 25);
    await page.locator("[data-stream-key]").waitFor();
    await page.waitForTimeout(300);
    await suite.server.frame({ kind: "hello", resumed: false });
    await expect.poll(() => page.locator("[data-stream-key]").count(), { timeout: 15_000 }).toBe(0);
    const rows = await page.locator("[data-message-id]").allTextContents();
    expect(rows.filter((r) => r.includes("w0 w1"))).toHaveLength(1);
    expect(rows.at(-1)).toBe(text);
    const shown = await page.evaluate(() => (window as unknown as { shown: string[] }).shown);
    expect(shown.length).toBeGreaterThan(0);
    for (const s of shown) expect(text.startsWith(s)).toBe(true);
  });
});

describe("the model picker in the header", () => {
  it("saves a pick on the bot and lists a local engine once it turns ready", async () => {
    const local = { id: "local", label: "Local models", availability: "ready", models: [] };
    const models = Array.from({ length: 12 }, (_, i) => ({ id: `m${i}`, label: `Model ${i}`, efforts: ["low", "high"] }));
    await suite.server.control("POST", "/engines", {
      engines: [{ id: "echo", label: "Echo", availability: "ready", models }, local],
      afterRefresh: [
        { id: "echo", label: "Echo", availability: "ready", models },
        { ...local, models: [{ id: "llama", label: "Llama 3" }] },
      ],
    });
    const page = await chat();
    await page.getByRole("button", { name: "Choose model" }).click();
    const panel = page.getByRole("dialog", { name: "Choose a model" });
    await page.getByPlaceholder("Search 12 models").fill("model 1");
    expect(await panel.getByRole("list", { name: "Models" }).getByRole("button").allTextContents()).toEqual([
      "Model 1",
      "Model 10",
      "Model 11",
    ]);
    await page.screenshot({ path: `${SHOTS}/chat-picker.png` });
    await panel.getByRole("button", { name: "Model 10" }).click();
    await page.getByRole("button", { name: "Echo · Model 10" }).waitFor();
    const patch = (await suite.server.requests()).find((r) => r.method === "PATCH" && r.path === `/api/bots/${botId}`);
    expect(patch?.body).toEqual({ model: { engineId: "echo", model: "m10" } });

    await page.getByRole("button", { name: "Echo · Model 10" }).click();
    await panel.getByRole("button", { name: "Local models" }).click();
    await panel.getByRole("button", { name: "Llama 3" }).waitFor();
  });
});
