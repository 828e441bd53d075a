// Accessibility of the main views in Chromium: axe-core runs over each view,
// in the dark and the light palette, and the run fails on any violation that
// a11y-allowed.ts does not list, and on any listed one that no longer occurs
// (so that the list only shrinks). The views are the signed-in client on a
// build of its own against the stand-in server, with data seeded for them.
import { readFileSync, writeFileSync } from "node:fs";
import path from "node:path";
import { createRequire } from "node:module";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import type { AxeResults } from "axe-core";
import { appStarted } from "./lib/browser";
import { buildClient } from "./lib/harness";
import { browserSuite } from "./lib/suite";
import { ALLOWED, type AllowedViolation, type Layout, type Theme } from "./a11y-allowed";

const SHOTS = process.env.TVN_SCREENSHOTS ?? "/tmp";
const AXE = readFileSync(createRequire(import.meta.url).resolve("axe-core/axe.min.js"), "utf8");
const THEMES: Theme[] = ["dark", "light"];

// The data is seeded once for every view (in the first beforeAll below).
const suite = browserSuite({ webDir: () => buildClient("a11y"), ready: null });

/** Ids of the seeded records the views are opened on. */
interface Data {
  botThread: string;
  channelThread: string;
  missionId: string;
  taskId: string;
}
let data: Data;

/** One violating element as the report shows it. */
interface Finding {
  view: string;
  theme: Theme;
  layout: Layout;
  rule: string;
  impact: string | null;
  target: string;
  html: string;
  summary: string;
  /** Index into ALLOWED of the entry that admits it, or -1. */
  allowedBy: number;
}
const matched = new Set<number>();
/** Every finding of the run, written to a11y-findings-<palettes>.json beside the screenshots. */
const findingsOfRun: Finding[] = [];

async function seed(): Promise<Data> {
  const { bots, threads } = await suite.server.seed({
    bots: [
      { name: "Ada Lovelace", color: "blue", section: "Research" },
      { name: "Rex", color: "orange", section: "Research" },
      { name: "Quill", color: "pink" },
    ],
  });
  const thread = (botId: string) => threads.find((t) => t.ownerId === botId)!.id;
  const [ada, rex] = bots;
  const botThread = thread(ada!.id);
  const channels = await suite.server.seed({ channels: [{ name: "launch", description: "Shipping v2", members: [ada!.id, rex!.id] }] });
  const channelThread = channels.threads[0]!.id;
  const now = Date.parse("2026-03-02T10:00:00Z");
  await suite.server.seed({
    messages: [
      { threadId: botThread, role: "user", kind: "text", text: "What changed in the release notes?", at: now },
      {
        threadId: botThread,
        botId: ada!.id,
        role: "bot",
        kind: "text",
        text: "Three things:\n\n- **Faster sync**\n- a new `--dry-run` flag\n- [docs](https://example.com/docs)\n\n```sh\nnpm test\n```",
        at: now + 60_000,
      },
      { threadId: channelThread, botId: rex!.id, role: "bot", kind: "text", text: "Build is green.", at: now },
    ],
  });
  return { botThread, channelThread, ...(await missionData(ada!.id, rex!.id)) };
}

/** A mission with a task and a routine, made through the API as the views make them. */
async function missionData(commander: string, member: string): Promise<Pick<Data, "missionId" | "taskId">> {
  const page = await suite.signedIn("/");
  try {
    return await page.evaluate(
      async ({ commander, member }) => {
        const post = async (path: string, body: unknown) => {
          const answer = await fetch(path, { method: "POST", headers: { "content-type": "application/json" }, body: JSON.stringify(body) });
          if (!answer.ok) throw new Error(`${path}: ${answer.status} ${await answer.text()}`);
          return answer.json();
        };
        const { mission } = await post("/api/missions", {
          name: "Launch v2",
          description: "Ship the second version",
          goal: "Version 2 is released with its docs",
          folder: "/tmp/launch",
          bots: [commander, member],
          commanderModel: null,
          timezone: "UTC",
          autoContinue: false,
          evalSchedule: { kind: "manual" },
          maxRunsPerDay: 4,
        });
        const { task } = await post(`/api/missions/${mission.id}/tasks`, { title: "Write the changelog", description: "From the merged pull requests" });
        await post("/api/routines", {
          name: "Morning digest",
          prompt: "Summarise what happened overnight",
          target: { kind: "bot", id: commander },
          schedule: { kind: "weekly", days: [1, 2, 3, 4, 5], time: "09:00" },
          timezone: "UTC",
          runLimitMinutes: null,
        });
        return { missionId: mission.id as string, taskId: task.id as string };
      },
      { commander, member },
    );
  } finally {
    await page.context().close();
  }
}

