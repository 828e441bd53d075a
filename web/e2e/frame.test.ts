// The app frame in Chromium against the stand-in server, on the built client
// (web/dist): the pairing gate, sign-in through the local provider page, the
// signed-out reload, the narrow layout, the theme and deep links. A test
// page of its own (frame-harness: the real start sequence) exposes the
// dialog stores and the API client.
import { rmSync } from "node:fs";
import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import react from "@vitejs/plugin-react";
import type { Page } from "playwright-core";
import { TestServer, WEB_DIST } from "./lib/server";
import { signInQuick } from "./lib/browser";
import { buildTestPage } from "./lib/harness";
import { browserSuite } from "./lib/suite";

const SHOTS = process.env.TVN_SCREENSHOTS ?? "/tmp";

const suite = browserSuite({ webDir: WEB_DIST, reset: {} });
afterEach(async () => {
  await suite.server.control("DELETE", "/fail");
});

/** A page at `p` (on `on`, the suite's server by default), resized once it has loaded. */
async function open(p = "/", viewport?: { width: number; height: number }, on?: TestServer): Promise<Page> {
  const page = await suite.open(p, {}, on);
  if (viewport) await page.setViewportSize(viewport);
  return page;
}

/** A page that is signed in and shows the start page. */
const signedInPage = (p = "/", viewport?: { width: number; height: number }): Promise<Page> =>
  suite.signedIn(p, {
    signedOut: async (page) => {
      if (viewport) await page.setViewportSize(viewport);
      await page.getByRole("heading", { name: "Sign in to Tolvane" }).waitFor();
    },
    ready: null,
  });

const heading = (page: Page, name: string) => page.getByRole("heading", { name });
const paths = async () => (await suite.server.requests()).map((r) => r.path.split("?")[0]);

describe("pairing gate", () => {
  it("shows an unpaired remote device only the pairing screen, and pairs it with a code", async () => {
    const computer = await open("/");
    await heading(computer, "Sign in to Tolvane").waitFor();
    await signInQuick(computer);
    const code: string = await computer.evaluate(async () => (await (await fetch("/api/pairing", { method: "POST" })).json()).code);

    const phone = await open("/");
    await phone.evaluate(() => fetch("/__test/remote", { method: "POST" }));
    await suite.server.clearRequests();
    await phone.reload();
    await heading(phone, "Pair with Tolvane").waitFor();
    await phone.screenshot({ path: `${SHOTS}/w5-pairing.png` });
    const seen = await paths();
    expect(seen).toContain("/api/pair/status");
    expect(seen).not.toContain("/api/auth/status");
    expect(seen).not.toContain("/api/events");

    await phone.getByLabel("Pairing code").fill(code.toLowerCase());
    await phone.getByRole("button", { name: "Pair" }).click();
    await heading(phone, "Welcome to Tolvane").waitFor();
    expect(new URL(phone.url()).pathname).toBe("/");
    const devices = await computer.evaluate(async () => (await (await fetch("/api/devices")).json()).devices);
    expect(devices).toHaveLength(1);
  });

  it("a wrong code shows the server's error and stays on the pairing screen", async () => {
    const phone = await open("/");
    await phone.evaluate(() => fetch("/__test/remote", { method: "POST" }));
    await phone.reload();
    await phone.getByLabel("Pairing code").fill("ZZZZ2222");
    await phone.getByRole("button", { name: "Pair" }).click();
    await expect
      .poll(() => phone.getByRole("alert").locator("span").allTextContents())
      .toEqual(["invalid_code", "Check the code on your computer: it may be mistyped, expired, or replaced by a newer one. If it still fails, ask for a new code there."]);
  });
});

