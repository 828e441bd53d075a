// The layout sweep's hands and eyes inside the shell's web view. A test
// build of the client loads this file (layout/run.sh adds it to a copy of
// web/dist embedded in a shell of its own). F9 shows the next view of the
// sweep (the chat, the mission board, the settings modal) and logs
// "@@layout shown <view> …"; F8 logs the size it is laid out at; F10 looks at it with the browser tests'
// `inspectLayout` and logs "@@layout faults <json>". The page's console
// reaches the shell's output (TVN_PAGE_CONSOLE=1).
import { inspectLayout } from "../../../web/e2e/lib/layout";

/** The seeded names, set by run.sh when it builds this file. */
declare const SEEDED_NAMES: string[];

const SIDEWAYS = '.md-pre, .md-table, [aria-label="Settings sections"], [role="tablist"], :has(> section[data-status])';

const wait = (ms: number) => new Promise((r) => setTimeout(r, ms));

async function until<T>(find: () => T | null | undefined, what: string): Promise<T> {
  for (let i = 0; i < 100; i++) {
    const found = find();
    if (found) return found;
    await wait(100);
  }
  throw new Error(`no ${what}`);
}

/** To the start page, with no dialog open: the sidebar shows at every size. */
async function home(): Promise<void> {
  for (const close of document.querySelectorAll<HTMLButtonElement>('dialog[open] button[aria-label="Close"]')) close.click();
  history.pushState(null, "", "/");
  dispatchEvent(new PopStateEvent("popstate"));
  await until(() => document.querySelector('nav[aria-label="Bots"]'), "sidebar");
  await wait(300);
}

const byText = (selector: string, text: string) =>
  [...document.querySelectorAll<HTMLElement>(selector)].find((el) => (el.textContent ?? "").includes(text));

const VIEWS: { name: string; show(): Promise<string> }[] = [
  {
    name: "chat",
    async show() {
      await home();
      (await until(() => byText('nav[aria-label="Bots"] button, nav[aria-label="Bots"] a', SEEDED_NAMES[0]!), "bot row")).click();
      await until(() => document.querySelector("main header")?.textContent?.includes(SEEDED_NAMES[0]!), "chat header");
      return "body";
    },
  },
  {
    name: "board",
    async show() {
      await home();
      (await until(() => byText('section[aria-label="Missions"] a, section[aria-label="Missions"] button', SEEDED_NAMES[1]!), "mission row")).click();
      await until(() => document.querySelector("section[data-status]"), "board");
      return "body";
    },
  },
  {
    name: "settings",
    async show() {
      await home();
      (await until(() => document.querySelector<HTMLButtonElement>('button[aria-label="Settings"]'), "settings button")).click();
      await until(() => document.querySelector('dialog[open][aria-label="Settings"]'), "settings modal");
      return "dialog[open]";
    },
  },
];

let next = 0;
let scope = "body";
addEventListener("keydown", (e) => {
  if (e.key !== "F8" && e.key !== "F9" && e.key !== "F10") return;
  e.preventDefault();
  if (e.key === "F8") {
    // The size the page is laid out at, once it has painted at it.
    requestAnimationFrame(() => requestAnimationFrame(() => console.log(`@@layout size ${innerWidth}x${innerHeight}`)));
    return;
  }
  if (e.key === "F9") {
    const view = VIEWS[next++ % VIEWS.length]!;
    view
      .show()
      .then(async (s) => {
        scope = s;
        await wait(500);
        console.log(`@@layout shown ${view.name} at ${location.pathname} in ${innerWidth}x${innerHeight}`);
      })
      .catch((err: unknown) => console.log(`@@layout failed ${view.name}: ${String(err)}`));
  } else {
    const faults = inspectLayout({ scope, names: SEEDED_NAMES, sideways: SIDEWAYS });
    console.log(`@@layout faults ${JSON.stringify(faults)}`);
  }
});