async function setTheme(theme: Theme) {
  const page = await suite.signedIn("/");
  try {
    const status = await page.evaluate(
      async (t) => (await fetch("/api/settings", { method: "PATCH", headers: { "content-type": "application/json" }, body: JSON.stringify({ theme: t }) })).status,
      theme,
    );
    if (status !== 200) throw new Error(`setting the theme answered ${status}`);
  } finally {
    await page.context().close();
  }
}

interface View {
  name: string;
  /** The route opened, signed in unless `signedOut`. */
  path: (d: Data) => string;
  signedOut?: boolean;
  /** What to do on the page once the app has started, and what to wait for. */
  open?: (page: Page) => Promise<void>;
}

const deepLink = (page: Page, link: string) =>
  page.evaluate((l) => window.dispatchEvent(new CustomEvent("tvn-deep-link", { detail: l })), link);

const settingsTab = (tab: string, heading: string): View => ({
  name: `settings: ${tab}`,
  path: () => "/",
  open: async (page) => {
    await deepLink(page, `tolvane://settings/${tab}`);
    await page.getByRole("dialog", { name: "Settings" }).getByRole("heading", { name: heading }).first().waitFor();
  },
});

const VIEWS: View[] = [
  { name: "sign-in", path: () => "/", signedOut: true, open: (page) => page.getByRole("button").first().waitFor() },
  { name: "welcome", path: () => "/" },
  { name: "bot chat", path: (d) => `/chat/${d.botThread}`, open: (page) => page.getByText("Faster sync").waitFor() },
  { name: "channel chat", path: (d) => `/chat/${d.channelThread}`, open: (page) => page.getByText("Build is green.").waitFor() },
  {
    name: "bot settings",
    path: (d) => `/chat/${d.botThread}`,
    open: async (page) => {
      await page.getByRole("button", { name: "Bot settings" }).click();
      await page.getByRole("dialog", { name: "Ada Lovelace" }).waitFor();
    },
  },
  {
    name: "model picker",
    path: (d) => `/chat/${d.botThread}`,
    open: async (page) => {
      await page.getByRole("button", { name: "Bot settings" }).click();
      const panel = page.getByRole("dialog", { name: "Ada Lovelace" });
      await panel.getByRole("button", { name: "Model", exact: true }).click();
      await panel.locator('button[aria-haspopup="dialog"]').click();
      await page.getByRole("dialog", { name: "Choose a model" }).waitFor();
    },
  },
  {
    name: "new bot",
    path: () => "/",
    open: async (page) => {
      await page.getByRole("button", { name: "New bot" }).first().click();
      await page.getByRole("dialog").first().waitFor();
    },
  },
  {
    name: "command palette",
    path: () => "/",
    open: async (page) => {
      await page.keyboard.press("Control+k");
      await page.getByRole("dialog").first().waitFor();
    },
  },
  { name: "mission board", path: (d) => `/missions/${d.missionId}?tab=board`, open: (page) => page.getByText("Write the changelog").first().waitFor() },
  { name: "mission chat", path: (d) => `/missions/${d.missionId}?tab=chat`, open: (page) => page.getByRole("tabpanel").waitFor() },
  { name: "mission goals", path: (d) => `/missions/${d.missionId}?tab=settings`, open: (page) => page.getByRole("tabpanel").waitFor() },
  {
    name: "task drawer",
    path: (d) => `/missions/${d.missionId}?tab=board&task=${d.taskId}`,
    open: (page) => page.getByRole("dialog", { name: "Task details" }).waitFor(),
  },
  { name: "routines", path: () => "/routines", open: (page) => page.getByText("Morning digest").first().waitFor() },
  { name: "templates", path: () => "/templates", open: (page) => page.getByRole("main").waitFor() },
  settingsTab("general", "General"),
  settingsTab("keys", "Keys"),
  settingsTab("engines", "Engines"),
  settingsTab("skills", "Skills"),
  settingsTab("plugins", "Plugins"),
  settingsTab("computers", "Computers"),
  settingsTab("devices", "Devices"),
  settingsTab("usage", "Usage"),
  settingsTab("commands", "Allowed commands"),
];

/** The desktop window and the phone layout (below 48rem). */
const LAYOUTS: { name: Layout; viewport: { width: number; height: number } }[] = [
  { name: "wide", viewport: { width: 1280, height: 860 } },
  { name: "phone", viewport: { width: 390, height: 844 } },
];

