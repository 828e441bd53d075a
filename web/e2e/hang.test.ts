// A server that takes connections and never answers (its process stopped
// with SIGSTOP), in Chromium on the built client: a page already running
// says it is offline once the stream misses two heartbeats, and a page
// loaded meanwhile says the server can't be reached; both go on by
// themselves once the server runs again. The client's files come from
// inside the page's context here, as in the desktop shell, so that a stopped
// server holds back only what the server itself answers. Also the sidebar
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
