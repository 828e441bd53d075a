// Plugins, skills and connected apps in Chromium against the stand-in server:
// every sign-in goes through the server's own consent page, opened in a new
// tab as the client does in a browser. A test page of its own (views-harness)
// mounts one view at a time, since no route shows these views by themselves.
import path from "node:path";
import { describe, expect, it } from "vitest";
import react from "@vitejs/plugin-react";
import tailwindcss from "@tailwindcss/vite";
import type { Page } from "playwright-core";
import { buildTestPage } from "./lib/harness";
import { browserSuite } from "./lib/suite";

const SHOTS = process.env.TVN_SCREENSHOTS ?? "/tmp";

// The harness page mounts one view: there is no sidebar to wait for.
const suite = browserSuite({
  webDir: () => buildTestPage("views-harness", [react(), tailwindcss()]),
  reset: {},
  page: { viewport: { width: 1000, height: 800 } },
  ready: null,
});

/** A signed-in page showing one view. */
const view = (name: "plugins" | "skills" | "apps"): Promise<Page> => suite.signedIn(`/?view=${name}`);

/** Presses a button that opens a sign-in tab, and answers the consent page there. */
async function consent(page: Page, press: () => Promise<void>, answer: "Confirm" | "Cancel"): Promise<string> {
  const popup = page.waitForEvent("popup");
  await press();
  const tab = await popup;
  await tab.waitForURL(/\/api\/plugins\/oauth\/start\//);
  const address = tab.url();
  await tab.getByRole("button", { name: answer }).click();
  await tab.getByText("You can close this tab and return to Tolvane.").waitFor();
  await tab.close();
  return address;
}

const CONSENT = /^http:\/\/127\.0\.0\.1:\d+\/api\/plugins\/oauth\/start\/(plugin|connector)\?state=[\w-]+$/;

describe("plugins", () => {
  it("connects the browser-sign-in plugin through Confirm, and the row shows it within seconds", async () => {
    const page = await view("plugins");
    const address = await consent(page, () => page.getByRole("button", { name: "Connect GitHub" }).click(), "Confirm");
    expect(address).toMatch(CONSENT);
    await page.getByRole("button", { name: "Disconnect GitHub" }).waitFor({ timeout: 8_000 });
    await page.screenshot({ path: path.join(SHOTS, "plugins-connected.png"), fullPage: true });
    // Not added, but connected: the row still offers Add, and adding it keeps the connection.
    await page.getByRole("button", { name: "Add GitHub" }).click();
    await page.getByRole("button", { name: "Remove GitHub" }).waitFor();
    await page.reload();
    await page.getByRole("button", { name: "Remove GitHub" }).waitFor();
    expect(await page.getByRole("button", { name: "Disconnect GitHub" }).count()).toBe(1);
    expect(await page.getByRole("button", { name: "Connect GitHub", exact: true }).count()).toBe(0);
  });

  it("shows a cancelled sign-in as not connected, with Connect offered again", async () => {
    const page = await view("plugins");
    const row = page.getByRole("button", { name: "Connect GitHub" });
    await consent(page, () => row.click(), "Cancel");
    await row.waitFor({ timeout: 8_000 });
    const pills = await page.getByText("Not connected").count();
    expect(pills).toBeGreaterThanOrEqual(2);
    expect(await page.getByText("Finish signing in in the browser tab.", { exact: false }).count()).toBe(0);
  });

  it("takes a key once the server accepts one, and shows Retry for a plugin in error", async () => {
    await suite.server.control("POST", "/plugins/refuse-keys", { times: 1 });
    await suite.server.control("POST", "/plugins/status", { ref: "weather@tolvane", status: "error", error: "Quota used up." });
    const page = await view("plugins");
    await page.getByRole("button", { name: "Add Sentry" }).click();
    const key = page.getByRole("textbox", { name: "Sentry API key" });
    await key.fill("first-key");
    await key.press("Enter");
    await page.getByText("That key didn't work.").waitFor();
    expect(await key.inputValue()).toBe("first-key");
    await key.fill("second-key");
    await page.getByRole("button", { name: "Save Sentry API key" }).click();
    await page.getByRole("button", { name: "Disconnect Sentry" }).waitFor();

    await page.getByText("Quota used up.").waitFor();
    const retry = page.getByRole("button", { name: "Connect Weather" });
    expect(await retry.textContent()).toBe("Retry");
    await page.screenshot({ path: path.join(SHOTS, "plugins-key-and-error.png"), fullPage: true });
    await retry.click();
    await page.getByRole("button", { name: "Disconnect Weather" }).waitFor();
  });
});

describe("connected apps", () => {
  it("connects an app, adds a labelled account through Confirm, and disconnects it", async () => {
    const page = await view("apps");
    await page.getByRole("button", { name: "Add Composio key" }).waitFor();
    await page.evaluate(() => window.tvnViews.api.setSecret("COMPOSIO_API_KEY", "test-key"));
    await page.reload();
    await page.getByRole("button", { name: "Browse apps" }).click();
    const address = await consent(page, () => page.getByRole("button", { name: "Connect Gmail" }).click(), "Confirm");
    expect(address).toMatch(CONSENT);
    // Back in the app's window: it reads the list again as it regains focus.
    await page.bringToFront();
    await page.evaluate(() => window.dispatchEvent(new Event("focus")));
    await page.getByRole("button", { name: "Connected (1)" }).click();
    await page.getByText("Default account").waitFor();

    await page.getByRole("button", { name: "Add account" }).click();
    await page.getByLabel("Gmail account label").fill("  work ");
    await consent(page, () => page.getByRole("button", { name: "Connect", exact: true }).click(), "Confirm");
    await page.evaluate(() => window.dispatchEvent(new Event("focus")));
    const work = page.getByRole("listitem").filter({ hasText: /^workactive$/ });
    await work.waitFor();
    await page.screenshot({ path: path.join(SHOTS, "apps-connected.png") });

    await page.getByRole("button", { name: "Disconnect work" }).click();
    await work.waitFor({ state: "detached" });
    await page.getByText("Default account").waitFor();
  });

  it("shows the list's error from the server", async () => {
    await suite.server.control("POST", "/connectors/error", { error: "The connected-apps service is unavailable." });
    const page = await view("apps");
    await page.evaluate(() => window.tvnViews.api.setSecret("COMPOSIO_API_KEY", "test-key"));
    await page.reload();
    await page.getByText("The connected-apps service is unavailable.").waitFor();
  });
});

describe("skills", () => {
  it("creates a skill, refuses a second one of that name, and imports over it after the warning", async () => {
    const page = await view("skills");
    await page.getByText("No skills yet.").waitFor();
    await page.getByRole("button", { name: "New skill" }).click();
    await page.getByLabel("Skill name").pressSequentially("Weekly-Report");
    expect(await page.getByLabel("Skill name").inputValue()).toBe("weekly-report");
    await page.getByLabel("When to use it").fill("Every Friday.");
    await page.getByLabel("Instructions").fill("# Weekly\n\nSum up the week.");
    await page.getByRole("button", { name: "Save" }).click();
    await page.getByRole("button", { name: "Edit weekly-report" }).waitFor();

    await page.getByRole("button", { name: "New skill" }).click();
    await page.getByLabel("Skill name").fill("weekly-report");
    await page.getByLabel("When to use it").fill("Other.");
    await page.getByRole("button", { name: "Save" }).click();
    await page.getByText('A skill named "weekly-report" exists.').waitFor();
    await page.getByLabel("Skill name").fill("a.b");
    await page.getByRole("button", { name: "Save" }).click();
    // The server says why it refused the name.
    await page.getByRole("alert").getByText("name must be lowercase words joined by dashes", { exact: true }).waitFor();
    await page.getByRole("button", { name: "Cancel" }).click();

    await page.getByRole("button", { name: "Import SKILL.md" }).click();
    await page.getByLabel("SKILL.md or link").fill("---\nname: weekly-report\ndescription: Imported one\n---\n# Imported\n\n- one\n- two");
    await page.getByRole("button", { name: "Preview" }).click();
    await page.getByText("replaces existing").waitFor();
    // The instructions are rendered as Markdown once the renderer has loaded.
    await page.getByRole("region", { name: "Preview" }).getByRole("heading", { name: "Imported" }).waitFor();
    await page.screenshot({ path: path.join(SHOTS, "skills-import-preview.png"), fullPage: true });
    await page.getByRole("button", { name: "Save skill" }).click();
    const row = page.getByRole("listitem").filter({ hasText: "weekly-report" });
    await row.getByText("Imported one").waitFor();
    expect(await row.getByText("imported", { exact: true }).count()).toBe(1);
    expect(await page.getByRole("listitem").count()).toBe(1);
  });
});
