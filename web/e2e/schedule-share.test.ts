// Routines, kesta templates and team sharing in Chromium against the stand-in
// server, on the built client. The browser and the server share one fixed
// time zone, so the week view and the dialog's local times agree.
// TVN_WEB_DIST points at a build of the client other than web/dist.
import { readFileSync, statSync, writeFileSync } from "node:fs";
import http from "node:http";
import { describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { WEB_DIST } from "./lib/server";
import { browserSuite } from "./lib/suite";

const SHOTS = process.env.TVN_SCREENSHOTS ?? "/tmp";
const TZ = "Europe/Berlin";

const suite = browserSuite({
  webDir: process.env.TVN_WEB_DIST ?? WEB_DIST,
  env: { TZ },
  reset: { bots: [{ name: "Ada", section: "Ops" }, { name: "Bo", section: "Ops" }] },
  page: { timezoneId: TZ, acceptDownloads: true },
  ready: null,
});

const signedIn = (path: string, viewport = { width: 1200, height: 850 }): Promise<Page> => suite.signedIn(path, { viewport });

/** A POST to the webhook receiver, with or without a bearer secret; its status. */
function postHook(url: string, secret?: string): Promise<number> {
  return new Promise((resolve, reject) => {
    const u = new URL(url);
    const headers: Record<string, string> = { "content-type": "application/json" };
    if (secret) headers.authorization = `Bearer ${secret}`;
    const req = http.request({ host: u.hostname, port: u.port, path: u.pathname, method: "POST", headers }, (res) => {
      res.resume();
      resolve(res.statusCode!);
    });
    req.on("error", reject);
    req.end('{"event":"hello"}');
  });
}

describe("routines", () => {
  it("creates a routine, runs it now and by the scheduler, and plans it on the week view", async () => {
    const page = await signedIn("/routines");
    await page.getByText("Put your bots on a schedule.").waitFor();
    await page.getByRole("button", { name: "Create a routine" }).click();
    await page.getByLabel("Routine name").fill("Hourly check");
    await page.getByLabel("Prompt").fill("Anything new?");
    await page.getByRole("button", { name: "Repeat" }).click();
    await page.getByRole("button", { name: "Create routine" }).click();
    await page.getByText("Hourly check").waitFor();
    expect(await page.getByText("→ Ada").count()).toBe(1);
    await page.getByText("Every hour · next").waitFor();

    await page.getByRole("button", { name: "Run now" }).click();
    await page.getByRole("button", { name: "Expand" }).click();
    await page.getByText("manual", { exact: false }).first().waitFor();
    await page.getByRole("link", { name: /Anything new\?/ }).waitFor();

    const next = await page.evaluate(async () => (await (await fetch("/api/routines")).json()).routines[0].nextRunAt);
    await suite.server.control("POST", "/routines/tick", { at: next });
    await page.getByText(/· schedule/).waitFor();
    await page.screenshot({ path: `${SHOTS}/w16-routines.png` });

    await page.getByRole("button", { name: "Week" }).click();
    const days = page.locator("section h3");
    await days.first().waitFor();
    expect(await days.count()).toBeGreaterThanOrEqual(7);
    expect(await page.getByText("Hourly check").count()).toBeGreaterThan(100);
    await page.screenshot({ path: `${SHOTS}/w16-week.png` });

    // A routine every five minutes beside it: each hour draws three lines and
    // counts the rest, so the week's lines stay bounded.
    await page.evaluate(async () => {
      const { bots } = await (await fetch("/api/bootstrap")).json();
      await fetch("/api/routines", {
        method: "POST",
        headers: { "content-type": "application/json" },
        body: JSON.stringify({
          name: "Every five", prompt: "Look", target: { kind: "bot", id: bots[0].id },
          schedule: { kind: "interval", everyMinutes: 5, startAt: Date.now() }, timezone: "UTC", runLimitMinutes: null,
        }),
      });
    });
    await page.getByText("+ 10 more").first().waitFor();
    expect(await page.getByText(/^\+ \d+ more$/).count()).toBeGreaterThan(150);
    expect(await page.locator("section li").count()).toBeLessThanOrEqual(8 * 25 * 4);
    await page.screenshot({ path: `${SHOTS}/w16-week-busy.png` });
  });

  it("shows the runs of a routine whose bot was deleted, without a link", async () => {
    const page = await signedIn("/routines");
    await page.evaluate(async () => {
      const { bots } = await (await fetch("/api/bootstrap")).json();
      const bo = bots.find((b: { name: string }) => b.name === "Bo");
      await fetch("/api/routines", {
        method: "POST",
        headers: { "content-type": "application/json" },
        body: JSON.stringify({ name: "Orphan", prompt: "p", target: { kind: "bot", id: bo.id }, schedule: { kind: "manual" }, timezone: "UTC", runLimitMinutes: null }),
      });
      await fetch(`/api/bots/${bo.id}`, { method: "DELETE" });
    });
    await page.getByText("→ Deleted").waitFor();
    await page.getByRole("button", { name: "Expand" }).click();
    await page.getByText("No runs yet.").waitFor();
    await page.getByRole("button", { name: "Run now" }).click();
    const summary = page.getByText("The routine's target no longer exists.");
    await summary.waitFor();
    expect(await page.getByText("skipped", { exact: true }).count()).toBe(1);
    expect(await page.getByText(/· manual$/).count()).toBe(1);
    expect(await summary.evaluate((el) => el.closest("a"))).toBeNull();
    expect(await page.getByText("No runs yet.").count()).toBe(0);
  });

  it("reveals a webhook secret once; the receiver takes it, refuses a request without it, and rotates it", async () => {
    const page = await signedIn("/routines");
    await page.evaluate(async () => {
      const { bots } = await (await fetch("/api/bootstrap")).json();
      await fetch("/api/routines", {
        method: "POST",
        headers: { "content-type": "application/json" },
        body: JSON.stringify({ name: "On push", prompt: "Review the push", target: { kind: "bot", id: bots[0].id }, schedule: { kind: "manual" }, timezone: "UTC", runLimitMinutes: null }),
      });
    });
    await page.getByRole("button", { name: "Expand" }).click();
    await page.getByText("Trigger this routine from other apps (GitHub, Zapier, forms…).").waitFor();
    await page.getByRole("button", { name: "+ Add webhook" }).click();
    await page.getByText("Copy this secret now — it won’t be shown again.").waitFor();
    const url = (await page.locator("code").filter({ hasText: "/hooks/" }).first().textContent())!;
    const secret = (await page.locator("code").nth(1).textContent())!;
    const example = await page.locator("pre").textContent();
    expect(example).toBe(
      `curl -X POST ${url} \\\n  -H "Authorization: Bearer ${secret}" \\\n  -H "Content-Type: application/json" \\\n  -d '{"event":"hello"}'`,
    );
    await page.screenshot({ path: `${SHOTS}/w16-webhook.png` });
    expect(await postHook(url, secret)).toBe(202);
    expect(await postHook(url)).toBe(401);

    // Pressed twice while the answer is held back: one rotation, and its box
    // takes the place of the one still shown for this hook.
    await suite.server.clearRequests();
    await suite.server.delay("rotateWebhook", 500);
    await page.getByRole("button", { name: "Rotate secret" }).dblclick();
    await page.locator("pre").filter({ hasNotText: secret }).waitFor();
    expect(await page.locator("pre").count()).toBe(1);
    expect((await suite.server.requests()).filter((r) => r.path.endsWith("/rotate")).length).toBe(1);
    const rotated = (await page.locator("code").nth(1).textContent())!;
    expect(rotated).not.toBe(secret);
    expect(await postHook(url, secret)).toBe(401);
    expect(await postHook(url, rotated)).toBe(202);
    await page.getByRole("button", { name: "Log" }).click();
    await page.getByText("accepted").first().waitFor();
    expect(await page.getByText("rejected").count()).toBe(2);
    await page.getByRole("button", { name: "Done" }).click();
    expect(await page.locator("pre").count()).toBe(0);
  });
});

describe("the routine list", () => {
  it("keeps a row expanded, with its revealed secret, after it scrolls out of the list and back", async () => {
    const botId = suite.seeded.bots[0].id;
    const routines = Array.from({ length: 300 }, (_, i) => ({
      id: `rtn-${String(i).padStart(3, "0")}`,
      name: `Routine ${String(i).padStart(3, "0")}`,
      prompt: "p",
      target: { kind: "bot", id: botId },
      schedule: { kind: "manual" },
      timezone: "UTC",
      runLimitMinutes: null,
      enabled: true,
      nextRunAt: null,
      lastRunAt: null,
    }));
    await suite.server.seed({ routines });
    const page = await signedIn("/routines");
    const row = page.locator("li[data-index]").filter({ hasText: "Routine 000" });
    await row.getByRole("button", { name: "Expand" }).click();
    await row.getByRole("button", { name: "+ Add webhook" }).click();
    await row.locator("pre").waitFor();
    const secret = await row.locator("pre").textContent();

    const scrollTo = (where: "end" | "start") =>
      page.evaluate((where) => {
        let box = document.querySelector("li[data-index]")!.parentElement;
        while (box && getComputedStyle(box).overflowY !== "auto") box = box.parentElement;
        box!.scrollTop = where === "end" ? box!.scrollHeight : 0;
      }, where);
    // The list's height grows as the rows drawn replace their estimates: scroll to its end until the last row shows.
    const last = page.locator("li[data-index]").filter({ hasText: "Routine 299" });
    await expect
      .poll(async () => {
        await scrollTo("end");
        return last.isVisible();
      }, { timeout: 30_000 })
      .toBe(true);
    expect(await row.count()).toBe(0);
    await scrollTo("start");
    await row.getByRole("button", { name: "Collapse" }).waitFor();
    expect(await row.getByRole("button", { name: "Collapse" }).getAttribute("aria-expanded")).toBe("true");
    expect(await row.locator("pre").textContent()).toBe(secret);

    // Collapsing the row forgets the secret: expanded again, the row shows its webhook without it.
    await row.getByRole("button", { name: "Collapse" }).click();
    await row.getByRole("button", { name: "Expand" }).click();
    await row.getByRole("button", { name: "Rotate secret" }).waitFor();
    expect(await row.locator("pre").count()).toBe(0);
    expect(await row.getByText("Copy this secret now — it won’t be shown again.").count()).toBe(0);
  });
});

describe("kesta templates", () => {
  it("imports one agent with Skip and the whole kesta with Connect", async () => {
    const page = await signedIn("/templates");
    await page.getByRole("tab", { name: "Sales" }).click();
    await page.getByRole("button", { name: /Outbound/ }).click();
    await page.getByText("3 agents · 5 skills from skills.sh · 4 data sources").waitFor();

    await page.getByRole("button", { name: "Import Dev only" }).click();
    await page.getByRole("heading", { name: "Connect Vapi" }).waitFor();
    await page.screenshot({ path: `${SHOTS}/w16-key-step.png` });
    await page.getByRole("button", { name: "Skip for now" }).click();
    await page.getByText("Imported Dev into “Outbound”.").waitFor();

    await page.getByRole("button", { name: "Import kesta" }).click();
    await page.getByLabel("treg API key").fill("treg-key");
    await page.getByRole("button", { name: "Connect", exact: true }).click();
    await page.getByLabel("Vapi API key").fill("vapi-key");
    await page.getByLabel("Vapi API key").press("Enter");
    await page.getByText("treg connected").waitFor();
    await page.getByRole("button", { name: "Continue import" }).click();
    await page.getByText("Imported 3 agents into “Outbound”.").waitFor();
    await page.getByText("1 skill couldn't be installed").waitFor();
    await page.getByText("Connect data sources").waitFor();
    await page.screenshot({ path: `${SHOTS}/w16-template-imported.png`, fullPage: true });
    const secrets = await page.evaluate(async () => (await (await fetch("/api/settings")).json()).secrets);
    expect(secrets.filter((s: { name: string; configured: boolean }) => s.configured).map((s: { name: string }) => s.name).sort()).toEqual(
      expect.arrayContaining(["TREG_API_KEY", "VAPI_API_KEY"]),
    );
  });
});

describe("team sharing", () => {
  it("exports a team, downloads it, imports a 1,000,000-byte file after review and reaches the chat", async () => {
    const page = await signedIn("/");
    await page.getByRole("button", { name: "Import or share a team" }).click();
    await page.getByRole("tab", { name: "Share a team" }).click();
    await page.getByText("2 bots: Ada, Bo").waitFor();
    await page.getByRole("button", { name: "Create team file" }).click();
    await page.getByText("2 bots · 0 channels · 0 routines · 0 skills").waitFor();
    await page.screenshot({ path: `${SHOTS}/w16-share.png` });
    const [download] = await Promise.all([page.waitForEvent("download"), page.getByRole("button", { name: /^Download / }).click()]);
    expect(download.suggestedFilename()).toBe("ops.team.md");
    const saved = await download.path();
    const markdown = readFileSync(saved, "utf8");
    expect(markdown).toContain("```tolvane-team");

    // The same file padded with line breaks and quotes to exactly the client's limit.
    const room = 1_000_000 - Buffer.byteLength(markdown);
    const file = `${SHOTS}/w16-big.team.md`;
    writeFileSync(file, markdown + '"\n'.repeat(Math.floor(room / 2)) + " ".repeat(room % 2));
    expect(statSync(file).size).toBe(1_000_000);
    await page.getByRole("tab", { name: "Import a team" }).click();
    await page.locator('input[type="file"]').setInputFiles(file);
    await page.getByText("2 bots", { exact: true }).waitFor();
    await page.screenshot({ path: `${SHOTS}/w16-review.png` });
    await page.getByRole("button", { name: "Import team" }).click();
    await page.waitForURL(/\/chat\//);
    expect(await page.getByRole("dialog").count()).toBe(0);
  });

  it("at 380×560 keeps the tab list clear of the scrolled panel, and a failed import's error and buttons in view", async () => {
    const page = await signedIn("/", { width: 380, height: 560 });
    await page.getByRole("button", { name: "Import or share a team" }).click();
    const dialog = page.getByRole("dialog", { name: "Teams" });
    await dialog.getByRole("tab", { name: "Import a team" }).click();
    /** Whether the topmost element at the middle of `el`'s box is `el` or inside it. */
    const onTop = (el: Element) => {
      const r = el.getBoundingClientRect();
      const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
      return r.top >= 0 && r.bottom <= innerHeight && !!hit && el.contains(hit);
    };
    const panel = dialog.getByRole("tabpanel");
    await panel.evaluate((el) => (el.scrollTop = el.scrollHeight));
    const tabs = dialog.getByRole("tablist");
    const [list, body] = await Promise.all([tabs.boundingBox(), panel.boundingBox()]);
    expect(list!.y + list!.height).toBeLessThanOrEqual(body!.y + 0.5);
    for (const name of ["Share a team", "Import a team"]) expect(await dialog.getByRole("tab", { name }).evaluate(onTop), name).toBe(true);
    await page.screenshot({ path: `${SHOTS}/teams-380-scrolled.png` });

    const bots = Array.from({ length: 12 }, (_, i) => ({ key: `b${i}`, name: `Agent ${i}`, approvalMode: "ask" }));
    await dialog.getByRole("textbox", { name: "Team package text" }).fill("```tolvane-team\n" + JSON.stringify({ version: 1, name: "Dozen", bots, channels: [], routines: [], skills: [] }) + "\n```\n");
    await dialog.getByRole("button", { name: "Preview" }).click();
    await dialog.getByText("12 bots", { exact: true }).waitFor();
    await suite.server.fail("importTeam", 400, "invalid", ["bots[0].name must be at most 80 characters"]);
    await dialog.getByRole("button", { name: "Import team" }).click();
    const error = dialog.getByRole("alert");
    await error.waitFor();
    await page.screenshot({ path: `${SHOTS}/teams-380-failed.png` });
    for (const el of [error, dialog.getByRole("button", { name: "Back" }), dialog.getByRole("button", { name: "Import team" })]) {
      expect(await el.evaluate(onTop), (await el.textContent()) ?? "").toBe(true);
    }
  });

  it("reviews a team of 10,000 bots with its rows mounted as they scroll into view", async () => {
    const bots = Array.from({ length: 10_000 }, (_, i) => ({ key: `b${i}`, name: `Agent ${i}`, approvalMode: "ask" }));
    const text = "# Big\n\n```tolvane-team\n" + JSON.stringify({ version: 1, name: "Big", bots, channels: [], routines: [], skills: [] }) + "\n```\n";
    const url = "https://example.com/big.team.md";
    await suite.server.control("POST", "/team-address", { url, text });
    const page = await signedIn("/");
    await page.getByRole("button", { name: "Import or share a team" }).click();
    await page.getByRole("tab", { name: "Import a team" }).click();
    await page.getByRole("textbox", { name: "Team package URL" }).fill(url);
    await page.getByRole("button", { name: "Review", exact: true }).click();
    await page.getByText("10000 bots", { exact: true }).waitFor();
    const dialog = page.getByRole("dialog");
    expect(await dialog.locator("[data-index]").count()).toBeLessThan(100);
    const importButton = dialog.getByRole("button", { name: "Import team" });
    await importButton.scrollIntoViewIfNeeded();
    expect(await importButton.isEnabled()).toBe(true);
    await page.screenshot({ path: `${SHOTS}/w35-review-10000.png` });
    await dialog.getByText("Agent 0", { exact: true }).hover();
    await page.mouse.wheel(0, 1e7);
    await dialog.getByText("Agent 9999", { exact: true }).waitFor();
  });
});