type Case = { view: string; theme: Theme; layout: Layout };
const appliesTo = (a: AllowedViolation, c: Case) =>
  (!a.views || a.views.includes(c.view)) && (!a.themes || a.themes.includes(c.theme)) && (!a.layouts || a.layouts.includes(c.layout));
/** The cases audited in this run: the test run gives each palette a suite of its own (`-t`). */
const covered: Case[] = [];

/** Runs axe over the page and answers its violations, each node matched against ALLOWED. */
async function audit(page: Page, view: string, theme: Theme, layout: Layout): Promise<Finding[]> {
  // Run through the browser's own evaluation: the page's content security
  // policy admits no inline script tag, as it admits none of a page's own.
  await page.evaluate(AXE);
  const allowed = ALLOWED.map((a, index) => ({ ...a, index })).filter((a) => appliesTo(a, { view, theme, layout }));
  return page.evaluate(
    async ({ view, theme, layout, allowed }) => {
      const axe = (window as unknown as { axe: { run: (ctx: Document, opts: object) => Promise<AxeResults> } }).axe;
      const results = await axe.run(document, { resultTypes: ["violations"] });
      const found: Finding[] = [];
      for (const v of results.violations) {
        for (const node of v.nodes) {
          const selector = node.target.map(String).join(" ");
          const element = node.target.length === 1 ? document.querySelector(String(node.target[0])) : null;
          const entry = allowed.find((a) => a.rule === v.id && element !== null && element.matches(a.element));
          found.push({
            view,
            theme,
            layout,
            rule: v.id,
            impact: node.impact ?? null,
            target: selector,
            html: node.html.slice(0, 160),
            summary: (node.failureSummary ?? "").split("\n").slice(1, 2).join(" ").trim(),
            allowedBy: entry ? entry.index : -1,
          });
        }
      }
      return found;
    },
    { view, theme, layout, allowed },
  );
}

const describeFinding = (f: Finding) => `${f.view} (${f.theme}, ${f.layout}) ${f.rule} [${f.impact}] ${f.target}: ${f.summary} — ${f.html}`;

beforeAll(async () => {
  await suite.server.reset();
  data = await seed();
});
afterAll(() => {
  const themes = [...new Set(covered.map((c) => c.theme))].join("-") || "none";
  writeFileSync(path.join(SHOTS, `a11y-findings-${themes}.json`), JSON.stringify(findingsOfRun, null, 2));
});

describe.each(THEMES)("axe-core over the main views, %s palette", (theme) => {
  beforeAll(async () => {
    await setTheme(theme);
  });

  const cases = LAYOUTS.flatMap((layout) => VIEWS.map((view) => [`${view.name}, ${layout.name}`, view, layout] as const));
  it.each(cases)("%s", async (_name, view, layout) => {
    const options = { viewport: layout.viewport, reducedMotion: "reduce" as const };
    const page = view.signedOut ? await suite.open(view.path(data), options) : await suite.signedIn(view.path(data), options);
    // The phone layout shows the sidebar on the start screen alone.
    if (!view.signedOut && (layout.name === "wide" || view.path(data) === "/")) await appStarted(page);
    const shot = `${SHOTS}/a11y-${theme}-${layout.name}-${view.name.replace(/\W+/g, "-")}.png`;
    try {
      await view.open?.(page);
    } catch (e) {
      await page.screenshot({ path: shot });
      throw e;
    }
    if (!view.signedOut) {
      await page.waitForFunction((t) => (document.documentElement.getAttribute("data-theme") ?? "dark") === t, theme);
    }
    // Let the transitions (150 ms) end, so colours are read at rest.
    await page.waitForTimeout(300);
    const findings = await audit(page, view.name, theme, layout.name);
    covered.push({ view: view.name, theme, layout: layout.name });
    findingsOfRun.push(...findings);
    for (const f of findings) if (f.allowedBy >= 0) matched.add(f.allowedBy);
    const unexpected = findings.filter((f) => f.allowedBy < 0);
    if (unexpected.length) await page.screenshot({ path: shot });
    expect(unexpected.map(describeFinding)).toEqual([]);
  });
});

describe("the list of allowed violations", () => {
  // Of the allowances that apply to a case this run audited: a run narrowed to
  // one palette checks that palette's allowances and those for both.
  it("holds only violations that still occur", () => {
    const stale = ALLOWED.filter((a, i) => !matched.has(i) && covered.some((c) => appliesTo(a, c))).map((a: AllowedViolation) => `${a.rule} on ${a.element}: ${a.reason}`);
    expect(stale, "these no longer occur: remove them from a11y-allowed.ts").toEqual([]);
  });
});
