// Every dialog in Chromium, where showModal moves the focus (happy-dom does
// not): it opens with the focus on its named field, so typing a name at once
// fills it; Escape in an inner layer closes that layer only; every way of
// closing gives the focus back to the control that opened it. Then the
// controls that create, run, send or delete: a double click or a double
// Enter sends one request, counted in the stand-in server's request log.
import { describe, expect, it } from "vitest";
import type { Locator, Page } from "playwright-core";
import { buildClient } from "./lib/harness";
import { browserSuite } from "./lib/suite";

const SHOTS = process.env.TVN_SCREENSHOTS ?? "/tmp";

const suite = browserSuite({
  webDir: () => buildClient("dialogs"),
  reset: { bots: [{ name: "Ada", title: "Researcher" }] },
  page: { viewport: { width: 1280, height: 800 } },
});
const { signedIn } = suite;

const focused = (l: Locator) => l.evaluate((el) => el === document.activeElement);
const focusedName = (page: Page) =>
  page.evaluate(() => {
    const el = document.activeElement;
    return el ? `${el.tagName.toLowerCase()} ${el.getAttribute("aria-label") ?? el.textContent?.trim() ?? ""}` : "none";
  });

type Close = "Escape" | "Cancel" | "Close";

interface DialogCase {
  name: string;
  path?: string;
  /** The control that opens it (its press, or for the palette the key, comes from `open`). */
  opener(page: Page): Locator;
  open?(page: Page, opener: Locator): Promise<void>;
  dialog(page: Page): Locator;
  /** The field named as focused first; none: any control but the close button. */
  field?(dialog: Locator): Locator;
  /** Opens an inner layer in the dialog and answers it, to be closed by Escape. */
  inner?(page: Page, dialog: Locator): Promise<Locator>;
  close: Close;
}

const modelPicker = async (page: Page, dialog: Locator) => {
  await dialog.getByRole("button", { name: /·|Choose model/ }).first().click();
  return page.getByRole("dialog", { name: "Choose a model" });
};

const CASES: DialogCase[] = [
  {
    name: "new bot",
    opener: (p) => p.getByRole("button", { name: "New bot" }).first(),
    dialog: (p) => p.getByRole("dialog", { name: "New bot" }),
    field: (d) => d.getByRole("textbox", { name: "Name", exact: true }),
    inner: modelPicker,
    close: "Escape",
  },
  {
    name: "new channel",
    opener: (p) => p.getByRole("button", { name: "New channel" }),
    dialog: (p) => p.getByRole("dialog", { name: "New channel" }),
    field: (d) => d.getByRole("textbox", { name: "Channel name" }),
    close: "Cancel",
  },
  {
    name: "new mission",
    opener: (p) => p.getByRole("button", { name: "New mission" }),
    dialog: (p) => p.getByRole("dialog", { name: "New mission" }),
    field: (d) => d.getByRole("textbox", { name: "Mission name" }),
    inner: modelPicker,
    close: "Close",
  },
  {
    name: "folder browser",
    async open(page, opener) {
      await page.getByRole("button", { name: "New mission" }).click();
      await opener.click();
    },
    opener: (p) => p.getByRole("dialog", { name: "New mission" }).getByRole("button", { name: "Browse…" }),
    dialog: (p) => p.getByRole("dialog", { name: "Choose folder" }),
    close: "Escape",
  },
  {
    name: "routine",
    path: "/routines",
    opener: (p) => p.getByRole("button", { name: "New", exact: true }),
    dialog: (p) => p.getByRole("dialog", { name: "New routine" }),
    field: (d) => d.getByRole("textbox", { name: "Routine name" }),
    close: "Escape",
  },
  {
    name: "settings",
    opener: (p) => p.getByRole("button", { name: "Settings", exact: true }),
    dialog: (p) => p.getByRole("dialog", { name: "Settings" }),
    close: "Close",
  },
  {
    name: "teams",
    opener: (p) => p.getByRole("button", { name: "Import or share a team" }),
    dialog: (p) => p.getByRole("dialog", { name: "Teams" }),
    close: "Escape",
  },
  {
    name: "connected apps",
    opener: (p) => p.getByRole("button", { name: "Connected apps" }),
    dialog: (p) => p.getByRole("dialog", { name: "Connected apps" }),
    close: "Close",
  },
  {
    name: "command palette",
    async open(page, opener) {
      await opener.focus();
      await page.keyboard.press("Control+k");
    },
    opener: (p) => p.getByRole("button", { name: "New channel" }),
    dialog: (p) => p.getByRole("dialog", { name: "Command palette" }),
    field: (d) => d.getByRole("combobox", { name: "Search" }).or(d.getByRole("textbox", { name: "Search" })),
    close: "Escape",
  },
];

