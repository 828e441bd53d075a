// A server that takes connections and never answers (its process stopped
// with SIGSTOP), in Chromium on the built client: a page already running
// says it is offline once the stream misses two heartbeats, and a page
// loaded meanwhile says the server can't be reached; both go on by
// themselves once the server runs again. The client's files come from
// inside the page's context here, as in the desktop shell, so that a stopped
// server holds back only what the server itself answers. A button pressed
// meanwhile (the sign-in start, the pairing) leaves its busy state after the
// client's time limit and says Tolvane isn't answering. Also the sidebar
// before the first snapshot.
import { existsSync, statSync } from "node:fs";
import path from "node:path";
import { afterEach, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { WEB_DIST } from "./lib/server";
import { browserSuite } from "./lib/suite";

const SHOTS = process.env.TVN_SCREENSHOTS ?? "/tmp";
const HEARTBEAT_MS = 300;

const suite = browserSuite({
  webDir: WEB_DIST,
  env: { TVN_HEARTBEAT_MS: String(HEARTBEAT_MS) },
  reset: { bots: [{ name: "Ada", section: "Ops" }] },
  // The service worker would answer page loads from its own copy: this suite serves the files itself.
  page: { viewport: { width: 1200, height: 800 }, serviceWorkers: "block" },
});

afterEach(() => suite.server.resume());

/** The connection line at the foot of the sidebar. */
const connection = (page: Page, text: string) => page.getByRole("status").getByText(text, { exact: true });

/** Serves the client's files to the page from WEB_DIST; the server answers only its API. */
async function filesFromInside(page: Page): Promise<void> {
  await page.context().route(
    (url) => !url.pathname.startsWith("/api/") && !url.pathname.startsWith("/__test"),
    async (route) => {
      const file = path.join(WEB_DIST, decodeURIComponent(new URL(route.request().url()).pathname));
      const found = file.startsWith(WEB_DIST + path.sep) && existsSync(file) && statSync(file).isFile();
      await route.fulfill({ path: found ? file : path.join(WEB_DIST, "index.html") });
    },
  );
}

describe("a server that stops answering", () => {
  it("a running page says it is offline once the stream misses two heartbeats, and recovers", async () => {
    const page = await suite.signedIn("/");
    await page.getByRole("button", { name: "Ada", exact: true }).waitFor();
    await connection(page, "Connected").waitFor();

    suite.server.pause();
    await connection(page, "Offline — reconnecting").waitFor();
    await page.screenshot({ path: `${SHOTS}/hang-offline.png` });

    suite.server.resume();
    await connection(page, "Connected").waitFor();
    // The stream works again: a bot made now shows.
    await page.evaluate(() =>
      fetch("/api/bots", { method: "POST", headers: { "content-type": "application/json" }, body: JSON.stringify({ name: "Bo" }) }),
    );
    await page.getByRole("button", { name: "Bo", exact: true }).waitFor();
  });

  it("a page loaded while it is stopped says it can't reach it, and opens once it answers", async () => {
    const page = await suite.signedIn("/");
    await filesFromInside(page);
    suite.server.pause();
    await page.reload();
    await page.getByRole("heading", { name: "Can't reach Tolvane" }).waitFor({ timeout: 20_000 });
    await page.screenshot({ path: `${SHOTS}/hang-unreachable.png` });
    expect(await page.getByRole("navigation", { name: "Bots" }).count()).toBe(0);

    suite.server.resume();
    await page.getByRole("button", { name: "Ada", exact: true }).waitFor({ timeout: 20_000 });
    await connection(page, "Connected").waitFor();
    expect(await page.getByRole("heading", { name: "Can't reach Tolvane" }).count()).toBe(0);
  });
});

// The client's time limit for an answer (lib/api's ANSWER_LIMIT_MS): the page's clock is moved on past it.
const ANSWER_LIMIT_MS = 15_000;

describe("a button pressed while the server is stopped", () => {
  it.each([
    { screen: "the sign-in screen", remote: false, button: "Continue with Google" },
    { screen: "the pairing screen", remote: true, button: "Pair" },
  ])("leaves its busy state on $screen once the time limit passes, and says Tolvane isn't answering", async ({ remote, button }) => {
    const page = await suite.open("/");
    if (remote) await page.evaluate(() => fetch("/__test/remote", { method: "POST" }));
    // The page's own clock, moved on below instead of waiting for it.
    await page.clock.install();
    await page.reload();
    const press = page.getByRole("button", { name: button });
    await press.waitFor();
    if (remote) await page.getByRole("textbox", { name: "Pairing code" }).fill("ABCD2345");

    suite.server.pause();
    await press.click();
    await page.locator('button[aria-busy="true"]').waitFor();
    await page.clock.fastForward(ANSWER_LIMIT_MS - 1000);
    // Not yet: the request still waits, the button busy.
    expect(await page.getByRole("alert").count()).toBe(0);
    await page.clock.fastForward(1000);
    const alert = page.getByRole("alert");
    await alert.getByText("Tolvane isn't answering.", { exact: true }).waitFor();
    expect(await alert.getByText("Check that it's running, then try again.").count()).toBe(1);
    expect(await press.getAttribute("aria-busy")).toBeNull();
    await page.screenshot({ path: `${SHOTS}/hang-${remote ? "pair" : "sign-in"}-no-answer.png` });

    // Once the server runs again the same button works: the sign-in goes on to its provider, the pairing answers.
    suite.server.resume();
    if (remote) {
      await press.click();
      await alert.getByText("invalid_code").waitFor();
    } else {
      await Promise.all([page.waitForURL((url) => url.pathname !== "/"), press.click()]);
    }
  });
});

describe("the sidebar before the first snapshot", () => {
  it("says it is loading, never that there is nothing, then lists what the server holds", async () => {
    const page = await suite.signedIn("/");
    await suite.server.delay("bootstrap", 3000);
    await page.reload();
    const nav = page.getByRole("navigation", { name: "Bots" });
    await nav.getByRole("status").getByText("Loading…").waitFor();
    for (const text of ["No bots yet. Create your first one.", "Create a channel for your team", "Group bots into a kesta", "Start a mission"])
      expect(await nav.getByText(text).count()).toBe(0);
    await page.screenshot({ path: `${SHOTS}/sidebar-loading.png` });

    await nav.getByRole("button", { name: "Ada", exact: true }).waitFor();
    expect(await nav.getByRole("status").count()).toBe(0);
    expect(await nav.getByText("Create a channel for your team").count()).toBe(1);
  });
});
