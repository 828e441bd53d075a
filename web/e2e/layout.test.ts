// The layout sweep: every route, dialog and menu at the window's smallest
// size (380×560), on a phone (390×844), in an ordinary window (800×600) and
// a large one (1280×800), once with 80-character names and once with short
// ones. Each case is looked at by `inspectLayout` (no sideways scrolling,
// every control reachable and uncovered, nothing overlapping in a header,
// floating surfaces inside the window, names readable) and photographed
// into web/test-results/layout/ (TVN_LAYOUT_SHOTS) for a person to look at.
import { mkdirSync, writeFileSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { beforeAll, describe, expect, it } from "vitest";
import type { Page, Route } from "playwright-core";
import type { TestServer } from "./lib/server";
import { appStarted, pageApi, signInQuick } from "./lib/browser";
import { buildClient } from "./lib/harness";
import { browserSuite } from "./lib/suite";
import { inspectLayout, type InspectOptions } from "./lib/layout";

const SHOTS =
  process.env.TVN_LAYOUT_SHOTS ?? path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../test-results/layout");

const SIZES = [
  { width: 380, height: 560 },
  { width: 390, height: 844 },
  { width: 800, height: 600 },
  { width: 1280, height: 800 },
] as const;

/** `words` repeated to exactly 80 characters, ending on a letter. */
function long(words: string): string {
  const text = `${words} `.repeat(Math.ceil(80 / (words.length + 1))).slice(0, 80);
  return text.endsWith(" ") ? `${text.slice(0, 79)}x` : text;
}

/** `word` repeated to `length` characters with no space or other place to break. */
function unbroken(word: string, length = 80): string {
  return word.repeat(Math.ceil(length / word.length)).slice(0, length);
}

/** A long sentence, then an 80-character unbroken run: what a description or an error may hold. */
function prose(words: string, run: string): string {
  return `${long(words)} ${long(words)} ${unbroken(run)}`;
}

interface Names {
  key: string;
  bot: string;
  second: string;
  title: string;
  kesta: string;
  channel: string;
  mission: string;
  task: string;
  routine: string;
  /** A library skill's name (lower case, at most 64 characters). */
  skill: string;
  /** A text a user or a bot writes (a description, an option, an error, a message). */
  text(what: string): string;
}

const NAME_SETS: Names[] = [
  {
    key: "long",
    bot: long("Archibald Montgomery Fitzgerald Worthington"),
    second: unbroken("Bartholomew"),
    title: unbroken("PrincipalResearchAssistant"),
    kesta: long("Quarterly planning and operations kesta"),
    channel: long("cross-team-launch-coordination"),
    mission: unbroken("LaunchTheRedesignedOnboarding"),
    task: long("Write the migration guide for existing customers"),
    routine: unbroken("MorningBriefing"),
    skill: unbroken("layoutskill", 64),
    text: (what) => prose(`The ${what} runs on for a while, as people write them`, `${what}Unbroken`),
  },
  {
    key: "short",
    bot: "Ada",
    second: "Bo",
    title: "",
    kesta: "Ops",
    channel: "q3",
    mission: "Q3",
    task: "Fix",
    routine: "Daily",
    skill: "layout-skill",
    text: (what) => `A ${what}.`,
  },
];

interface Seeded {
  botId: string;
  threadId: string;
  channelThreadId: string;
  missionId: string;
  taskId: string;
}

/** Seeds the data of one name set through the test controls and the API. */
async function seedData(server: TestServer, page: Page, n: Names): Promise<Seeded> {
  await server.reset();
  await signInQuick(page);
  const made = await server.seed({
    bots: [
      { name: n.bot, title: n.title, section: n.kesta, computer: "vm", model: { engineId: "echo", model: "echo-1" } },
      { name: n.second, section: n.kesta, skills: [n.skill], plugins: ["sentry@tolvane"] },
    ],
  });
  const [bot, second] = made.bots;
  const { channels, threads } = (await server.seed({
    channels: [{ name: n.channel, section: n.kesta, description: n.text("Description"), members: [bot!.id, second!.id] }],
  })) as unknown as {
    channels: { id: string }[];
    threads: { id: string; ownerId: string }[];
  };
  const threadOf = (id: string) => made.threads.find((t) => t.ownerId === id)?.id ?? threads.find((t) => t.ownerId === id)!.id;
  const api = (method: string, p: string, body?: unknown) => pageApi(page, method, p, body);
  const { mission } = await api("POST", "/missions", {
    name: n.mission,
    description: n.text("Description"),
    goal: "Ship it",
    folder: `/tmp/${n.key === "long" ? "a-rather-long-folder-name/with/several/levels/below/it" : "q3"}`,
    bots: [bot!.id, second!.id],
    commanderModel: { engineId: "echo", model: "echo-1" },
    timezone: "UTC",
    autoContinue: true,
    evalSchedule: null,
    maxRunsPerDay: 12,
  });
  const { task } = await api("POST", `/missions/${mission.id}/tasks`, {
    title: n.task,
    description: n.text("Description"),
    status: "todo",
    assigneeId: bot!.id,
  });
  const { routine } = await api("POST", "/routines", {
    name: n.routine,
    prompt: "Summarise the news",
    target: { kind: "bot", id: bot!.id },
    schedule: { kind: "cron", expr: "0 8 * * *" },
    timezone: "UTC",
    runLimitMinutes: null,
  });
  await api("POST", `/routines/${routine.id}/webhooks`, { name: "Webhook" });
  // A skill and a plugin the second bot uses: their descriptions and errors are long.
  await api("PUT", `/skills/${n.skill}`, { description: n.text("Skill"), body: "Do it." });
  await api("POST", "/plugins/add", { ref: "sentry@tolvane" });
  await server.control("POST", "/plugins/status", { ref: "sentry@tolvane", status: "error", error: n.text("Error") });
  // A settled approval: its title and status pill share a narrow card. A
  // question with long options, and a bot's message in the channel under
  // its name.
  await server.seed({
    messages: [
      {
        threadId: threadOf(bot!.id),
        role: "bot",
        kind: "card",
        text: "",
        card: {
          type: "question",
          requestId: "q1",
          status: "pending",
          questions: [
            {
              // The header chip ends on the unbroken run of the long texts.
              header: n.text("Header").slice(-40),
              question: n.text("Question"),
              options: [{ label: n.text("Option") }, { label: "No", description: n.text("Option") }],
            },
          ],
        },
      },
      { threadId: threads.find((t) => t.ownerId === channels[0]!.id)!.id, role: "bot", botId: second!.id, text: n.text("Message") },
      {
        threadId: threadOf(bot!.id),
        role: "bot",
        kind: "card",
        text: "",
        card: { type: "approval", requestId: "r1", tool: "shell", summary: "npm test", command: { command: "npm test" }, status: "allowed", resolvedBy: "auto" },
      },
      // A tool chip whose one-line summary is cut to the chip's width.
      {
        threadId: threadOf(bot!.id),
        role: "bot",
        kind: "activity",
        text: "",
        tool: { name: "layout_tool", summary: n.text("Summary"), input: n.text("Input"), ok: true },
      },
    ],
  });
  // A second conversation: the chat header's thread menu shows its count beside the name and the buttons.
  await server.seed({ threads: [{ ownerKind: "bot", ownerId: bot!.id, title: n.task, updatedAt: 1 }] });
  // The usage tables name both bots, beside their turns, tokens and costs.
  await server.control("POST", "/usage", {
    rows: [bot!, second!].map((b) => ({ botId: b.id, engineId: "echo", input: 1_234_567, output: 654_321, costUsd: 123.4567 })),
  });
  await server.control("POST", "/computers/state", { botId: bot!.id, status: "starting" });
  await server.control("POST", "/allowlist", {
    commands: [
      {
        command: "npm run build -- --watch --config=configs/a-rather-long-configuration-file-name.json",
        botId: bot!.id,
        cwd: "/home/someone/projects/a-rather-long-folder-name/with/several/levels/below/it/and/then/some/more",
      },
    ],
  });
  return {
    botId: bot!.id,
    threadId: threadOf(bot!.id),
    channelThreadId: threads.find((t) => t.ownerId === channels[0]!.id)!.id,
    missionId: mission.id,
    taskId: task.id,
  };
}

interface Case {
  name: string;
  path(s: Seeded): string;
  /** Opens the dialog or menu under test once the route shows. */
  open?(page: Page, n: Names, s: Seeded): Promise<void | string[]>;
  /** The part of the page checked (default: the whole page). */
  scope?: string;
  /** A popover the case opens over its scope (see `InspectOptions.floating`). */
  floating?: string;
  /** Choices made one after another once it is open; the case is looked at again after each. */
  choices?: Choice[];
}

interface Choice {
  name: string;
  make(page: Page, n: Names): Promise<void>;
}

const dialog = (page: Page) => page.locator("dialog[open]").last();
/** Presses a button of the open dialog. */
const press = (name: string | RegExp): Choice => ({
  name: `"${name}"`,
  make: (page) => dialog(page).getByRole("button", { name, exact: true }).first().click(),
});
/** Picks a choice of a radio group, or a check box, of the open dialog by its label's text. */
const pick = (text: string): Choice => ({
  name: `"${text}"`,
  make: (page) => dialog(page).locator("label").filter({ hasText: text }).first().click(),
});
/** Picks the last option of every select of the open dialog. */
const everySelect: Choice = {
  name: "the last option of every select",
  make: async (page) => {
    for (const select of await dialog(page).locator("select").all()) {
      const values = await select.locator("option").evaluateAll((os) => os.map((o) => (o as HTMLOptionElement).value));
      await select.selectOption(values[values.length - 1]!);
    }
  },
};

const button = (page: Page, name: string | RegExp) => page.getByRole("button", { name }).first();
const openSettings = (tab?: string) => async (page: Page) => {
  await page.getByRole("button", { name: "Settings", exact: true }).first().click();
  const dialog = page.getByRole("dialog", { name: "Settings" });
  await dialog.waitFor();
  // Dispatched: a tab covered by another control must not stop the sweep.
  if (tab) await dialog.getByRole("button", { name: tab, exact: true }).dispatchEvent("click");
  await page.waitForTimeout(150);
};
const SETTINGS_TABS = ["General", "Engines", "Keys", "Computers", "Devices", "Skills", "Plugins", "Usage", "Allowed commands"];
const mission = (tab: string) => (s: Seeded) => `/missions/${s.missionId}?tab=${tab}`;

const CASES: Case[] = [
  { name: "start", path: () => "/" },
  {
    name: "chat",
    path: (s) => `/chat/${s.threadId}`,
    open: async (page) => {
      // The header's model picker shows from 40rem.
      const shows = await page.evaluate(() => {
        const picker = document.querySelector('header button[aria-haspopup="dialog"]');
        return window.innerWidth < 640 || (!!picker && picker.checkVisibility());
      });
      return shows ? [] : ["the header shows no model picker"];
    },
  },
  {
    name: "chat-model-error",
    path: (s) => `/chat/${s.threadId}`,
    open: async (page, n) => {
      if ((page.viewportSize()?.width ?? 0) < 640) return [];
      // A model the server refuses: the header says so where it can be read whole.
      const refuse = (r: Route) =>
        r.request().method() === "PATCH"
          ? r.fulfill({ status: 400, contentType: "application/json", body: JSON.stringify({ error: "invalid", issues: [n.text("Error")] }) })
          : r.fallback();
      await page.route("**/api/bots/*", refuse);
      try {
        await page.locator('header button[aria-haspopup="dialog"]').click();
        await page.getByRole("list", { name: "Models" }).getByRole("button").first().click();
        const line = page.getByRole("alert").filter({ hasText: "Couldn't save the model" });
        await line.waitFor();
        const cut = await line.evaluate((el) => el.scrollWidth > el.clientWidth + 1 || el.clientWidth < 80);
        return cut ? ["the header's model error is cut"] : [];
      } finally {
        await page.unroute("**/api/bots/*", refuse);
      }
    },
  },
  { name: "channel", path: (s) => `/chat/${s.channelThreadId}` },
  { name: "routines", path: () => "/routines" },
  {
    name: "routines-week",
    path: () => "/routines",
    open: async (page) => {
      await button(page, "Week").click();
      await page.locator("main section h3").first().waitFor();
    },
  },
  {
    name: "routine-expanded",
    path: () => "/routines",
    open: async (page) => {
      await button(page, "Expand").click();
      await page.getByText(/\d+ deliveries/).waitFor();
      // The row's lines wrap, clear of its buttons: only a name with its tooltip may be cut.
      return page.evaluate(() => {
        const row = document.querySelector("main li[data-index]")!;
        const faults = [...row.querySelectorAll("*")]
          .filter((el) => el.scrollWidth > el.clientWidth + 1 && getComputedStyle(el).textOverflow === "ellipsis" && !el.closest("[title]"))
          .map((el) => `"${(el.textContent ?? "").slice(0, 30)}" is cut`);
        const buttons = [...row.querySelectorAll("button")].map((b) => b.getBoundingClientRect());
        const walker = document.createTreeWalker(row, NodeFilter.SHOW_TEXT);
        for (let n = walker.nextNode(); n; n = walker.nextNode()) {
          if (!(n.textContent ?? "").trim() || n.parentElement?.closest("button")) continue;
          const range = document.createRange();
          range.selectNodeContents(n);
          for (const line of range.getClientRects()) {
            // Only the part that shows: cut text ends at its box.
            const t = { left: line.left, right: line.right, top: line.top, bottom: line.bottom };
            for (let a = n.parentElement; a && a !== row; a = a.parentElement) {
              if (getComputedStyle(a).overflowX === "visible") continue;
              const b = a.getBoundingClientRect();
              t.left = Math.max(t.left, b.left);
              t.right = Math.min(t.right, b.right);
              t.top = Math.max(t.top, b.top);
              t.bottom = Math.min(t.bottom, b.bottom);
            }
            const over = buttons.some((b) => Math.min(t.right, b.right) - Math.max(t.left, b.left) > 1 && Math.min(t.bottom, b.bottom) - Math.max(t.top, b.top) > 1);
            if (over) faults.push(`"${(n.textContent ?? "").trim().slice(0, 30)}" runs under a button`);
          }
        }
        return faults;
      });
    },
  },
  {
    name: "routine-dialog",
    path: () => "/routines",
    open: async (page) => {
      await button(page, /^New$/).click();
    },
    scope: "dialog[open]",
    choices: [everySelect, press("Repeat"), press("Once"), press("Cron"), press("Manual")],
  },
  { name: "templates", path: () => "/templates" },
  {
    name: "template",
    path: () => "/templates",
    open: async (page) => {
      // The last one, from a list scrolled down to it: the detail opens at its top.
      await page.locator("main button").filter({ hasText: /· \d+ agents/ }).last().click();
      await button(page, "Back to templates").waitFor();
      const top = await page.evaluate(() => document.querySelector("main header + div")?.scrollTop);
      return top === 0 ? [] : [`the detail opens scrolled down by ${top} px`];
    },
  },
  { name: "mission-chat", path: mission("chat") },
  {
    name: "mission-board",
    path: mission("board"),
    open: async (page) => {
      // The autonomy switch keeps its word at every size.
      const word = await page.getByRole("switch").first().evaluate((el) => el.getBoundingClientRect().width > 80 && /\S/.test((el as HTMLElement).innerText));
      return word ? [] : ["the autonomy switch shows no word"];
    },
  },
  {
    name: "mission-goals",
    path: mission("settings"),
    // The confirmation row asks with the mission's whole name.
    choices: [{ name: '"Delete mission"', make: (page) => button(page, "Delete mission").click() }],
  },
  {
    name: "new-task",
    path: mission("board"),
    open: async (page) => {
      await button(page, "New task").click();
    },
  },
  {
    name: "task-drawer",
    path: (s) => `/missions/${s.missionId}?tab=board&task=${s.taskId}`,
    scope: '[aria-label="Task details"]',
    open: async (page) => {
      // In a window tall enough for it the upper block shows whole, down to "Delete task".
      const remove = page.getByRole("button", { name: "Delete task" });
      await remove.waitFor();
      const shows = await remove.evaluate((el) => {
        const r = el.getBoundingClientRect();
        return window.innerHeight < 800 || el.contains(document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2));
      });
      return shows ? [] : ['"Delete task" does not show without scrolling'];
    },
    choices: [{ name: '"Delete task"', make: (page) => button(page, "Delete task").click() }],
  },
  ...SETTINGS_TABS.map((tab) => ({
    name: `settings-${tab.toLowerCase().replace(/ /g, "-")}`,
    path: () => "/",
    open: openSettings(tab),
    scope: "dialog[open]",
  })),
  {
    name: "teams",
    path: () => "/",
    open: async (page) => {
      await button(page, "Import or share a team").click();
    },
    scope: "dialog[open]",
  },
  {
    name: "teams-share",
    path: () => "/",
    open: async (page) => {
      await button(page, "Import or share a team").click();
      await page.getByRole("tab", { name: /share/i }).click();
    },
    scope: "dialog[open]",
    choices: [press("Create team file")],
  },
  {
    name: "connected-apps",
    path: () => "/",
    open: async (page) => {
      await button(page, "Connected apps").click();
    },
    scope: "dialog[open]",
  },
  {
    name: "new-bot",
    path: () => "/",
    open: async (page) => {
      await button(page, "New bot").click();
    },
    scope: "dialog[open]",
    choices: [pick("Full access")],
  },
  {
    name: "new-mission",
    path: () => "/",
    open: async (page) => {
      await button(page, "New mission").click();
    },
    scope: "dialog[open]",
    choices: [
      {
        name: "every kesta bot",
        make: async (page) => {
          for (const box of await dialog(page).getByRole("group", { name: "Kesta" }).locator("label").all()) await box.click();
        },
      },
      press("Add a kesta"),
      {
        name: "a template that needs a key",
        make: async (page) => {
          await dialog(page).getByRole("button", { name: /^Outbound/ }).click();
          await dialog(page).getByRole("textbox", { name: "treg API key" }).waitFor();
        },
      },
    ],
  },
  {
    name: "new-channel",
    path: () => "/",
    open: async (page) => {
      await button(page, "New channel").click();
    },
    scope: "dialog[open]",
    choices: [
      {
        name: "every member",
        make: async (page) => {
          for (const chip of await dialog(page).locator("button[aria-pressed]").all()) await chip.click();
        },
      },
      pick("One lead"),
      everySelect,
    ],
  },
  {
    name: "channel-settings",
    path: (s) => `/chat/${s.channelThreadId}`,
    open: async (page) => {
      await button(page, "Channel settings").click();
    },
    scope: "dialog[open]",
    choices: [pick("Everyone"), press("Delete channel")],
  },
  {
    name: "bot-settings",
    path: (s) => `/chat/${s.threadId}`,
    open: async (page) => {
      await button(page, "Bot settings").click();
      await page.waitForTimeout(200);
    },
    scope: 'section[role="dialog"]',
  },
  {
    name: "call",
    path: (s) => `/chat/${s.threadId}`,
    open: async (page, n) => {
      await button(page, `Call ${n.bot}`).click();
      await page.waitForTimeout(200);
    },
    scope: '[role="dialog"][aria-label^="Call with"]',
  },
  {
    name: "computer",
    path: (s) => `/chat/${s.threadId}`,
    open: async (page) => {
      await button(page, "Computer").click();
      await page.getByRole("complementary", { name: "Computer" }).waitFor();
    },
    scope: 'aside[aria-label="Computer"]',
  },
  {
    name: "bot-menu",
    path: () => "/",
    open: async (page, n) => {
      await page.getByRole("navigation", { name: "Bots" }).getByText(n.bot, { exact: true }).first().click({ button: "right" });
    },
    scope: '[role="menu"]',
  },
  {
    name: "thread-menu",
    path: (s) => `/chat/${s.threadId}`,
    open: async (page) => {
      await page.locator('header [aria-haspopup="menu"]').first().click();
    },
    scope: '[role="menu"]',
  },
  {
    name: "mention-list",
    path: (s) => `/chat/${s.channelThreadId}`,
    open: async (page) => {
      await page.getByRole("textbox", { name: "Message" }).fill("@");
      await page.getByRole("listbox", { name: "Mention a member" }).waitFor();
    },
    scope: "main",
    floating: '[role="listbox"]',
  },
  {
    name: "palette",
    path: () => "/",
    open: async (page, n) => {
      await page.keyboard.press("Control+k");
      await page.getByRole("listbox", { name: "Results" }).waitFor();
      await page.keyboard.type(n.bot.slice(0, 2));
    },
    scope: "dialog[open]",
  },
  {
    name: "account-menu",
    path: () => "/",
    open: async (page) => {
      await button(page, "Account").click();
    },
    scope: '[role="menu"]',
  },
  {
    name: "model-picker",
    path: () => "/",
    open: async (page) => {
      await button(page, "New bot").click();
      await page.locator('dialog[open] button[aria-haspopup="dialog"]').first().click();
    },
    scope: "dialog[open]",
    floating: '[aria-label="Choose a model"]',
  },
];

