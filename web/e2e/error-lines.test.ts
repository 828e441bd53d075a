// Every error line says what the server said. For each place a failed
// request shows its line, three failures in turn: an answer with issue texts
// (the line shows them, not the code), an answer with a code alone (the code
// and its line of advice) and a request that gets no answer at all (Tolvane
// can't be reached, and what to check). The stand-in server's test control
// fails the next call of the operation; the network failure aborts the
// request in the browser.
import { describe, expect, it } from "vitest";
import type { Locator, Page } from "playwright-core";
import { browserSuite } from "./lib/suite";
import { WEB_DIST } from "./lib/server";

const SHOTS = process.env.TVN_SCREENSHOTS ?? "/tmp";

const suite = browserSuite({
  webDir: process.env.TVN_WEB_DIST ?? WEB_DIST,
  reset: { bots: [{ name: "Ada", section: "Ops" }] },
  page: { viewport: { width: 1280, height: 800 } },
});

interface Place {
  name: string;
  /** Opens the page the place is on (signed in, unless it says otherwise). */
  open(): Promise<Page>;
  /** Reaches the control and makes it ready to send; runs once. */
  reach(page: Page): Promise<void>;
  /** Sends the request (again). */
  press(page: Page): Promise<void>;
  /** The region whose error line it is. */
  region(page: Page): Locator;
  /** The operation the test control fails, and the request the browser aborts. */
  op: string;
  method: string;
  url: RegExp;
  /** What the line puts before the failure, if anything. */
  lead?: string;
}

const chat = async () => suite.signedIn(`/chat/${suite.seeded.threads[0].id}`);
const panel = (p: Page) => p.getByRole("dialog", { name: "Ada" });
const openPanel = async (p: Page, section?: string) => {
  await p.getByRole("button", { name: "Bot settings" }).click();
  await panel(p).waitFor();
  if (section) await panel(p).getByRole("button", { name: section, exact: true }).click();
};
const dialog = (name: string) => (p: Page) => p.getByRole("dialog", { name });
const settings = async (p: Page, section: string) => {
  await p.getByRole("button", { name: "Settings", exact: true }).click();
  await dialog("Settings")(p).getByRole("navigation", { name: "Settings sections" }).getByRole("button", { name: section }).click();
};
const teams = async (p: Page, tab: string) => {
  await p.getByRole("button", { name: "Import or share a team" }).click();
  await p.getByRole("tab", { name: tab }).click();
};