describe("every dialog", () => {
  for (const c of CASES) {
    it(`${c.name}: focus on opening, Escape for the inner layer, focus back on ${c.close}`, async () => {
      const page = await signedIn(c.path ?? "/");
      const opener = c.opener(page);
      if (c.open) await c.open(page, opener);
      else await opener.click();
      const dialog = c.dialog(page);
      await dialog.waitFor();

      if (c.field) {
        const field = c.field(dialog);
        expect(await focused(field), `focus is on ${await focusedName(page)}`).toBe(true);
        // Typed at once, spaces and all: nothing of it reaches a button.
        await page.keyboard.type("Ada Lovelace");
        expect(await field.inputValue()).toBe("Ada Lovelace");
      } else {
        const inside = await dialog.evaluate((d) => d.contains(document.activeElement) && document.activeElement !== d);
        expect(inside, `focus is on ${await focusedName(page)}`).toBe(true);
        expect(await focusedName(page)).not.toMatch(/Close$/);
      }

      if (c.inner) {
        const layer = await c.inner(page, dialog);
        await layer.waitFor();
        await page.keyboard.press("Escape");
        await layer.waitFor({ state: "detached" });
        expect(await dialog.isVisible()).toBe(true);
        if (c.field) expect(await c.field(dialog).inputValue()).toBe("Ada Lovelace");
      }

      if (c.close === "Escape") await page.keyboard.press("Escape");
      else await dialog.getByRole("button", { name: c.close, exact: true }).first().click();
      await dialog.waitFor({ state: "detached" });
      expect(await focused(opener), `focus is on ${await focusedName(page)}`).toBe(true);
    });
  }

  it("the palette closes on a press on its backdrop, not on one that starts inside and ends there", async () => {
    const page = await signedIn();
    await page.keyboard.press("Control+k");
    const dialog = page.getByRole("dialog", { name: "Command palette" });
    await dialog.waitFor();
    const box = (await dialog.boundingBox())!;
    await page.mouse.move(box.x + 40, box.y + 20);
    await page.mouse.down();
    await page.mouse.move(box.x + 40, box.y + box.height + 60, { steps: 4 });
    await page.mouse.up();
    await page.waitForTimeout(100);
    expect(await dialog.isVisible()).toBe(true);
    await page.mouse.click(box.x + 40, box.y + box.height + 60);
    await dialog.waitFor({ state: "detached" });
  });

  it("a bot run from the palette opened on a sidebar row leaves the focus in the chat's field", async () => {
    const page = await signedIn();
    // Opened from the welcome screen: the palette's opener is a row of the sidebar, which keeps its place.
    await page.getByRole("navigation", { name: "Bots" }).getByRole("button", { name: /^Ada/ }).first().focus();
    await page.keyboard.press("Control+k");
    const dialog = page.getByRole("dialog", { name: "Command palette" });
    await dialog.waitFor();
    await page.keyboard.type("Ada");
    await dialog.getByRole("option", { name: /Ada/ }).waitFor();
    await page.keyboard.press("ArrowDown");
    await page.keyboard.press("Enter");
    await dialog.waitFor({ state: "detached" });
    await page.waitForURL(/\/chat\//);
    await page.waitForFunction(() => document.activeElement?.getAttribute("aria-label") === "Message", null, { timeout: 10_000 })
      .catch(() => {});
    expect(await focusedName(page)).toBe("textarea Message");
  });

  it("the palette's New bot over an open New bot dialog shows that one, its name as typed, not a second", async () => {
    const page = await signedIn();
    await page.getByRole("button", { name: "New bot" }).first().click();
    const dialogs = page.getByRole("dialog", { name: "New bot" });
    await dialogs.waitFor();
    await page.keyboard.type("Ada Lovelace");
    await page.keyboard.press("Control+k");
    const palette = page.getByRole("dialog", { name: "Command palette" });
    await palette.getByRole("option", { name: "New bot" }).click();
    await palette.waitFor({ state: "detached" });
    // The one shown keeps the focus and what was typed; nothing else of its kind opens.
    const name = dialogs.getByRole("textbox", { name: "Name", exact: true });
    await expect.poll(() => focused(name)).toBe(true);
    expect(await page.locator("dialog[open]").count()).toBe(1);
    expect(await name.inputValue()).toBe("Ada Lovelace");
    await page.keyboard.press("Escape");
    await dialogs.waitFor({ state: "detached" });
    // Closed, it opens from the palette as before.
    await page.keyboard.press("Control+k");
    await palette.getByRole("option", { name: "New bot" }).click();
    await dialogs.waitFor();
    expect(await dialogs.getByRole("textbox", { name: "Name", exact: true }).inputValue()).toBe("");
  });

  it("the model picker from the keyboard: the search takes the focus, arrows move, Tab stays inside", async () => {
    const models = Array.from({ length: 10 }, (_, i) => ({ id: `m${i}`, label: `Model ${i}`, default: i === 0 }));
    await suite.server.control("POST", "/engines", {
      engines: [
        { id: "echo", label: "Echo", availability: "ready", models },
        { id: "other", label: "Other", availability: "ready", models: [] },
      ],
    });
    const page = await signedIn();
    await page.getByRole("button", { name: "New bot" }).first().click();
    const dialog = page.getByRole("dialog", { name: "New bot" });
    const trigger = dialog.getByRole("button", { name: /·|Choose model/ }).first();
    await trigger.click();
    const panel = page.getByRole("dialog", { name: "Choose a model" });
    await panel.waitFor();
    expect(await focused(panel.getByRole("searchbox"))).toBe(true);
    await page.keyboard.press("ArrowDown");
    expect(await focused(panel.getByRole("button", { name: "Model 0" }))).toBe(true);
    await page.keyboard.press("ArrowDown");
    expect(await focused(panel.getByRole("button", { name: "Model 1" }))).toBe(true);
    await page.keyboard.press("ArrowLeft");
    expect(await focused(panel.getByRole("button", { name: "Echo" }))).toBe(true);
    await page.keyboard.press("ArrowDown");
    expect(await focused(panel.getByRole("button", { name: "Other" }))).toBe(true);
    for (let i = 0; i < 30; i++) {
      await page.keyboard.press("Tab");
      expect(await panel.evaluate((p) => p.contains(document.activeElement))).toBe(true);
    }
    await page.keyboard.press("Escape");
    await panel.waitFor({ state: "detached" });
    expect(await focused(trigger)).toBe(true);
    expect(await dialog.isVisible()).toBe(true);
    await page.screenshot({ path: `${SHOTS}/dialogs-model-picker-closed.png` });
  });
});

/** A bot whose only thread is archived: opening it makes a thread. */
async function botWithoutThread(page: Page, name: string): Promise<void> {
  const { threads } = await suite.server.seed({ bots: [{ name }] });
  await page.evaluate(
    (id) => fetch(`/api/threads/${id}`, { method: "PATCH", headers: { "content-type": "application/json" }, body: '{"archived":true}' }),
    threads[0]!.id,
  );
}

async function routine(page: Page): Promise<void> {
  await page.goto(suite.server.url("/routines"));
  await page.getByRole("button", { name: "Create a routine" }).click();
  await page.getByLabel("Routine name").fill("Hourly check");
  await page.getByLabel("Prompt").fill("Anything new?");
  await page.getByRole("button", { name: "Create routine" }).click();
  await page.getByText("Hourly check").waitFor();
}

interface FlightCase {
  name: string;
  /** The operation held back a while, so that the second press meets the first in flight. */
  op: string;
  /** Requests of this method and path (a pattern) are counted. */
  method: string;
  path: RegExp;
  setup?(page: Page): Promise<void>;
  /** Presses the control twice (a double click, or Enter twice). */
  press(page: Page): Promise<void>;
  /**
   * Milliseconds the answer is held (400): longer than the two presses take,
   * so that the second meets the first in flight.
   */
  hold?: number;
}

const adaRow = (page: Page) => page.getByRole("navigation", { name: "Bots" }).getByRole("button", { name: /^Ada/ }).first();
const dblclick = (l: Locator) => l.dblclick();
const enterTwice = async (page: Page) => {
  await page.keyboard.press("Enter");
  await page.keyboard.press("Enter");
};

const FLIGHTS: FlightCase[] = [
  {
    name: "a sidebar row of a bot without a thread",
    op: "createThread",
    method: "POST",
    path: /^\/api\/bots\/[^/]+\/threads$/,
    setup: (page) => botWithoutThread(page, "Nova"),
    press: (page) => dblclick(page.getByRole("navigation", { name: "Bots" }).getByRole("button", { name: "Nova", exact: true })),
  },
  {
    name: "the palette's Enter on a bot without a thread",
    op: "createThread",
    method: "POST",
    path: /^\/api\/bots\/[^/]+\/threads$/,
    async setup(page) {
      await botWithoutThread(page, "Nova");
      await page.keyboard.press("Control+k");
      await page.keyboard.type("Nova");
      await page.getByRole("option", { name: /Nova/ }).waitFor();
      await page.keyboard.press("ArrowDown");
    },
    press: enterTwice,
  },
  {
    name: "New chat in the bot's menu",
    op: "createThread",
    method: "POST",
    path: /^\/api\/bots\/[^/]+\/threads$/,
    async setup(page) {
      await adaRow(page).click();
      await adaRow(page).click({ button: "right" });
    },
    // Opening the menu again between the presses takes several steps: on a
    // busy machine they can outlast a short hold.
    hold: 3_000,
    async press(page) {
      // The menu closes at the press; the second press opens it again and presses again.
      await page.getByRole("menuitem", { name: "New chat" }).click();
      await adaRow(page).click({ button: "right" });
      await page.getByRole("menuitem", { name: "New chat" }).click();
    },
  },
  {
    name: "Run now",
    op: "runRoutine",
    method: "POST",
    path: /^\/api\/routines\/[^/]+\/run$/,
    setup: routine,
    press: (page) => dblclick(page.getByRole("button", { name: "Run now" })),
  },
  {
    name: "+ Add webhook",
    op: "createWebhook",
    method: "POST",
    path: /^\/api\/routines\/[^/]+\/webhooks$/,
    async setup(page) {
      await routine(page);
      await page.getByRole("button", { name: "Expand" }).click();
    },
    press: (page) => dblclick(page.getByRole("button", { name: "+ Add webhook" })),
  },
  {
    name: "deleting a skill",
    op: "deleteSkill",
    method: "DELETE",
    path: /^\/api\/skills\//,
    async setup(page) {
      await page.evaluate(() =>
        fetch("/api/skills/daily-notes", {
          method: "PUT",
          headers: { "content-type": "application/json" },
          body: JSON.stringify({ name: "daily-notes", description: "Writes notes", body: "Write notes." }),
        }),
      );
      await page.getByRole("button", { name: "Settings", exact: true }).click();
      await page.getByRole("dialog", { name: "Settings" }).getByRole("button", { name: "Skills" }).click();
    },
    press: (page) => dblclick(page.getByRole("button", { name: "Delete daily-notes" })),
  },
  {
    name: "Create bot",
    op: "createBot",
    method: "POST",
    path: /^\/api\/bots$/,
    async setup(page) {
      await page.getByRole("button", { name: "New bot" }).first().click();
      await page.keyboard.type("Scout");
    },
    press: enterTwice,
  },
  {
    name: "Create channel",
    op: "createChannel",
    method: "POST",
    path: /^\/api\/channels$/,
    async setup(page) {
      await page.getByRole("button", { name: "New channel" }).click();
      await page.keyboard.type("launch");
    },
    press: (page) => dblclick(page.getByRole("button", { name: "Create channel" })),
  },
  {
    name: "Create mission",
    op: "createMission",
    method: "POST",
    path: /^\/api\/missions$/,
    async setup(page) {
      await page.getByRole("button", { name: "New mission" }).click();
      await page.keyboard.type("Launch");
      await page.getByRole("textbox", { name: "Goal" }).fill("Ship it");
      await page.getByRole("textbox", { name: "Folder" }).fill("/tmp/launch");
    },
    press: (page) => dblclick(page.getByRole("button", { name: "Create mission" })),
  },
  {
    name: "Create routine",
    op: "createRoutine",
    method: "POST",
    path: /^\/api\/routines$/,
    async setup(page) {
      await page.goto(suite.server.url("/routines"));
      await page.getByRole("button", { name: "Create a routine" }).click();
      await page.getByLabel("Routine name").fill("Hourly check");
      await page.getByLabel("Prompt").fill("Anything new?");
    },
    press: (page) => dblclick(page.getByRole("button", { name: "Create routine" })),
  },
  {
    name: "Send in the composer",
    op: "send",
    method: "POST",
    path: /^\/api\/threads\/[^/]+\/messages$/,
    async setup(page) {
      await adaRow(page).click();
      await page.getByRole("textbox", { name: "Message" }).fill("Hello there");
    },
    press: enterTwice,
  },
];

describe("menus and panels from the keyboard", () => {
  it("the bot menu opened with Shift+F10 takes the focus, moves with the arrows and gives it back to its row", async () => {
    const page = await signedIn();
    const row = adaRow(page);
    await row.focus();
    await page.keyboard.press("Shift+F10");
    const menu = page.getByRole("menu", { name: "Ada menu" });
    await menu.waitFor();
    expect(await focused(menu.getByRole("menuitem").first())).toBe(true);
    await page.keyboard.press("ArrowDown");
    expect(await focused(menu.getByRole("menuitem").nth(1))).toBe(true);
    await page.keyboard.press("ArrowUp");
    await page.keyboard.press("ArrowUp");
    expect(await focused(menu.getByRole("menuitem").first())).toBe(true);
    await page.keyboard.press("Escape");
    await menu.waitFor({ state: "detached" });
    expect(await focused(row)).toBe(true);
  });

  it("the account menu and the bot settings panel take the focus and give it back", async () => {
    const page = await signedIn();
    const account = page.getByRole("button", { name: "Account" });
    await account.click();
    const menu = page.getByRole("menu");
    await menu.waitFor();
    expect(await focused(menu.getByRole("menuitem", { name: "Sign out" }))).toBe(true);
    await page.keyboard.press("Escape");
    await menu.waitFor({ state: "detached" });
    expect(await focused(account)).toBe(true);

    await adaRow(page).click();
    const opener = page.getByRole("button", { name: "Bot settings" });
    await opener.click();
    const panel = page.getByRole("dialog", { name: "Ada" });
    await panel.waitFor();
    expect(await focused(panel.getByRole("searchbox", { name: "Search settings" }))).toBe(true);
    await panel.getByRole("button", { name: "Close" }).first().click();
    await panel.waitFor({ state: "detached" });
    expect(await focused(opener)).toBe(true);
  });

  it("the palette starts on its first row, stops at the ends and keeps the selection in view", async () => {
    await suite.server.seed({ bots: Array.from({ length: 8 }, (_, i) => ({ name: `Scout ${i}` })) });
    const page = await signedIn();
    await page.setViewportSize({ width: 900, height: 420 });
    await page.keyboard.press("Control+k");
    const selected = page.getByRole("option", { selected: true });
    await selected.waitFor();
    expect(await selected.textContent()).toContain("New bot");
    await page.keyboard.press("ArrowUp");
    expect(await selected.textContent()).toContain("New bot");
    for (let i = 0; i < 40; i++) await page.keyboard.press("ArrowDown");
    const last = page.getByRole("option").last();
    expect(await last.getAttribute("aria-selected")).toBe("true");
    const inView = await last.evaluate((el) => {
      const list = el.closest('[role="listbox"]')!.getBoundingClientRect();
      const r = el.getBoundingClientRect();
      return r.top >= list.top - 1 && r.bottom <= list.bottom + 1;
    });
    expect(inView).toBe(true);
  });
});

describe("one action per press", () => {
  for (const c of FLIGHTS) {
    it(`${c.name}: a double press sends one request`, async () => {
      const page = await signedIn();
      await c.setup?.(page);
      const hold = c.hold ?? 400;
      await suite.server.delay(c.op, hold, 5);
      await suite.server.clearRequests();
      await c.press(page);
      // Well past the held answer: a second request would be in the log by now.
      await page.waitForTimeout(hold + 500);
      const sent = (await suite.server.requests()).filter((r) => r.method === c.method && c.path.test(r.path.split("?")[0]!));
      expect(sent.map((r) => r.path)).toHaveLength(1);
    });
  }
});
