// The set-up every browser suite shares: one stand-in server and one headless
// Chromium for the file, the data reset before each test when the suite asks
// for it, and pages in fresh contexts that are closed after the test that
// opened them.
import { rmSync } from "node:fs";
import { afterAll, afterEach, beforeAll, beforeEach } from "vitest";
import type { Browser, BrowserContext, Page } from "playwright-core";
import { TestServer, type ServerOptions } from "./server";
import { appStarted, launchBrowser, openPage, signInQuick, type PageOptions } from "./browser";

export interface SuiteOptions extends Omit<ServerOptions, "webDir"> {
  /**
   * The client files the server serves: a folder, or a function that builds
   * them before the suite starts (that folder is removed after the suite).
   */
  webDir?: string | (() => Promise<string>);
  /** Before each test, wipes the data and seeds it with this (`{}` seeds nothing); its answer is `seeded`. */
  reset?: Record<string, unknown>;
  /** Context options for every page the suite opens; a call's own options win. */
  page?: PageOptions;
  /**
   * What `signedIn` waits for once the page is open (by default the app's
   * sidebar, `appStarted`); `null` waits for nothing beyond the page's load.
   */
  ready?: ((page: Page) => Promise<void>) | null;
}

export interface SignedInOptions extends PageOptions {
  /** Runs on the signed-out page (at "/") before the sign-in. */
  signedOut?: (page: Page) => Promise<void>;
  /** Overrides the suite's `ready` for this page. */
  ready?: ((page: Page) => Promise<void>) | null;
}

export interface Suite {
  readonly server: TestServer;
  readonly browser: Browser;
  /** The answer of this test's reset (the seeded records), when the suite resets. */
  readonly seeded: any;
  /** A page at `path` in a fresh context, closed after the test. */
  open(path?: string, options?: PageOptions, on?: TestServer): Promise<Page>;
  /**
   * As `open`, signed in through the test control first: the page opens at
   * "/", signs in, goes to `path` and waits for the suite's `ready`.
   */
  signedIn(path?: string, options?: SignedInOptions): Promise<Page>;
}

/** Registers the suite's hooks (call it at the top of the file, before the file's own hooks). */
export function browserSuite(options: SuiteOptions = {}): Suite {
  const { webDir, reset, page: pageDefaults = {}, ready = appStarted, ...serverOptions } = options;
  let server: TestServer | undefined;
  let browser: Browser | undefined;
  let built: string | undefined;
  let seeded: any;
  const contexts: BrowserContext[] = [];

  beforeAll(async () => {
    let dir: string | undefined;
    if (typeof webDir === "function") dir = built = await webDir();
    else dir = webDir;
    server = await TestServer.start({ ...serverOptions, ...(dir ? { webDir: dir } : {}) });
    browser = await launchBrowser();
  }, 180_000);
  afterAll(async () => {
    await browser?.close();
    await server?.stop();
    if (built) rmSync(built, { recursive: true, force: true });
  });
  if (reset) {
    beforeEach(async () => {
      seeded = await suite.server.reset(reset);
    });
  }
  afterEach(async () => {
    while (contexts.length) await contexts.pop()!.close();
  });

  const suite: Suite = {
    get server() {
      if (!server) throw new Error("the suite's server has not started");
      return server;
    },
    get browser() {
      if (!browser) throw new Error("the suite's browser has not started");
      return browser;
    },
    get seeded() {
      return seeded;
    },
    async open(path = "/", pageOptions = {}, on) {
      const { context, page } = await openPage(suite.browser, on ?? suite.server, path, { ...pageDefaults, ...pageOptions });
      contexts.push(context);
      return page;
    },
    async signedIn(path = "/", signedInOptions = {}) {
      const { signedOut, ready: readyHere, ...pageOptions } = signedInOptions;
      const page = await suite.open("/", pageOptions);
      await signedOut?.(page);
      await signInQuick(page);
      await page.goto(suite.server.url(path));
      const wait = readyHere === undefined ? ready : readyHere;
      if (wait) await wait(page);
      return page;
    },
  };
  return suite;
}
