// The focus crawler, in Chromium against the stand-in server: on each screen
// of a seeded app it reaches every control by Tab, presses it, and once the
// view has settled checks that the focus is on a control (a view's heading
// after the address changed), never on the page's body nor on a bare
// container while a control is there. The data is restored between presses
// that changed it (the test controls' reset and seed), and the screen opened
// again when a press left it. It prints what it pressed, where the focus
// went, and every control it could not press. At the desktop window's size
// and on a phone page with touch.
import { afterAll, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { pageApi, signInQuick } from "./lib/browser";
import { WEB_DIST } from "./lib/server";
import { browserSuite } from "./lib/suite";

const suite = browserSuite({ webDir: WEB_DIST, echoDelayMs: 40 });

interface Data {
  botId: string;
  threadId: string;
  channelThreadId: string;
  missionId: string;
}

/** Wipes the data and seeds the crawl's: two bots in a kesta, a channel, a message, a routine, a mission with a task. */
async function restore(page: Page, routines = true): Promise<Data> {
  const server = suite.server;
  // From a page of the server's own that runs no client (which may reload itself once signed out), with
  // no cookie left (a phone's mark), signed in.
  await leaveClient(page);
  await server.reset();
  await page.context().clearCookies();
  await signInQuick(page);
  const made = await server.seed({
    bots: [
      { name: "Rex", section: "Research", computer: "vm", model: { engineId: "echo", model: "echo-1" } },
      { name: "Ada", section: "Research" },
    ],
  });
  const [rex, ada] = made.bots;
  const { channels, threads } = (await server.seed({ channels: [{ name: "launch", section: "Research", members: [rex!.id, ada!.id] }] })) as unknown as {
    channels: { id: string }[];
    threads: { id: string; ownerId: string }[];
  };
  const threadId = made.threads.find((t) => t.ownerId === rex!.id)!.id;
  await server.seed({ messages: [{ threadId, role: "bot", botId: rex!.id, text: "Hello there", at: 1_000 }] });
  const api = (method: string, p: string, body?: unknown) => pageApi(page, method, p, body);
  const { mission } = await api("POST", "/missions", {
    name: "Launch",
    description: "",
    goal: "Ship it",
    folder: "/tmp/launch",
    bots: [rex!.id, ada!.id],
    commanderModel: { engineId: "echo", model: "echo-1" },
    timezone: "UTC",
    autoContinue: true,
    evalSchedule: null,
    maxRunsPerDay: 12,
  });
  await api("POST", `/missions/${mission.id}/tasks`, { title: "Write notes", description: "", status: "todo", assigneeId: rex!.id });
  if (routines)
    await api("POST", "/routines", {
      name: "Daily",
      prompt: "Summarise the news",
      target: { kind: "bot", id: rex!.id },
      schedule: { kind: "manual" },
      timezone: "UTC",
      runLimitMinutes: null,
    });
  await server.control("POST", "/computers/state", { botId: rex!.id, status: "stopped" });
  await server.control("POST", "/allowlist", { commands: [{ command: "npm test", botId: rex!.id, cwd: "/srv" }] });
  await server.clearRequests();
  return { botId: rex!.id, threadId, channelThreadId: threads.find((t) => t.ownerId === channels[0]!.id)!.id, missionId: mission.id };
}

/** Goes to a page of the server's that runs no client; again when the client's own reload cut the first try short. */
async function leaveClient(page: Page): Promise<void> {
  for (let i = 0; ; i++) {
    try {
      await page.goto(suite.server.url("/__test/events"));
      return;
    } catch (e) {
      if (i === 2) throw e;
    }
  }
}

interface Screen {
  name: string;
  path(d: Data): string;
  /** Opens the dialog or panel once the route shows. */
  open?(page: Page, d: Data): Promise<void>;
  /** The part of the page crawled (by default the whole page). */
  scope?: string;
  /** Fills a form once it is open, so that its submit button sends it. */
  fill?(page: Page): Promise<void>;
  /** Seeds no routine (the routines' empty state). */
  noRoutines?: boolean;
  /** Signed out (the sign-in and pairing screens); `remote` marks the page a phone's. */
  signedOut?: "local" | "remote";
  /** A stand-in shell on the page (its update prompt). */
  shell?: boolean;
  /** Also crawled on the phone page. */
  phone?: boolean;
}

const button = (page: Page, name: string | RegExp) => page.getByRole("button", { name, exact: typeof name === "string" }).first();
const openSettings = (tab: string) => async (page: Page) => {
  await button(page, "Settings").click();
  const dialog = page.getByRole("dialog", { name: "Settings" });
  await dialog.waitFor();
  await dialog.getByRole("button", { name: tab, exact: true }).dispatchEvent("click");
};
const SETTINGS_TABS = ["General", "Engines", "Keys", "Computers", "Devices", "Skills", "Plugins", "Usage", "Allowed commands"];
const DIALOG = "dialog[open]";

const SCREENS: Screen[] = [
  { name: "sidebar and start", path: () => "/", scope: '[data-focus-region="sidebar"]', phone: true },
  { name: "chat", path: (d) => `/chat/${d.threadId}`, scope: "main" },
  {
    name: "composer with a turn running",
    path: (d) => `/chat/${d.threadId}`,
    scope: "main",
    phone: true,
    open: async (page, d) => {
      await suite.server.control("POST", "/turn", { threadId: d.threadId, botId: d.botId, text: "word ".repeat(400), pieceSize: 1, intervalMs: 100 });
      await button(page, "Stop").waitFor();
    },
  },
  { name: "channel", path: (d) => `/chat/${d.channelThreadId}`, scope: "main" },
  { name: "channel settings", path: (d) => `/chat/${d.channelThreadId}`, scope: DIALOG, open: (page) => button(page, "Channel settings").click() },
  { name: "bot settings", path: (d) => `/chat/${d.threadId}`, scope: 'section[role="dialog"]', phone: true, open: (page) => button(page, "Bot settings").click() },
  ...["Skills", "Memory"].map(
    (section): Screen => ({
      name: `bot settings: ${section}`,
      path: (d) => `/chat/${d.threadId}`,
      scope: 'section[role="dialog"] .px-4.pb-4',
      open: async (page) => {
        await button(page, "Bot settings").click();
        await page.locator('section[role="dialog"]').getByRole("button", { name: section, exact: true }).click();
      },
    }),
  ),
  {
    name: "computer panel",
    path: (d) => `/chat/${d.threadId}`,
    scope: 'aside[aria-label="Computer"]',
    phone: true,
    open: async (page) => {
      await button(page, "Computer").click();
      await page.getByRole("complementary", { name: "Computer" }).waitFor();
    },
  },
  // The first tab with the whole dialog, the others their own content.
  ...SETTINGS_TABS.map((tab, i): Screen => ({ name: `settings: ${tab}`, path: () => "/", scope: i ? `${DIALOG} nav + div` : DIALOG, open: openSettings(tab) })),
  { name: "new bot", path: () => "/", scope: DIALOG, open: (page) => button(page, "New bot").click() },
  { name: "new channel", path: () => "/", scope: DIALOG, open: (page) => button(page, "New channel").click() },
  {
    name: "new mission",
    path: () => "/",
    scope: DIALOG,
    phone: true,
    open: (page) => button(page, "New mission").click(),
    fill: (page) => page.locator(DIALOG).getByRole("textbox").first().fill("Second launch"),
  },
  { name: "teams", path: () => "/", scope: DIALOG, open: (page) => button(page, "Import or share a team").click() },
  { name: "connected apps", path: () => "/", scope: DIALOG, open: (page) => button(page, "Connected apps").click() },
  { name: "routines", path: () => "/routines", scope: "main" },
  { name: "routines, none yet", path: () => "/routines", scope: "main", noRoutines: true },
  {
    name: "the first routine",
    path: () => "/routines",
    scope: DIALOG,
    noRoutines: true,
    open: (page) => button(page, "Create a routine").click(),
    fill: async (page) => {
      await page.getByRole("textbox", { name: "Routine name" }).fill("Weekly");
      await page.getByRole("textbox", { name: "Prompt" }).fill("Sum up the week");
    },
  },
  { name: "templates", path: () => "/templates", scope: "main" },
  {
    name: "a template",
    path: () => "/templates",
    scope: "main",
    open: async (page) => {
      await page.locator("main button").filter({ hasText: /· \d+ agents/ }).first().click();
      await button(page, "Back to templates").waitFor();
    },
  },
  { name: "mission board", path: (d) => `/missions/${d.missionId}?tab=board`, scope: "main", phone: true },
  { name: "mission settings", path: (d) => `/missions/${d.missionId}?tab=settings`, scope: "main", phone: true },
  // The confirm rows that replace a Delete: their own buttons.
  ...[
    { name: "mission", path: (d: Data) => `/missions/${d.missionId}?tab=settings`, opener: null, press: "Delete mission", confirm: "Confirm delete" },
    { name: "bot", path: (d: Data) => `/chat/${d.threadId}`, opener: "Bot settings", press: "Delete bot", confirm: "Delete" },
    { name: "channel", path: (d: Data) => `/chat/${d.channelThreadId}`, opener: "Channel settings", press: "Delete channel", confirm: "Delete" },
  ].map(
    (c): Screen => ({
      name: `deleting a ${c.name}`,
      path: c.path,
      scope: "[data-crawl-row]",
      open: async (page) => {
        if (c.opener) await button(page, c.opener).click();
        await button(page, c.press).click();
        await button(page, c.confirm).evaluate((el) => el.parentElement!.setAttribute("data-crawl-row", ""));
      },
    }),
  ),
  { name: "update prompt", path: () => "/", scope: '[data-focus-region="sidebar"] [role="status"]', shell: true },
  // In a browser "Continue with Google" goes to the provider's page: only its refused start is pressed.
  {
    name: "sign-in, its start refused",
    path: () => "/",
    signedOut: "local",
    open: async () => {
      await suite.server.fail("authStart", 503, "provider_unreachable");
    },
  },
  // A wrong code: "Pair" is refused.
  { name: "pairing", path: () => "/", signedOut: "remote", phone: true, fill: (page) => page.getByPlaceholder("ABCD-2345").fill("WXYZ-2345") },
];

/** A stand-in for the desktop shell's bridge: a newer release, whose install fails. */
function standInShell() {
  (window as unknown as { __SHELL_IPC__: unknown }).__SHELL_IPC__ = {
    invoke: (cmd: string) => {
      if (cmd === "check_update") return Promise.resolve({ version: "99.0.0", current: "1.0.0", notes: null });
      if (cmd === "install_update") return new Promise((_, reject) => setTimeout(() => reject(new Error("the feed is away")), 300));
      return Promise.resolve(null);
    },
  };
}

/** Counts the page's requests in flight, so that the crawler waits for their answers. */
function countRequests() {
  const w = window as unknown as { __inflight: number };
  w.__inflight = 0;
  const fetch = window.fetch.bind(window);
  window.fetch = (...args: Parameters<typeof window.fetch>) => {
    w.__inflight++;
    return fetch(...args).finally(() => w.__inflight--);
  };
}

/** The page's controls in `scope`, each with a key that finds it again: its kind, its name and its place among those of that name. */
const KEYS = (scope: string) => {
  const CONTROLS = 'button, a[href], input:not([type="hidden"]), textarea, select, [tabindex]:not([tabindex="-1"]), [contenteditable="true"]';
  const root = document.querySelector(scope) ?? document.body;
  const name = (el: Element) =>
    (el.getAttribute("aria-label") ?? (el as HTMLInputElement).placeholder ?? "") ||
    (el.textContent ?? "").replace(/\s+/g, " ").trim().slice(0, 40) ||
    el.getAttribute("title") ||
    "";
  const seen = new Map<string, number>();
  const keyed: { el: Element; key: string }[] = [];
  for (const el of root.querySelectorAll(CONTROLS)) {
    const base = `${el.tagName.toLowerCase()}${el.getAttribute("role") ? `[${el.getAttribute("role")}]` : ""} "${name(el)}"`;
    const n = seen.get(base) ?? 0;
    seen.set(base, n + 1);
    keyed.push({ el, key: n ? `${base} #${n + 1}` : base });
  }
  return keyed;
};

/** The keys of the controls Tab reaches in `scope`, in order, from its start. */
async function tabStops(page: Page, scope: string): Promise<string[]> {
  await page.evaluate((scope) => {
    const root = document.querySelector(scope);
    (document.activeElement as HTMLElement | null)?.blur?.();
    // Tab from just before the scope: its first control is the first stop.
    const start = document.createElement("span");
    start.tabIndex = -1;
    start.dataset.crawlStart = "";
    (root ?? document.body).prepend(start);
    start.focus();
  }, scope);
  const stops: string[] = [];
  for (let i = 0; i < 120; i++) {
    await page.keyboard.press("Tab");
    const key = await page.evaluate(
      ({ scope, keys }) => {
        document.querySelector("[data-crawl-start]")?.remove();
        const el = document.activeElement;
        const root = document.querySelector(scope) ?? document.body;
        if (!el || !root.contains(el)) return null;
        const found = (new Function(`return (${keys})`)() as (s: string) => { el: Element; key: string }[])(scope).find((k) => k.el === el);
        return found?.key ?? null;
      },
      { scope, keys: KEYS.toString() },
    );
    if (key === null || stops.includes(key)) break;
    stops.push(key);
  }
  return stops;
}

/** Focuses the control of `scope` with `key`; answers its kind, or null when it is not there. */
const focusKey = (page: Page, scope: string, key: string) =>
  page.evaluate(
    ({ scope, key, keys }) => {
      const all = (new Function(`return (${keys})`)() as (s: string) => { el: Element; key: string }[])(scope);
      const el = all.find((k) => k.key === key)?.el as HTMLElement | undefined;
      if (!el) return null;
      el.focus();
      if (document.activeElement !== el) return null;
      const type = (el as HTMLInputElement).type;
      if (el.tagName === "SELECT") return "select";
      if (el.tagName === "TEXTAREA" || (el.tagName === "INPUT" && !["checkbox", "radio", "button", "submit", "file", "range", "color"].includes(type))) return "field";
      if (["checkbox", "radio"].includes(type) || ["switch", "checkbox", "radio"].includes(el.getAttribute("role") ?? "")) return "toggle";
      if (type === "file") return "file";
      return "button";
    },
    { scope, key, keys: KEYS.toString() },
  );

/** Waits for the page's requests to be answered and two frames to be drawn. */
async function settle(page: Page): Promise<void> {
  const frames = () => page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
  await frames();
  await page.waitForFunction(() => (window as unknown as { __inflight: number }).__inflight === 0, null, { timeout: 5000 }).catch(() => {});
  await frames();
  // A new view's code may still be loading: its heading takes the focus once it shows.
  await page
    .waitForFunction(() => !!document.activeElement && document.activeElement !== document.body && !document.activeElement.matches("main, [data-focus-region]"), null, { timeout: 3000 })
    .catch(() => {});
  await frames();
}

/** Where the focus is, and whether that is a fault: the body, or a container while its region holds a control. */
const focusState = (page: Page) =>
  page.evaluate(() => {
    const el = document.activeElement;
    const CONTROLS = 'button, a[href], input:not([type="hidden"]), textarea, select, [tabindex]:not([tabindex="-1"]), [contenteditable="true"]';
    if (!el || el === document.body) return { ok: false, desc: "the body" };
    const label = (el.getAttribute("aria-label") ?? (el.textContent ?? "").replace(/\s+/g, " ").trim()).slice(0, 40);
    const desc = `${el.tagName.toLowerCase()} "${label}"`;
    if (el.matches(CONTROLS)) return { ok: true, desc };
    // A view's heading takes the focus when the address changes.
    if (el.matches("h1, h2")) return { ok: true, desc: `heading ${desc}` };
    const region = el.closest("[data-focus-region]") ?? document.body;
    const usable = [...region.querySelectorAll<HTMLElement>(CONTROLS)].some((c) => !(c as HTMLButtonElement).disabled && c.checkVisibility());
    return { ok: !usable, desc: `container ${desc}` };
  });

/** The state a press may leave: the address, the open dialogs and whether the crawled part is there. */
const fingerprint = (page: Page, scope: string) =>
  page.evaluate((scope) => `${location.pathname}${location.search}|${document.querySelectorAll("dialog[open]").length}|${!!document.querySelector(scope)}`, scope);

/** What the crawler does not press: what leaves the app, or the session. */
const SKIP = /sign out|"Quit|open in browser|documentation|learn more/i;

interface Crawl {
  pressed: string[];
  faults: string[];
  unpressed: string[];
}

async function crawl(page: Page, screen: Screen): Promise<Crawl> {
  const scope = screen.scope ?? "body";
  const result: Crawl = { pressed: [], faults: [], unpressed: [] };
  let data: Data | null = null;
  let dirty = true;
  const show = async () => {
    if (dirty || !data) {
      data = await restore(page, !screen.noRoutines);
      if (screen.signedOut) {
        await suite.server.control("POST", "/sign-out");
        if (screen.signedOut === "remote") await page.evaluate(() => fetch("/__test/remote", { method: "POST" }));
      }
      dirty = false;
    }
    // What the page keeps for itself (collapsed kestas, a dismissed update) goes too.
    if (!page.url().startsWith(suite.server.origin)) await leaveClient(page);
    await page.evaluate(() => localStorage.clear());
    await page.goto(suite.server.url(screen.path(data)));
    if (screen.signedOut) await page.getByRole("heading").first().waitFor();
    else {
      await page.locator("main").waitFor({ state: "attached" });
      // The records have arrived (the live stream's snapshot).
      await page.waitForFunction(() => !!document.querySelector('[data-focus-region="sidebar"] nav')?.textContent?.includes("Rex"));
    }
    await screen.open?.(page, data);
    await page.locator(scope).first().waitFor();
    await screen.fill?.(page);
    await settle(page);
    return fingerprint(page, scope);
  };
  let base = await show();
  const stops = await tabStops(page, scope);
  if (stops.length === 0) result.unpressed.push("(no control reached by Tab)");
  const tried = new Map<string, number>();
  for (const key of stops) {
    // Of like controls (rows, chips, days) the first one.
    const like = key.replace(/ #\d+$/, "");
    const n = (tried.get(like) ?? 0) + 1;
    tried.set(like, n);
    if (n > 1) continue;
    if (SKIP.test(key)) {
      result.unpressed.push(`${key} (leaves the app or the session)`);
      continue;
    }
    if ((await fingerprint(page, scope)) !== base) base = await show();
    let kind = await focusKey(page, scope, key);
    if (kind === null) {
      base = await show();
      kind = await focusKey(page, scope, key);
    }
    if (kind === null || kind === "file") {
      result.unpressed.push(`${key} (${kind === "file" ? "a file chooser" : "not there again"})`);
      continue;
    }
    if (kind === "field") {
      await page.keyboard.type("x");
      await page.keyboard.press("Enter");
    } else if (kind === "select") await page.keyboard.press("ArrowDown");
    else await page.keyboard.press(kind === "toggle" ? "Space" : "Enter");
    await settle(page);
    const where = await focusState(page);
    result.pressed.push(`${key} → ${where.desc}`);
    if (!where.ok) result.faults.push(`${screen.name}: pressing ${key} left the focus on ${where.desc}`);
    // A press that made or removed records: the data is restored before the next one.
    if ((await suite.server.requests()).some((r) => r.method === "POST" || r.method === "DELETE")) dirty = true;
    if (dirty) base = await show();
  }
  return result;
}

const SIZES = [
  { name: "1280×800", options: { viewport: { width: 1280, height: 800 } }, phone: false },
  { name: "the phone page", options: { viewport: { width: 390, height: 844 }, hasTouch: true, isMobile: true }, phone: true },
];

describe.each(SIZES)("the focus after every press, at $name", ({ options, phone }) => {
  let pages: Map<string, Page> | null = null;
  const pageFor = async (screen: Screen): Promise<Page> => {
    pages ??= new Map();
    // One page for the app, one with the stand-in shell (its script runs before the page's own).
    const kind = screen.shell ? "shell" : screen.signedOut ? "gate" : "app";
    let page = pages.get(kind);
    if (!page || page.isClosed()) {
      const context = await suite.browser.newContext(options);
      await context.addInitScript(countRequests);
      if (screen.shell) await context.addInitScript(standInShell);
      // A press that opens a sign-in tab or an outside page: closed at once.
      context.on("page", (p) => {
        void p.opener().then((opener) => opener && p.close());
      });
      page = await context.newPage();
      page.on("pageerror", (e) => console.error(`[page error] ${e.message}`));
      await page.goto(suite.server.url("/"));
      pages.set(kind, page);
    }
    return page;
  };

  afterAll(async () => {
    for (const page of pages?.values() ?? []) await page.context().close();
  });

  // TVN_CRAWL_SCREENS (a pattern) narrows the crawl while working on a view;
  // TVN_CRAWL_SHARD ("k/n") takes every n-th screen from the k-th, so that the
  // test run can give the crawl several suites of about the same length.
  const only = process.env.TVN_CRAWL_SCREENS ? new RegExp(process.env.TVN_CRAWL_SCREENS) : null;
  const [k, n] = (process.env.TVN_CRAWL_SHARD ?? "1/1").split("/").map(Number);
  if (!(n >= 1 && k >= 1 && k <= n)) throw new Error(`TVN_CRAWL_SHARD must be k/n with 1 ≤ k ≤ n, not ${process.env.TVN_CRAWL_SHARD}`);
  const screens = SCREENS.filter((s) => (!phone || s.phone) && (!only || only.test(s.name))).filter((_, i) => i % n === k - 1);
  it.each(screens)("$name", async (screen) => {
    const page = await pageFor(screen);
    const { pressed, faults, unpressed } = await crawl(page, screen);
    console.log(
      [`${screen.name} (${phone ? "phone" : "desktop"}): pressed ${pressed.length}`, ...pressed.map((p) => `  ${p}`), ...unpressed.map((u) => `  not pressed: ${u}`)].join("\n"),
    );
    expect(pressed.length).toBeGreaterThan(0);
    expect(faults).toEqual([]);
  }, 240_000);
});