describe("sign-in", () => {
  it("signs a browser in through the local page and arrives at Welcome without the tvn_signin parameter", async () => {
    const page = await open("/?keep=1#frag");
    await heading(page, "Sign in to Tolvane").waitFor();
    await page.screenshot({ path: `${SHOTS}/w5-signin.png` });
    await page.getByRole("button", { name: "Continue with Google" }).click();
    await page.getByRole("button", { name: "Confirm" }).click();
    await heading(page, "Welcome to Tolvane").waitFor();
    const url = new URL(page.url());
    expect(url.searchParams.has("tvn_signin")).toBe(false);
    expect(url.search + url.hash).toBe("?keep=1#frag");
    await page.screenshot({ path: `${SHOTS}/w5-welcome.png` });
  });

  it("a cancelled sign-in comes back with its failure text, once", async () => {
    const page = await open("/");
    await page.getByRole("button", { name: "Continue with Google" }).click();
    await page.getByRole("button", { name: "Cancel" }).click();
    await expect
      .poll(() => page.getByRole("alert").textContent())
      .toBe("Google sign-in was cancelled or denied. Try again and approve access. (Error code: access_denied)");
    await expect.poll(() => new URL(page.url()).search).toBe("");
    await page.reload();
    await heading(page, "Sign in to Tolvane").waitFor();
    expect(await page.getByRole("alert").count()).toBe(0);
  });

  it("reloads at most once when the status says signed in but requests answer signed_out", async () => {
    const page = await signedInPage("/chat/none");
    await heading(page, "Welcome to Tolvane").waitFor({ state: "detached" }).catch(() => {});
    let loads = 0;
    page.on("load", () => loads++);
    await suite.server.fail("bootstrap", 401, "signed_out", [], 50);
    await page.reload(); // counts as the first load
    await heading(page, "Sign in to Tolvane").waitFor({ timeout: 30_000 });
    const bootstraps = async () => (await paths()).filter((p) => p === "/api/bootstrap").length;
    await expect.poll(bootstraps).toBeGreaterThanOrEqual(2);
    // The reload above and the one signed-out reload (the second page's load
    // event may reach the test after its first requests).
    await expect.poll(() => loads, { timeout: 10_000 }).toBe(2);
    await page.waitForTimeout(1500);
    expect(loads).toBe(2);
    await heading(page, "Sign in to Tolvane").waitFor();
  });
});

describe("layout, theme and deep links", () => {
  it("on a narrow screen shows the sidebar column alone on / and the main area alone elsewhere", async () => {
    const page = await signedInPage("/", { width: 390, height: 760 });
    const sidebar = page.locator('[data-column="sidebar"]');
    const main = page.locator('[data-column="main"]');
    await expect.poll(() => sidebar.isVisible()).toBe(true);
    expect(await main.isVisible()).toBe(false);
    expect((await sidebar.boundingBox())!.width).toBe(390);
    await page.screenshot({ path: `${SHOTS}/w5-narrow-home.png` });

    await page.goto(suite.server.url("/routines"));
    await expect.poll(() => main.isVisible()).toBe(true);
    expect(await sidebar.isVisible()).toBe(false);
    expect((await main.boundingBox())!.width).toBe(390);
    await page.screenshot({ path: `${SHOTS}/w5-narrow-detail.png` });

    await page.setViewportSize({ width: 1200, height: 760 });
    await expect.poll(() => sidebar.isVisible().then((s) => s || sidebar.evaluate((e) => getComputedStyle(e).display !== "none"))).toBe(true);
    expect(await main.isVisible()).toBe(true);
  });

  it("the theme attribute follows the setting", async () => {
    const page = await signedInPage("/");
    await heading(page, "Welcome to Tolvane").waitFor();
    const theme = () => page.evaluate(() => document.documentElement.getAttribute("data-theme"));
    const setTheme = (t: string) =>
      page.evaluate(
        (value) =>
          fetch("/api/settings", { method: "PATCH", headers: { "content-type": "application/json" }, body: JSON.stringify({ theme: value }) }),
        t,
      );
    expect(await theme()).toBeNull();
    await setTheme("dark");
    await expect.poll(theme).toBe("dark");
    await setTheme("light");
    await expect.poll(theme).toBe("light");
    await page.screenshot({ path: `${SHOTS}/w5-welcome-light.png` });
    await setTheme("system");
    await expect.poll(theme).toBeNull();
  });

  it("a tvn-deep-link event navigates: routines and a chat", async () => {
    const page = await signedInPage("/");
    await heading(page, "Welcome to Tolvane").waitFor();
    const link = (raw: unknown) => page.evaluate((d) => window.dispatchEvent(new CustomEvent("tvn-deep-link", { detail: d })), raw);
    await link("tolvane://routines");
    await expect.poll(() => new URL(page.url()).pathname).toBe("/routines");
    await link(42);
    await link("tolvane://nowhere");
    await link("tolvane://chat/t_1");
    await expect.poll(() => new URL(page.url()).pathname).toBe("/chat/t_1");
  });
});

