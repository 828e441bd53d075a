// Missions in Chromium against the stand-in server, on a build of the client
// made for this file: a mission created from the sidebar's dialog (its body
// read from the request log), the board's drag and drop with a real pointer,
// a task's conversation and its deletion, a creation whose frames are held
// back, the in-app folder browser after a 501 and the scheduler's run.
import { mkdirSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { buildClient } from "./lib/harness";
import { browserSuite } from "./lib/suite";

const SHOTS = process.env.TVN_SCREENSHOTS ?? "/tmp";

const suite = browserSuite({ webDir: () => buildClient("missions"), reset: {}, page: { viewport: { width: 1280, height: 820 } } });
const { signedIn } = suite;
let home: string;

beforeAll(() => {
  home = mkdtempSync(path.join(tmpdir(), "tvn-missions-home-"));
  mkdirSync(path.join(home, "projects", "app"), { recursive: true });
  mkdirSync(path.join(home, "notes"));
});
afterAll(() => {
  if (home) rmSync(home, { recursive: true, force: true });
});
afterEach(async () => {
  await suite.server.control("POST", "/hold", { hold: false }).catch(() => {});
});

/** Fills the new-mission dialog; the folder is typed unless `folder` is null. */
async function fillDialog(page: Page, folder: string | null = "/tmp/launch") {
  await page.getByRole("button", { name: "New mission" }).first().click();
  const dialog = page.getByRole("dialog", { name: "New mission" });
  await dialog.getByRole("textbox", { name: "Mission name" }).fill("Launch v2");
  await dialog.getByRole("textbox", { name: /^Goal/ }).fill("Ship it");
  if (folder !== null) await dialog.locator("#new-mission-folder").fill(folder);
  return dialog;
}

const posts = async (p: string) => (await suite.server.requests()).filter((r) => r.method === "POST" && r.path === p);

describe("missions", () => {
  it("a template that needs a key opens each step in the list's view with the focus on it", async () => {
    const page = await signedIn("/");
    await page.getByRole("button", { name: "New mission" }).first().click();
    const dialog = page.getByRole("dialog", { name: "New mission" });
    await dialog.getByRole("button", { name: "Add a kesta" }).click();
    await dialog.getByRole("button", { name: /^Outbound/ }).click();
    /** Whether `el` lies inside every area that scrolls around it, and inside the window. */
    const shown = (el: Element) => {
      const r = el.getBoundingClientRect();
      for (let box = el.parentElement; box; box = box.parentElement) {
        if (!/auto|scroll/.test(getComputedStyle(box).overflowY)) continue;
        const b = box.getBoundingClientRect();
        if (r.top < b.top - 1 || r.bottom > b.bottom + 1) return false;
      }
      return r.top >= 0 && r.bottom <= innerHeight;
    };
    for (const label of ["treg API key", "Vapi API key"]) {
      const key = dialog.getByLabel(label);
      await expect.poll(() => key.evaluate((el) => el === document.activeElement), { message: label }).toBe(true);
      expect(await key.evaluate(shown), label).toBe(true);
      await page.keyboard.type(`${label} value`);
      await page.keyboard.press("Enter");
    }
    const go = dialog.getByRole("button", { name: "Import Outbound" });
    await expect.poll(() => go.evaluate((el) => el === document.activeElement)).toBe(true);
    expect(await go.evaluate(shown)).toBe(true);
    await page.screenshot({ path: `${SHOTS}/kesta-key-step.png` });
  });

  it("creates a mission, lands on its board, moves a task, talks in it and deletes it", async () => {
    await suite.server.seed({ bots: [{ name: "Rex", section: "Research" }, { name: "Ada" }] });
    const page = await signedIn();
    const dialog = await fillDialog(page);
    await dialog.getByText("Rex", { exact: true }).click();
    await page.screenshot({ path: `${SHOTS}/missions-new-dialog.png` });
    const before = Date.now();
    await dialog.getByRole("button", { name: "Create mission" }).click();
    await page.waitForURL(/\/missions\/[^/?]+\?tab=board$/);
    await page.getByRole("heading", { name: "0 tasks" }).waitFor();

    const [created] = await posts("/api/missions");
    const body = created!.body as Record<string, unknown>;
    const zone = await page.evaluate(() => Intl.DateTimeFormat().resolvedOptions().timeZone);
    expect(Object.keys(body)).toEqual([
      "name", "description", "goal", "folder", "bots", "commanderModel", "timezone", "autoContinue", "evalSchedule", "maxRunsPerDay",
    ]);
    expect(body).toMatchObject({
      name: "Launch v2",
      goal: "Ship it",
      folder: "/tmp/launch",
      commanderModel: { engineId: "echo", model: "echo-1" },
      timezone: zone,
      autoContinue: true,
      evalSchedule: { kind: "interval", everyMinutes: 60 },
      maxRunsPerDay: 12,
    });
    expect((body.evalSchedule as { startAt: number }).startAt).toBeGreaterThanOrEqual(before - 1000);
    expect((body.bots as string[]).length).toBe(1);

    // A new task, then a real pointer drag from "To do" to "In progress".
    await page.getByRole("button", { name: "New task" }).click();
    await page.getByRole("textbox", { name: "Task title" }).fill("Write the notes");
    await page.getByRole("button", { name: "Add task" }).click();
    const todo = page.getByRole("region", { name: "To do" });
    const card = todo.getByRole("button", { name: "Write the notes" });
    await card.waitFor();
    await suite.server.clearRequests();
    const from = (await card.boundingBox())!;
    const to = (await page.getByRole("region", { name: "In progress" }).boundingBox())!;
    await page.mouse.move(from.x + from.width / 2, from.y + from.height / 2);
    await page.mouse.down();
    await page.mouse.move(from.x + from.width / 2 + 20, from.y + from.height / 2, { steps: 4 });
    await page.mouse.move(to.x + to.width / 2, to.y + 120, { steps: 12 });
    await page.mouse.up();
    await page.getByRole("region", { name: "In progress" }).getByRole("button", { name: "Write the notes" }).waitFor();
    const moves = (await suite.server.requests()).filter((r) => r.method === "PATCH" && r.path.includes("/tasks/"));
    expect(moves.map((r) => r.body)).toEqual([{ status: "in_progress" }]);
    await page.screenshot({ path: `${SHOTS}/missions-board.png` });

    // The drawer: open the task's conversation and send in it.
    await page.getByRole("button", { name: "Write the notes" }).click();
    await expect.poll(() => new URL(page.url()).searchParams.get("task")).toBeTruthy();
    const drawer = page.getByRole("dialog", { name: "Task details" });
    await drawer.getByRole("button", { name: "Open conversation" }).click();
    const composer = drawer.getByRole("textbox", { name: "Message" });
    await composer.fill("Start with the outline");
    await composer.press("Enter");
    await drawer.getByText("Start with the outline", { exact: true }).waitFor();
    const sends = (await suite.server.requests()).filter((r) => r.method === "POST" && /\/api\/threads\/[^/]+\/messages$/.test(r.path));
    expect(sends.map((r) => (r.body as { text: string }).text)).toEqual(["Start with the outline"]);
    await page.screenshot({ path: `${SHOTS}/missions-drawer.png` });

    await drawer.getByRole("button", { name: "Delete task" }).click();
    await drawer.getByRole("button", { name: "Confirm delete" }).click();
    await drawer.waitFor({ state: "detached" });
    expect(new URL(page.url()).searchParams.get("task")).toBeNull();
    expect(new URL(page.url()).searchParams.get("tab")).toBe("board");
    await page.getByRole("heading", { name: "0 tasks" }).waitFor();
  });

  it("never shows a new mission as gone while its frames are late", async () => {
    const page = await signedIn();
    const dialog = await fillDialog(page);
    await page.evaluate(() => {
      const w = window as unknown as { sawGone: boolean };
      w.sawGone = false;
      new MutationObserver(() => {
        if (document.body.textContent?.includes("This mission no longer exists.")) w.sawGone = true;
      }).observe(document.body, { childList: true, subtree: true, characterData: true });
    });
    await suite.server.control("POST", "/hold", { hold: true });
    await dialog.getByRole("button", { name: "Create mission" }).click();
    await expect.poll(async () => (await posts("/api/missions")).length).toBe(1);
    await page.waitForTimeout(1_000);
    await suite.server.control("POST", "/hold", { hold: false });
    await page.getByRole("heading", { name: "0 tasks" }).waitFor();
    expect(await page.evaluate(() => (window as unknown as { sawGone: boolean }).sawGone)).toBe(false);
  });

  it("after a 501 browses the fixture tree in the app and uses a folder", async () => {
    await suite.server.control("POST", "/fs/home", { path: home });
    const page = await signedIn();
    const dialog = await fillDialog(page, null);
    await dialog.getByRole("button", { name: "Browse…" }).click();
    const browser = page.getByRole("dialog", { name: "Choose folder" });
    await browser.getByRole("button", { name: "projects" }).click();
    await browser.getByRole("button", { name: "app" }).click();
    await browser.getByText(path.join(home, "projects", "app"), { exact: true }).waitFor();
    await page.screenshot({ path: `${SHOTS}/missions-browse.png` });
    await browser.getByRole("button", { name: "Use this folder" }).click();
    await browser.waitFor({ state: "detached" });
    expect(await dialog.locator("#new-mission-folder").inputValue()).toBe(path.join(home, "projects", "app"));

    // The page now knows there is no native chooser: the next browse asks nothing.
    await suite.server.clearRequests();
    await dialog.getByRole("button", { name: "Browse…" }).click();
    await browser.getByRole("button", { name: "Use this folder" }).waitFor();
    expect(await posts("/api/fs/choose-folder")).toEqual([]);
    // Escape closes the browser alone; the mission's dialog stays with its fields.
    await page.keyboard.press("Escape");
    await browser.waitFor({ state: "detached" });
    expect(await dialog.getByRole("textbox", { name: "Mission name" }).inputValue()).toBe("Launch v2");
  });

  it("a scripted native choice fills the folder", async () => {
    const page = await signedIn();
    const dialog = await fillDialog(page, null);
    await suite.server.control("POST", "/fs/choose-folder", { path: "/srv/chosen" });
    await dialog.getByRole("button", { name: "Browse…" }).click();
    await expect.poll(() => dialog.locator("#new-mission-folder").inputValue()).toBe("/srv/chosen");
    expect(await page.getByRole("dialog", { name: "Choose folder" }).count()).toBe(0);
  });

  it("the scheduler evaluates a mission and the history shows the run", async () => {
    const page = await signedIn();
    const dialog = await fillDialog(page);
    await dialog.getByRole("button", { name: "Create mission" }).click();
    await page.getByRole("heading", { name: "0 tasks" }).waitFor();
    await page.getByRole("tab", { name: "Mission Goals" }).click();
    await page.getByText("No evaluations yet.").waitFor();
    await expect.poll(() => page.getByRole("combobox", { name: "Evaluation cadence" }).inputValue()).toBe("hourly");
    // The tick at a time well past the next evaluation.
    await suite.server.control("POST", "/missions/tick", { at: Date.now() + 2 * 3_600_000 });
    await page.getByText("schedule", { exact: true }).waitFor();
    await page.getByText("The board has no tasks yet.", { exact: true }).first().waitFor();
    await page.screenshot({ path: `${SHOTS}/missions-settings.png`, fullPage: true });
  });
});
