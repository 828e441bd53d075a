// The start gates while the app runs and when the server is away, on the
// built client (web/dist): a computer page and a paired phone page (marked
// remote through the test control) on one stand-in. A phone removed from the
// computer's devices goes to the pairing screen by itself; the phone's
// screens for a conversation or mission that is gone lead back to the start
// by tap; with the server stopped the app says it cannot reach it, and it
// opens by itself once the server runs again. On the computer, the Devices
// tab drops a device that is gone and replaces a pairing code that wrong
// tries spent.
import { describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { WEB_DIST } from "./lib/server";
import { appStarted } from "./lib/browser";
import { browserSuite } from "./lib/suite";

const SHOTS = process.env.TVN_SCREENSHOTS ?? "/tmp";
const PHONE = { viewport: { width: 390, height: 844 }, hasTouch: true, isMobile: true };

const suite = browserSuite({ webDir: WEB_DIST, reset: {} });

const heading = (page: Page, name: string) => page.getByRole("heading", { name });

/** A signed-in computer page and a phone page paired through it, showing the app. */
async function pairedPhone(): Promise<{ computer: Page; phone: Page }> {
  const computer = await suite.signedIn("/");
  const code: string = await computer.evaluate(async () => (await (await fetch("/api/pairing", { method: "POST" })).json()).code);
  const phone = await suite.open("/", PHONE);
  await phone.evaluate(() => fetch("/__test/remote", { method: "POST" }));
  await phone.reload();
  await phone.getByLabel("Pairing code").fill(code);
  await phone.getByRole("button", { name: "Pair" }).tap();
  await appStarted(phone);
  return { computer, phone };
}

describe("a paired phone", () => {
  it("goes to the pairing screen, without a reload, when the computer removes it", async () => {
    const { computer, phone } = await pairedPhone();
    // A mark that a reload would wipe.
    await phone.evaluate(() => ((window as unknown as { stayed: boolean }).stayed = true));
    await computer.evaluate(async () => {
      const { devices } = await (await fetch("/api/devices")).json();
      await fetch(`/api/devices/${encodeURIComponent(devices[0].id)}`, { method: "DELETE" });
    });
    await heading(phone, "Pair with Tolvane").waitFor();
    expect(await phone.evaluate(() => (window as unknown as { stayed?: boolean }).stayed)).toBe(true);
    expect(await phone.getByRole("navigation", { name: "Bots" }).count()).toBe(0);
  });

  it.each([
    ["/chat/gone", "This conversation no longer exists."],
    ["/missions/gone", "This mission no longer exists."],
  ])("at %s leads back to the start by tap", async (path, text) => {
    const { phone } = await pairedPhone();
    await phone.goto(suite.server.url(path));
    await phone.getByText(text).waitFor();
    await phone.screenshot({ path: `${SHOTS}/gates-phone-${path.split("/")[1]}-gone.png` });
    await phone.getByRole("link", { name: "Back to the start" }).tap();
    await phone.getByRole("navigation", { name: "Bots" }).waitFor();
    expect(new URL(phone.url()).pathname).toBe("/");
  });
});

describe("pairing codes and devices on the computer", () => {
  async function devicesTab(page: Page): Promise<void> {
    await page.evaluate(() => window.dispatchEvent(new CustomEvent("tvn-deep-link", { detail: "tolvane://settings/devices" })));
    await page.getByRole("heading", { name: "Paired devices" }).waitFor();
  }
  const shownCode = (page: Page) => page.getByText(/^[A-Z2-9]{4}-[A-Z2-9]{4}$/);

  it("takes a device that removed itself off the list when its Remove answers 404", async () => {
    const { computer, phone } = await pairedPhone();
    await devicesTab(computer);
    const remove = computer.getByRole("button", { name: /^Remove / });
    await remove.waitFor();
    // The phone unpairs itself while the tab is open.
    await phone.evaluate(() => fetch("/api/pair/logout", { method: "POST" }));
    await remove.click();
    await computer.getByText("None yet.").waitFor();
    expect(await remove.count()).toBe(0);
  });

  it("replaces a code that wrong tries spent at once, and tells the phone holding it to ask for a new one", async () => {
    const computer = await suite.signedIn("/");
    await devicesTab(computer);
    await computer.getByRole("button", { name: "Pair a phone" }).click();
    const first = (await shownCode(computer).textContent())!;
    // Wrong codes from a process on this computer, as many as spend a code.
    await computer.evaluate(async () => {
      for (let i = 0; i < 20; i++) {
        await fetch("/api/pair", { method: "POST", headers: { "content-type": "application/json" }, body: JSON.stringify({ code: "AAAAAAAA" }) });
      }
    });
    await computer.getByText("The last code was used up by too many wrong tries, so this is a new one.").waitFor();
    await expect.poll(() => shownCode(computer).textContent()).not.toBe(first);
    await computer.screenshot({ path: `${SHOTS}/gates-devices-code-replaced.png` });

    const phone = await suite.open("/", PHONE);
    await phone.evaluate(() => fetch("/__test/remote", { method: "POST" }));
    await phone.reload();
    await phone.getByLabel("Pairing code").fill(first);
    await phone.getByRole("button", { name: "Pair" }).tap();
    const alert = phone.getByRole("alert");
    await alert.getByText("code_spent").waitFor();
    expect(await alert.textContent()).toContain("Ask for a new code on your computer");
    await phone.screenshot({ path: `${SHOTS}/gates-pair-code-spent.png` });
    // The code the computer shows now pairs it.
    await phone.getByLabel("Pairing code").fill((await shownCode(computer).textContent())!);
    await phone.getByRole("button", { name: "Pair" }).tap();
    await appStarted(phone);
  });
});

describe("the settings tab strip on a phone", () => {
  it.each([
    ["devices", "Devices"],
    ["commands", "Allowed commands"],
  ])("opened on %s shows that tab in the strip, focused", async (tab, label) => {
    const page = await suite.signedIn("/", PHONE);
    await page.evaluate((t) => window.dispatchEvent(new CustomEvent("tvn-deep-link", { detail: `tolvane://settings/${t}` })), tab);
    const strip = page.getByRole("navigation", { name: "Settings sections" });
    const current = strip.getByRole("button", { name: label });
    await expect.poll(() => current.evaluate((el) => el === document.activeElement && el.matches(":focus-visible"))).toBe(true);
    await page.screenshot({ path: `${SHOTS}/gates-settings-${tab}.png` });
    const [box, view] = [(await current.boundingBox())!, (await strip.boundingBox())!];
    expect(box.x).toBeGreaterThanOrEqual(view.x);
    expect(box.x + box.width).toBeLessThanOrEqual(view.x + view.width);
  });
});

describe("the server away at start", () => {
  it("says that it cannot reach the server, never asks to sign in, and opens once the server runs", async () => {
    const page = await suite.signedIn("/");
    // The installed app's shell comes from the service worker.
    await page.waitForFunction(async () => (await navigator.serviceWorker.ready) && navigator.serviceWorker.controller !== null);
    await page.reload();
    await appStarted(page);

    await suite.server.halt();
    try {
      await page.reload();
      await heading(page, "Can't reach Tolvane").waitFor({ timeout: 10_000 });
      await page.screenshot({ path: `${SHOTS}/gates-unreachable.png` });
      expect(await heading(page, "Sign in to Tolvane").count()).toBe(0);
    } finally {
      await suite.server.relaunch();
    }
    await appStarted(page);
    expect(await heading(page, "Can't reach Tolvane").count()).toBe(0);
  });
});