const PLACES: Place[] = [
  {
    name: "new bot",
    open: () => suite.signedIn("/"),
    async reach(p) {
      await p.getByRole("button", { name: "New bot" }).first().click();
      await dialog("New bot")(p).getByRole("textbox", { name: "Name", exact: true }).fill("Zed");
    },
    press: (p) => dialog("New bot")(p).getByRole("button", { name: "Create bot" }).click(),
    region: dialog("New bot"),
    op: "createBot",
    method: "POST",
    url: /\/api\/bots$/,
    lead: "Couldn't create the bot: ",
  },
  {
    name: "new channel",
    open: () => suite.signedIn("/"),
    async reach(p) {
      await p.getByRole("button", { name: "New channel" }).click();
      await dialog("New channel")(p).getByRole("textbox", { name: "Channel name" }).fill("ops");
    },
    press: (p) => dialog("New channel")(p).getByRole("button", { name: "Create channel" }).click(),
    region: dialog("New channel"),
    op: "createChannel",
    method: "POST",
    url: /\/api\/channels$/,
    lead: "Couldn't create the channel: ",
  },
  {
    name: "bot settings save",
    open: chat,
    async reach(p) {
      await openPanel(p);
      await panel(p).getByLabel("Name", { exact: true }).fill("Ada Two");
    },
    press: (p) => panel(p).getByRole("button", { name: "Save", exact: true }).click(),
    region: panel,
    op: "patchBot",
    method: "PATCH",
    url: /\/api\/bots\/[^/]+$/,
    lead: "Couldn't save: ",
  },
  {
    name: "header model pick",
    open: chat,
    async reach() {},
    async press(p) {
      await p.locator('header button[aria-haspopup="dialog"]').click();
      await p.getByRole("list", { name: "Models" }).getByRole("button").first().click();
    },
    region: (p) => p.locator("main"),
    op: "patchBot",
    method: "PATCH",
    url: /\/api\/bots\/[^/]+$/,
    lead: "Couldn't save the model: ",
  },
  {
    name: "save note",
    open: chat,
    async reach(p) {
      await openPanel(p, "Memory");
      await panel(p).getByLabel("Notes: core").fill("Lives in Lisbon.");
    },
    press: (p) => panel(p).getByRole("button", { name: "Save note" }).click(),
    region: panel,
    op: "saveNotes",
    method: "PUT",
    url: /\/api\/bots\/[^/]+\/memory\/core$/,
  },
  {
    name: "new skill in bot settings",
    open: chat,
    async reach(p) {
      await openPanel(p, "Skills");
      await panel(p).getByRole("button", { name: "New skill" }).click();
      await panel(p).getByLabel("Skill name").fill("weekly-report");
      await panel(p).getByLabel("When to use it").fill("Every Friday.");
    },
    press: (p) => panel(p).getByRole("button", { name: "Add skill" }).click(),
    region: panel,
    op: "saveSkill",
    method: "PUT",
    url: /\/api\/skills\/weekly-report$/,
  },
  {
    name: "share a team",
    open: () => suite.signedIn("/"),
    reach: (p) => teams(p, "Share a team"),
    press: (p) => p.getByRole("button", { name: "Create team file" }).click(),
    region: dialog("Teams"),
    op: "exportTeam",
    method: "POST",
    url: /\/api\/teams\/export$/,
  },
  {
    name: "import a team",
    open: () => suite.signedIn("/"),
    async reach(p) {
      await teams(p, "Import a team");
      await p.getByRole("textbox", { name: "Team package URL" }).fill("https://example.com/team.md");
    },
    press: (p) => p.getByRole("button", { name: "Review", exact: true }).click(),
    region: dialog("Teams"),
    op: "previewTeam",
    method: "POST",
    url: /\/api\/teams\/preview$/,
    lead: "This team can't be imported: ",
  },
  {
    name: "new routine",
    open: () => suite.signedIn("/routines"),
    async reach(p) {
      await p.getByRole("button", { name: "Create a routine" }).click();
      await p.getByLabel("Routine name").fill("Hourly check");
      await p.getByLabel("Prompt").fill("Anything new?");
    },
    press: (p) => p.getByRole("button", { name: "Create routine" }).click(),
    region: dialog("New routine"),
    op: "createRoutine",
    method: "POST",
    url: /\/api\/routines$/,
  },
  {
    name: "add a plugin marketplace",
    open: () => suite.signedIn("/"),
    async reach(p) {
      await settings(p, "Plugins");
      await p.getByLabel("Marketplace repository").fill("me/tools");
    },
    press: (p) => p.getByRole("button", { name: "Add marketplace" }).click(),
    region: dialog("Settings"),
    op: "addMarketplace",
    method: "POST",
    url: /\/api\/plugins\/marketplaces$/,
  },
  {
    name: "new skill in the library",
    open: () => suite.signedIn("/"),
    async reach(p) {
      await settings(p, "Skills");
      await p.getByRole("button", { name: "New skill" }).click();
      await p.getByLabel("Skill name").fill("weekly-report");
      await p.getByLabel("When to use it").fill("Every Friday.");
    },
    press: (p) => dialog("Settings")(p).getByRole("button", { name: "Save", exact: true }).click(),
    region: dialog("Settings"),
    op: "saveSkill",
    method: "PUT",
    url: /\/api\/skills\/weekly-report$/,
  },
  {
    name: "templates page",
    open: () => suite.signedIn("/templates"),
    // The page's own load first, so that the failure meets the reload's.
    reach: (p) => p.getByText("Back office", { exact: true }).waitFor(),
    press: async (p) => {
      await p.reload();
    },
    region: (p) => p.getByRole("main"),
    op: "kestaTemplates",
    method: "GET",
    url: /\/api\/templates$/,
    lead: "Couldn't load templates: ",
  },
  {
    name: "pairing screen",
    async open() {
      const page = await suite.open("/");
      await page.evaluate(() => fetch("/__test/remote", { method: "POST" }));
      await page.reload();
      return page;
    },
    reach: (p) => p.getByLabel("Pairing code").fill("ZZZZ2222"),
    press: (p) => p.getByRole("button", { name: "Pair" }).click(),
    region: (p) => p.locator("body"),
    op: "pair",
    method: "POST",
    url: /\/api\/pair$/,
  },
];

const line = (page: Page, place: Place) => place.region(page).getByRole("alert");
const lineText = async (page: Page, place: Place) => {
  const found = line(page, place);
  return (await found.count()) === 1 ? ((await found.textContent()) ?? "") : `${await found.count()} lines`;
};

describe("every error line", () => {
  for (const place of PLACES) {
    it(`${place.name}: the server's issues, else its code with advice, else that Tolvane can't be reached`, async () => {
      const page = await place.open();
      await place.reach(page);
      const lead = place.lead ?? "";

      const said = `${place.name}: the server said why`;
      await suite.server.fail(place.op, 400, "invalid", [said]);
      await place.press(page);
      await expect.poll(() => lineText(page, place)).toBe(`${lead}${said}`);

      await suite.server.fail(place.op, 404, "not_found");
      await place.press(page);
      await expect.poll(() => lineText(page, place)).toBe(`${lead}not_found` + "It may have been deleted elsewhere. Reload to see what is there now.");

      await page.route(place.url, (route) =>
        route.request().method() === place.method ? route.abort("internetdisconnected") : route.fallback(),
      );
      await place.press(page);
      await expect
        .poll(() => lineText(page, place))
        .toBe(
          `${lead}Tolvane can't be reached.` +
            "Check that Tolvane is running on your computer and that this device is online (a phone on the same network), then try again.",
        );
      await page.screenshot({ path: `${SHOTS}/error-line-${place.op}.png` });
      await page.unroute(place.url);
    });
  }
});
