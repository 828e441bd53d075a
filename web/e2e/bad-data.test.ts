// Bad data and malformed addresses in Chromium against the stand-in server,
// on the built client (web/dist): records of the wrong shape in the
// snapshot, a team file with a field of the wrong type, and addresses with
// malformed percent-escapes. None of them takes down more than its own part
// of the window.
import { writeFileSync } from "node:fs";
import { beforeEach, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { WEB_DIST, type TestServer } from "./lib/server";
import { appStarted } from "./lib/browser";
import { browserSuite } from "./lib/suite";

const SHOTS = process.env.TVN_SCREENSHOTS ?? "/tmp";
const AREA_FAILED = "This part of the window couldn't be shown.";

const suite = browserSuite({ webDir: process.env.TVN_WEB_DIST ?? WEB_DIST, reset: { bots: [{ name: "Ada" }] }, ready: null });
let pageErrors: string[] = [];

beforeEach(() => {
  pageErrors = [];
});

async function signedIn(path = "/"): Promise<Page> {
  const page = await suite.signedIn(path);
  page.on("pageerror", (e) => pageErrors.push(e.message));
  return page;
}

/** The window still works: the sidebar lists the bots and no area shows the failure line. */
async function windowWorks(page: Page): Promise<void> {
  await appStarted(page);
  await page.getByRole("navigation", { name: "Bots" }).getByText("Ada").waitFor();
  expect(await page.getByText(AREA_FAILED).count()).toBe(0);
  expect(await page.getByText("Something went wrong").count()).toBe(0);
}

describe("malformed addresses", () => {
  it.each([
    ["/chat/abc%", "chat-percent"],
    ["/missions/%E0%A4%A", "mission-bad-escape"],
  ])("%s opens the app with the rest of the window working", async (path, shot) => {
    const page = await signedIn(path);
    await windowWorks(page);
    await page.getByText("Nothing to show at this address.").or(page.getByText(/not found|no longer exists/i)).first().waitFor();
    await page.screenshot({ path: `${SHOTS}/bad-address-${shot}.png` });
    expect(pageErrors).toEqual([]);
  });
});

describe("records of the wrong shape", () => {
  it("refuses a team file whose channel description is an object, naming the field, and keeps working", async () => {
    const page = await signedIn("/");
    await windowWorks(page);
    const data = {
      version: 1,
      name: "Ops",
      bots: [{ key: "a", name: "Rex", approvalMode: "ask" }],
      channels: [{ key: "c", name: "ops", description: { text: "x" }, members: ["a"] }],
      routines: [],
      skills: [],
    };
    const file = `${SHOTS}/bad-team.team.md`;
    writeFileSync(file, "# Ops\n\n```tolvane-team\n" + JSON.stringify(data) + "\n```\n");
    await page.getByRole("button", { name: "Import or share a team" }).click();
    await page.getByRole("tab", { name: "Import a team" }).click();
    await page.locator('input[type="file"]').setInputFiles(file);
    await page.getByText("channels[0].description must be a text").waitFor();
    await page.keyboard.press("Escape");
    await windowWorks(page);
  });

  it("starts and opens the channel, the chat and the Skills tab with a bot title and a channel description that are objects", async () => {
    const { bots, channels, threads } = (await suite.server.seed({
      bots: [{ name: "Odd", title: { text: "x" }, skills: "all" }],
      channels: [{ name: "ops", description: { text: "x" }, members: [] }],
    })) as Awaited<ReturnType<TestServer["seed"]>> & { channels: { id: string }[] };
    await suite.server.control("POST", "/messages", {
      message: { threadId: threads.find((t) => t.ownerId === bots[0]!.id)!.id, role: "bot", kind: "card", text: "A card the client cannot show.", card: { type: "approval" } },
    });
    const page = await signedIn("/");
    await windowWorks(page);
    await page.getByRole("navigation", { name: "Bots" }).getByText("Odd").click();
    await page.getByText("A card the client cannot show.").waitFor();
    const channelThread = threads.find((t) => t.ownerId === channels[0]!.id)!;
    await page.goto(suite.server.url(`/chat/${channelThread.id}`));
    await windowWorks(page);
    await page.getByRole("button", { name: "Channel settings" }).waitFor();
    await page.screenshot({ path: `${SHOTS}/bad-records-channel.png` });
    await page.getByRole("button", { name: "Settings", exact: true }).click();
    const dialog = page.getByRole("dialog");
    await dialog.getByRole("navigation", { name: "Settings sections" }).getByRole("button", { name: "Skills" }).click();
    await dialog.getByRole("heading", { name: "Skills", exact: true }).first().waitFor();
    expect(await page.getByText(AREA_FAILED).count()).toBe(0);
    await page.screenshot({ path: `${SHOTS}/bad-records-skills.png` });
    expect(pageErrors).toEqual([]);
  });
});
