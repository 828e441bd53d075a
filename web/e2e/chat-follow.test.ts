// Following the bottom of a long thread in Chromium against the stand-in
// server, on the built client (web/dist): a reader at the bottom of the
// virtual list stays there over many sends and streamed replies, and a
// long streamed reply ends exactly as it was stored.
import { beforeEach, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { WEB_DIST } from "./lib/server";
import { browserSuite } from "./lib/suite";

const suite = browserSuite({ webDir: WEB_DIST, echoDelayMs: 15, reset: { bots: [{ name: "Ada", title: "Researcher" }] } });
let botId: string;
let threadId: string;

beforeEach(() => {
  botId = suite.seeded.bots[0].id;
  threadId = suite.seeded.threads[0].id;
});

/** The signed-in chat with Ada, its window resized before the sign-in. */
const chat = (): Promise<Page> =>
  suite.signedIn(`/chat/${threadId}`, {
    signedOut: async (page) => {
      await page.setViewportSize({ width: 900, height: 640 });
      await page.getByRole("heading", { name: "Sign in to Tolvane" }).waitFor();
    },
    ready: (page) => page.getByRole("textbox", { name: "Message" }).waitFor(),
  });

const list = (page: Page) => page.locator("[data-message-list]");
const distanceToBottom = (page: Page) => list(page).evaluate((el) => el.scrollHeight - el.scrollTop - el.clientHeight);
const olderLoads = async () => (await suite.server.requests()).filter((r) => r.path.includes("/messages?before=")).length;

describe("following the bottom", () => {
  it("keeps a reader at the bottom of a 400-message thread over 20 sends and replies", async () => {
    // Rows of several heights, so the virtualiser's estimates and the real heights differ.
    await suite.server.control("POST", "/seed", {
      messages: Array.from({ length: 400 }, (_, i) => ({
        threadId,
        role: i % 2 ? "bot" : "user",
        botId: i % 2 ? botId : undefined,
        text: `Row ${i}` + (i % 5 === 0 ? "\n\n- a list\n- of two" : "") + (i % 3 === 0 ? " with more words".repeat(12) : ""),
        at: 1_000 + i,
      })),
    });
    const page = await chat();
    await expect.poll(() => page.locator("[data-message-id]").count(), { timeout: 10_000 }).toBe(50);
    // Older pages until the list is virtual, then back to the bottom.
    // (Scrolled up again while waiting: a busy page may take the first scroll before it can load.)
    for (let load = 1; load <= 3; load++) {
      const up = async () => (await list(page).evaluate((el) => (el.scrollTop = 0)), olderLoads());
      await expect.poll(up, { timeout: 10_000 }).toBeGreaterThanOrEqual(load);
      await page.waitForTimeout(300);
    }
    expect(await page.locator(".virtual-row").count()).toBeGreaterThan(0);
    await list(page).evaluate(async (el) => {
      for (let i = 0; i < 10; i++) {
        el.scrollTop = el.scrollHeight;
        await new Promise((r) => requestAnimationFrame(r));
      }
    });
    await expect.poll(() => distanceToBottom(page), { timeout: 10_000 }).toBeLessThan(1);

    const box = page.getByRole("textbox", { name: "Message" });
    const missed: number[] = [];
    for (let cycle = 1; cycle <= 20; cycle++) {
      // Replies of a few lines, some with a list, so the reply grows the list as it streams.
      const words = Array.from({ length: 8 + (cycle % 4) * 6 }, (_, i) => `w${cycle}.${i}`).join(" ");
      const text = cycle % 2 ? `cycle ${cycle} ${words}` : `cycle ${cycle}\n\n- ${words}\n- again`;
      await box.fill(text);
      await box.press("Enter");
      const reply = page.locator("[data-message-id]").filter({ hasText: `Echo: cycle ${cycle}` });
      // (attached: a list that failed to follow leaves it unmounted, below the viewport)
      await reply.waitFor({ state: "attached" });
      await expect.poll(() => page.locator("[data-stream-key]").count(), { timeout: 10_000 }).toBe(0);
      // two frames for the last rows to be measured and the list to follow them
      await list(page).evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
      if ((await distanceToBottom(page)) >= 1) missed.push(cycle);
    }
    expect(missed).toEqual([]);
  });

  it("ends a long throttled reply with exactly the stored text", async () => {
    const page = await chat();
    // Past the length at which the flush slows down, streamed in small pieces.
    const text = Array.from({ length: 700 }, (_, i) => `word${i}`).join(" ");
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
    await suite.server.control("POST", "/turn", { threadId, botId, text, pieceSize: 8, intervalMs: 5 });
    await page.locator("[data-stream-key]").waitFor();
    await expect.poll(() => page.locator("[data-stream-key]").count(), { timeout: 20_000 }).toBe(0);
    expect((await page.locator("[data-message-id]").allTextContents()).at(-1)).toBe(text);
    const shown = await page.evaluate(() => (window as unknown as { shown: string[] }).shown);
    expect(shown.some((s) => s.length > 2_000)).toBe(true);
    for (const s of shown) expect(text.startsWith(s)).toBe(true);
    expect(await distanceToBottom(page)).toBeLessThan(1);
  });
});