const SIDEWAYS = '.md-pre, .md-table, [aria-label="Settings sections"], [role="tablist"], :has(> section[data-status])';

// Each sweep seeds the data once (its first size) and keeps it for the rest.
const suite = browserSuite({ webDir: () => buildClient("layout") });

beforeAll(() => {
  mkdirSync(SHOTS, { recursive: true });
});

async function look(page: Page, where: string, options: InspectOptions): Promise<string[]> {
  const faults = await page.evaluate(inspectLayout, options);
  return faults.map((f) => `${where}: ${f}`);
}

describe.each(NAME_SETS)("layout with $key names", (names) => {
  let seeded: Seeded;
  const nameList = [names.bot, names.second, names.channel, names.mission, names.task, names.kesta, names.routine, names.skill];

  it.each(SIZES)("every view is whole at $width×$height", async (size) => {
    const page = await suite.open("/", { viewport: size });
    try {
      if (seeded) await signInQuick(page);
      else seeded = await seedData(suite.server, page, names);
      const faults: string[] = [];
      // TVN_LAYOUT_CASES (a pattern) narrows the sweep while working on a view.
      const only = process.env.TVN_LAYOUT_CASES ? new RegExp(process.env.TVN_LAYOUT_CASES) : null;
      for (const c of CASES.filter((k) => !only || only.test(k.name))) {
        const where = `${names.key} ${c.name} ${size.width}×${size.height}`;
        try {
          await page.goto(suite.server.url(c.path(seeded)));
          await (size.width >= 768 || c.path(seeded) === "/" ? appStarted(page) : page.locator("main").waitFor());
          await page.waitForTimeout(250);
          const opened = await c.open?.(page, names, seeded);
          for (const f of opened ?? []) faults.push(`${where}: ${f}`);
          await page.waitForTimeout(150);
          const shot = (suffix: string) =>
            page.screenshot({ path: path.join(SHOTS, `${names.key}-${c.name}${suffix}-${size.width}x${size.height}.png`) });
          const options = { scope: c.scope ?? "body", floating: c.floating, names: nameList, sideways: SIDEWAYS };
          await shot("");
          faults.push(...(await look(page, where, options)));
          for (const choice of c.choices ?? []) {
            await choice.make(page, names);
            // What the choice shows is drawn by the next frame.
            await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
            faults.push(...(await look(page, `${where} after ${choice.name}`, options)));
          }
          if (c.choices) await shot("-chosen");
        } catch (e) {
          faults.push(`${where}: could not be opened: ${(e as Error).message.split("\n")[0]}`);
        }
      }
      writeFileSync(path.join(SHOTS, `faults-${names.key}-${size.width}x${size.height}.txt`), faults.join("\n"));
      expect(faults).toEqual([]);
    } finally {
      await page.context().close();
    }
  }, 300_000);
});

