import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { isOpenableUrl, openExternal } from "./openExternal";

type W = Window & { __SHELL_IPC__?: unknown };

describe("isOpenableUrl", () => {
  it.each([
    ["https://accounts.test/login", true],
    ["HTTPS://accounts.test/", true],
    ["http://127.0.0.1:8899/api/plugins/oauth/start/github", true],
    ["http://LOCALHOST:1/api/plugins/oauth/start/x?y=1", true],
    ["http://127.0.0.1/api/plugins/oauth/start/x", false],
    ["http://127.0.0.1:8899/api/plugins/oauth/other", false],
    ["http://evil.test:8899/api/plugins/oauth/start/x", false],
    ["http://accounts.test/", false],
    ["javascript:alert(1)", false],
    [" https://x.test", false],
  ])("%s → %s", (url, ok) => {
    expect(isOpenableUrl(url)).toBe(ok);
  });
});

describe("openExternal in a browser", () => {
  let tab: { opener: unknown; location: { href: string }; close: ReturnType<typeof vi.fn> };
  let open: ReturnType<typeof vi.fn>;

  beforeEach(() => {
    tab = { opener: window, location: { href: "about:blank" }, close: vi.fn() };
    open = vi.fn(() => tab);
    vi.spyOn(window, "open").mockImplementation(open as never);
  });
  afterEach(() => vi.restoreAllMocks());

  it("opens the tab inside the click, then points it at the address", async () => {
    let release!: (u: string) => void;
    const done = openExternal(() => new Promise((r) => (release = r)));
    expect(open).toHaveBeenCalledWith("about:blank", "_blank");
    release("https://accounts.test/x");
    await done;
    expect(tab).toMatchObject({ opener: null, location: { href: "https://accounts.test/x" } });
  });

  it("refuses a plain http address and closes the tab", async () => {
    await expect(openExternal(async () => "http://other.test/")).rejects.toThrow("Refusing to open a link that isn't https");
    expect(tab.close).toHaveBeenCalled();
  });

  it("closes the tab and passes a failing supplier's error on unchanged", async () => {
    const failure = new Error("nope");
    await expect(openExternal(() => Promise.reject(failure))).rejects.toBe(failure);
    expect(tab.close).toHaveBeenCalled();
  });

  it("navigates this page when the pop-up blocker refuses the tab", async () => {
    open.mockReturnValue(null);
    const assign = vi.spyOn(window.location, "assign").mockImplementation(() => {});
    await openExternal(async () => "https://accounts.test/y");
    expect(assign).toHaveBeenCalledWith("https://accounts.test/y");
  });
});

describe("openExternal in the shell", () => {
  const invoke = vi.fn();
  beforeEach(() => {
    invoke.mockReset();
    (window as W).__SHELL_IPC__ = { invoke };
  });
  afterEach(() => {
    delete (window as W).__SHELL_IPC__;
    vi.restoreAllMocks();
  });

  it("hands the address to the opener, never opening a tab", async () => {
    const open = vi.spyOn(window, "open");
    invoke.mockResolvedValue(null);
    await openExternal(async () => "https://accounts.test/z");
    expect(invoke).toHaveBeenCalledWith("plugin:opener|open_url", { url: "https://accounts.test/z" });
    expect(open).not.toHaveBeenCalled();
  });

  it("refuses before the shell sees it, and words the shell's bare rejection", async () => {
    await expect(openExternal(async () => "http://x.test/")).rejects.toThrow("Refusing to open a link that isn't https");
    expect(invoke).not.toHaveBeenCalled();
    invoke.mockRejectedValue("url not allowed");
    await expect(openExternal(async () => "https://x.test/")).rejects.toThrow("Couldn't open the link: url not allowed");
  });
});
