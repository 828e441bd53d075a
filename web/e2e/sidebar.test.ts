// The sidebar, the new bot dialog and the command palette in Chromium
// against the stand-in server, on a build of the client made for this file:
// drops read from the server's request log, the palette's way to a chat,
// a new bot from the dialog, and the stored kesta lists over a reload.
import { describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { buildClient } from "./lib/harness";
import { browserSuite } from "./lib/suite";

const SHOTS = process.env.TVN_SCREENSHOTS ?? "/tmp";

const suite = browserSuite({ webDir: () => buildClient("sidebar"), reset: {}, page: { viewport: { width: 1200, height: 800 } } });
/** A signed-in page on `p`, with the sidebar shown. */
const { signedIn } = suite;

const patches = async () =>
  (await suite.server.requests()).filter((r) => r.method === "PATCH" && r.path.startsWith("/api/bots/"));
const row = (page: Page, name: string) => page.getByRole("button", { name, exact: true });
const kesta = (page: Page, name: string) => page.locator(`[data-kesta="${name}"]`);

describe("sidebar", () => {
  it("a bot dropped on another kesta sends one patch; a drop on its own kesta sends none", async () => {
    const { bots } = await suite.server.seed({
      bots: [
        { name: "Rex", section: "Research" },
        { name: "Lone", section: null },
      ],
    });
    const [rex, lone] = bots;
    const page = await signedIn();
    await row(page, "Lone").waitFor();
    await page.screenshot({ path: `${SHOTS}/sidebar-before-drop.png` });
    await suite.server.clearRequests();

    await row(page, "Lone").dragTo(kesta(page, "Research").getByRole("button", { name: /^Research/ }));
    await kesta(page, "Research").getByRole("button", { name: "Lone", exact: true }).waitFor();
    expect((await patches()).map((r) => [r.path, r.body])).toEqual([[`/api/bots/${lone.id}`, { section: "Research" }]]);

    await suite.server.clearRequests();
    await row(page, "Rex").dragTo(kesta(page, "Research").getByRole("button", { name: /^Research/ }));
    // The drop is handled on the page at once; a request would be logged long before this.
    await page.waitForTimeout(300);
    expect(await patches()).toEqual([]);
    expect(rex.id).toBeTruthy();

    await row(page, "Lone").dragTo(kesta(page, ""), { targetPosition: { x: 40, y: 10 } });
    await expect.poll(async () => (await patches()).map((r) => r.body)).toEqual([{ section: null }]);
    await page.screenshot({ path: `${SHOTS}/sidebar-after-drop.png` });

    // A right click opens the bot's menu at the pointer; Escape closes it.
    await row(page, "Rex").click({ button: "right" });
    const menu = page.getByRole("menu", { name: "Rex menu" });
    await menu.waitFor();
    await page.screenshot({ path: `${SHOTS}/sidebar-context-menu.png` });
    await page.keyboard.press("Escape");
    await menu.waitFor({ state: "detached" });
  });

  it("collapsed and stored empty kestas survive a reload", async () => {
    await suite.server.seed({ bots: [{ name: "Rex", section: "Research" }] });
    const page = await signedIn();
    await page.getByRole("button", { name: /^Research/ }).click();
    await page.getByRole("button", { name: "New kesta" }).click();
    await page.getByRole("textbox", { name: "New kesta name" }).fill("Drafts");
    await page.keyboard.press("Enter");
    await page.reload();
    await page.getByRole("button", { name: /^Research/, expanded: false }).waitFor();
    await page.getByRole("button", { name: "Remove Drafts" }).waitFor({ state: "attached" });
    expect(await row(page, "Rex").count()).toBe(0);
  });

  it("a new bot from the dialog appears in the roster and opens its conversation", async () => {
    const page = await signedIn();
    await page.getByRole("button", { name: "New bot" }).first().click();
    const dialog = page.getByRole("dialog", { name: "New bot" });
    await dialog.getByRole("textbox", { name: "Name", exact: true }).fill("Scout");
    await dialog.getByRole("textbox", { name: /^Role/ }).fill("Finds sources");
    await page.screenshot({ path: `${SHOTS}/sidebar-new-bot.png` });
    await dialog.getByRole("button", { name: "Create bot" }).click();
    await page.waitForURL(/\/chat\/[^/]+$/);
    const sidebar = page.getByRole("navigation", { name: "Bots" });
    await sidebar.getByRole("button", { name: /^Scout/ }).waitFor();
    const created = (await suite.server.requests()).find((r) => r.method === "POST" && r.path === "/api/bots");
    expect(created?.body).toMatchObject({ name: "Scout", title: "Finds sources", approvalMode: "full" });
    expect(await page.getByRole("dialog", { name: "New bot" }).count()).toBe(0);
    // The row of the open bot's thread is the active one.
    await expect.poll(() => sidebar.getByRole("button", { name: /^Scout/ }).getAttribute("class")).toContain("row-active");
    await page.screenshot({ path: `${SHOTS}/sidebar-new-bot-chat.png` });
  });

  it("rows far below the fold are reached, scrolled into view and opened by the keyboard", async () => {
    const { threads } = await suite.server.seed({
      bots: Array.from({ length: 40 }, (_, i) => ({ name: `Bot ${String(i).padStart(2, "0")}`, title: i % 2 ? "Role" : "" })),
    });
    const page = await signedIn();
    const rows = page.locator("[data-bot-row]");
    await expect.poll(() => rows.count()).toBe(40);
    const nav = page.getByRole("navigation", { name: "Bots" });
    const last = rows.last();
    const lastId = await last.getAttribute("data-bot-row");
    // From the first row, Tab walks down to the last one and scrolls it into view.
    await rows.first().focus();
    for (let i = 1; i < 40; i++) await page.keyboard.press("Tab");
    expect(await last.evaluate((el) => el === document.activeElement)).toBe(true);
    const [box, view] = [await last.boundingBox(), await nav.boundingBox()];
    expect(box!.y).toBeGreaterThanOrEqual(view!.y);
    expect(box!.y + box!.height).toBeLessThanOrEqual(view!.y + view!.height + 1);
    // Laid out as a whole row: the height of its one or two lines.
    expect([36, 48]).toContain(Math.round(box!.height));
    await page.screenshot({ path: `${SHOTS}/sidebar-keyboard-far-row.png` });
    await page.keyboard.press("Enter");
    const thread = threads.find((t) => t.ownerId === lastId);
    await page.waitForURL(suite.server.url(`/chat/${thread!.id}`));
  });

  it("a roster of a thousand bots mounts only the rows near the viewport; the arrow keys walk it and the focused row stays", async () => {
    await suite.server.seed({
      bots: Array.from({ length: 1000 }, (_, i) => ({ name: `Bot ${String(i).padStart(4, "0")}`, title: i % 2 ? "Role" : "" })),
    });
    const page = await signedIn();
    const rows = page.locator("[data-bot-row]");
    const nav = page.getByRole("navigation", { name: "Bots" });
    await rows.first().waitFor();
    expect(await rows.count()).toBeLessThan(60);
    expect(await nav.evaluate((el) => el.querySelectorAll("*").length)).toBeLessThan(1000);

    const focused = () => page.evaluate(() => document.activeElement?.getAttribute("data-bot-row") ?? null);
    const inView = async (id: string) => {
      const [box, view] = [await page.locator(`[data-bot-row="${id}"]`).boundingBox(), await nav.boundingBox()];
      return box!.y >= view!.y && box!.y + box!.height <= view!.y + view!.height + 1;
    };
    await rows.first().focus();
    const seen = new Set([await focused()]);
    for (let i = 0; i < 45; i++) {
      await page.keyboard.press("ArrowDown");
      await expect.poll(async () => seen.has(await focused())).toBe(false);
      seen.add(await focused());
    }
    const far = (await focused())!;
    expect(await inView(far)).toBe(true);
    await page.keyboard.press("ArrowUp");
    await expect.poll(focused).not.toBe(far);
    const back = (await focused())!;
    expect(seen.has(back)).toBe(true);

    // Scrolled far away, the focused row stays mounted with the focus; the
    // next arrow brings its neighbour back into view.
    await nav.evaluate((el) => (el.scrollTop = el.scrollHeight));
    await expect.poll(async () => page.locator(`[data-bot-row="${far}"]`).count()).toBe(0);
    expect(await focused()).toBe(back);
    expect(await rows.count()).toBeLessThan(60);
    await page.keyboard.press("ArrowDown");
    await expect.poll(focused).toBe(far);
    await expect.poll(() => inView(far)).toBe(true);
    await page.screenshot({ path: `${SHOTS}/sidebar-thousand-bots.png` });
  });
});

describe("command palette", () => {
  it("Ctrl+K, typing and Enter land on the bot's chat", async () => {
    const { bots, threads } = await suite.server.seed({ bots: [{ name: "Ada" }, { name: "Zed" }] });
    const zed = bots.find((b) => b.name === "Zed")!;
    const thread = threads.find((t) => t.ownerId === zed.id)!;
    const page = await signedIn();
    await page.getByRole("searchbox", { name: "Search bots" }).focus();
    await page.keyboard.press("Control+k");
    const palette = page.getByRole("dialog", { name: "Command palette" });
    await palette.waitFor();
    await page.keyboard.type("ze");
    await palette.getByRole("option", { name: /Zed$/, selected: true }).waitFor();
    // Typing fast sends one search, for the whole query.
    const searches = async () =>
      (await suite.server.requests()).filter((r) => r.path.startsWith("/api/search")).map((r) => r.path);
    await expect.poll(searches).toEqual(["/api/search?q=ze"]);
    await page.screenshot({ path: `${SHOTS}/palette.png` });
    await page.keyboard.press("Enter");
    await page.waitForURL(suite.server.url(`/chat/${thread.id}`));
    expect(await palette.count()).toBe(0);
  });
});