describe("layout of the screens before sign-in", () => {
  it.each(SIZES)("the sign-in and pairing screens are whole at $width×$height", async (size) => {
    const faults: string[] = [];
    for (const remote of [false, true]) {
      const page = await suite.open("/", { viewport: size });
      try {
        if (remote) {
          await page.evaluate(() => fetch("/__test/remote", { method: "POST" }));
          await page.reload();
        }
        await page.getByRole("heading").first().waitFor();
        await page.waitForTimeout(200);
        const name = remote ? "pairing" : "sign-in";
        await page.screenshot({ path: path.join(SHOTS, `${name}-${size.width}x${size.height}.png`) });
        faults.push(...(await look(page, `${name} ${size.width}×${size.height}`, { scope: "body", names: [], sideways: SIDEWAYS })));
        if (!remote) {
          // A failed start explains itself in a box of details, quoting the server word for word.
          await page.route("**/api/auth/start", (r) =>
            r.fulfill({ status: 502, contentType: "application/json", body: JSON.stringify({ error: unbroken("gateway_refused_", 120) }) }),
          );
          await page.getByRole("button", { name: "Continue with Google" }).click();
          await page.getByLabel("Sign-in error details").waitFor();
          await page.screenshot({ path: path.join(SHOTS, `sign-in-failed-${size.width}x${size.height}.png`) });
          faults.push(...(await look(page, `sign-in failed ${size.width}×${size.height}`, { scope: "body", names: [], sideways: SIDEWAYS })));
        }
      } finally {
        await page.context().close();
      }
    }
    writeFileSync(path.join(SHOTS, `faults-sign-in-${size.width}x${size.height}.txt`), faults.join("\n"));
    expect(faults).toEqual([]);
  });
});