describe("service worker", () => {
  const registrations = (page: Page) => page.evaluate(async () => (await navigator.serviceWorker.getRegistrations()).length);

  it("is registered in a browser once signed in, and never in the desktop shell", async () => {
    const browserPage = await signedInPage("/");
    await heading(browserPage, "Welcome to Tolvane").waitFor();
    await expect.poll(() => registrations(browserPage)).toBe(1);

    const page = await open("/");
    await heading(page, "Sign in to Tolvane").waitFor();
    await signInQuick(page);
    await page.context().addInitScript(() => {
      (window as unknown as { __SHELL_IPC__: unknown }).__SHELL_IPC__ = { invoke: () => Promise.resolve(null) };
    });
    await page.reload();
    await heading(page, "Welcome to Tolvane").waitFor();
    await page.waitForTimeout(500);
    expect(await registrations(page)).toBe(0);
  });
});

describe("deep links and the dialog stores", () => {
  let harnessDir: string;
  let harnessServer: TestServer;

  beforeAll(async () => {
    harnessDir = await buildTestPage("frame-harness", [react()]);
    harnessServer = await TestServer.start({ webDir: harnessDir });
  });
  afterAll(async () => {
    await harnessServer?.stop();
    if (harnessDir) rmSync(harnessDir, { recursive: true, force: true });
  });

  const settingsTab = (page: Page) => page.evaluate(() => window.tvnFrame.overlay("settings")?.args.tab ?? null);
  const link = (page: Page, raw: string) =>
    page.evaluate((d) => window.dispatchEvent(new CustomEvent("tvn-deep-link", { detail: d })), raw);

  it("a settings link opens the settings overlay on its tab; one before startApp is lost", async () => {
    await harnessServer.reset();
    const page = await open("/", undefined, harnessServer);
    await heading(page, "Sign in to Tolvane").waitFor();
    await link(page, "tolvane://settings/devices");
    await link(page, "tolvane://routines");
    await signInQuick(page);
    await page.evaluate(() => window.tvnFrame.startApp());
    await heading(page, "Welcome to Tolvane").waitFor();
    expect(await settingsTab(page)).toBeNull();
    expect(new URL(page.url()).pathname).toBe("/");

    await link(page, "tolvane://settings/devices");
    await expect.poll(() => settingsTab(page)).toBe("devices");
    await link(page, "tolvane://settings/nope");
    await expect.poll(() => settingsTab(page)).toBe("general");
    await link(page, "tolvane://import-team?url=https%3A%2F%2Fx.test%2Fteam.json");
    await expect
      .poll(() => page.evaluate(() => window.tvnFrame.overlay("team")?.args ?? null))
      .toEqual({ kind: "import", url: "https://x.test/team.json" });
  });

  it("a request answered 401 signed_out while running reloads once into the sign-in screen", async () => {
    await harnessServer.reset();
    const page = await open("/", undefined, harnessServer);
    await heading(page, "Sign in to Tolvane").waitFor();
    await signInQuick(page);
    await page.reload();
    await heading(page, "Welcome to Tolvane").waitFor();
    let loads = 0;
    page.on("load", () => loads++);
    await harnessServer.control("POST", "/sign-out");
    await page.evaluate(() => window.tvnFrame.api.settings().catch(() => undefined));
    await heading(page, "Sign in to Tolvane").waitFor();
    expect(loads).toBe(1);
  });
});
