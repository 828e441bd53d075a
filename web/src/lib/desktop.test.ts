import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import {
  desktopCheckUpdate,
  desktopInstallUpdate,
  desktopNotify,
  desktopOpenUrl,
  injectedApiBase,
  isDesktop,
  shellIpc,
} from "./desktop";
import { requestNotificationPermission, showNotification } from "./notifications";

type W = Window & { __SHELL_IPC__?: unknown; __TVN_API_BASE__?: unknown };
const w = window as W;
const invoke = vi.fn();

afterEach(() => {
  delete w.__SHELL_IPC__;
  delete w.__TVN_API_BASE__;
  invoke.mockReset();
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
});

describe("in a browser", () => {
  it("degrades: no bridge, no base, no update, notify does nothing, opening rejects", async () => {
    expect([shellIpc(), isDesktop(), injectedApiBase()]).toEqual([null, false, null]);
    expect(() => desktopNotify("t", "b")).not.toThrow();
    await expect(desktopCheckUpdate()).resolves.toBeNull();
    await expect(desktopOpenUrl("https://x.test")).rejects.toThrow();
  });

  it("reads the injected base only when it is text", () => {
    w.__TVN_API_BASE__ = 8899;
    expect(injectedApiBase()).toBeNull();
    w.__TVN_API_BASE__ = "http://127.0.0.1:8899";
    expect(injectedApiBase()).toBe("http://127.0.0.1:8899");
  });
});

describe("in the shell", () => {
  beforeEach(() => {
    w.__SHELL_IPC__ = { invoke };
  });

  it("notifies without waiting and swallows a rejection", async () => {
    invoke.mockRejectedValue("no notification service");
    desktopNotify("Title", "Body");
    expect(invoke).toHaveBeenCalledWith("plugin:notification|notify", { options: { title: "Title", body: "Body" } });
    await Promise.resolve();
  });

  it("passes an error object on unchanged and words any other rejection", async () => {
    const failure = new Error("boom");
    invoke.mockRejectedValueOnce(failure);
    await expect(desktopOpenUrl("https://x.test")).rejects.toBe(failure);
    invoke.mockRejectedValueOnce("not allowed");
    await expect(desktopOpenUrl("https://x.test")).rejects.toThrow("Couldn't open the link: not allowed");
  });

  it("checks for updates: null, an update, a malformed answer, a rejection", async () => {
    invoke.mockResolvedValueOnce(null);
    await expect(desktopCheckUpdate()).resolves.toBeNull();
    expect(invoke).toHaveBeenLastCalledWith("check_update");
    invoke.mockResolvedValueOnce({ version: "2.0.0", current: "1.0.0", notes: null });
    await expect(desktopCheckUpdate()).resolves.toEqual({ version: "2.0.0", current: "1.0.0", notes: null });
    invoke.mockResolvedValueOnce({ version: 2 });
    await expect(desktopCheckUpdate()).rejects.toThrow();
    invoke.mockRejectedValueOnce("offline");
    await expect(desktopCheckUpdate()).rejects.toBe("offline");
  });

  it("installs, passing the shell's rejection on", async () => {
    invoke.mockRejectedValueOnce("Tolvane is up to date");
    await expect(desktopInstallUpdate()).rejects.toBe("Tolvane is up to date");
    expect(invoke).toHaveBeenCalledWith("install_update");
  });
});

describe("notifications", () => {
  const n = { id: "n1", title: "Ada replied", body: "Done", threadId: "t1" };
  const seen = (visible: boolean) => {
    vi.spyOn(document, "visibilityState", "get").mockReturnValue(visible ? "visible" : "hidden");
    vi.spyOn(document, "hasFocus").mockReturnValue(visible);
  };

  it("in the shell: nothing while the page is seen, a system notification otherwise", () => {
    w.__SHELL_IPC__ = { invoke: invoke.mockResolvedValue(null) };
    seen(true);
    showNotification(n, () => {});
    expect(invoke).not.toHaveBeenCalled();
    seen(false);
    showNotification(n, () => {});
    expect(invoke).toHaveBeenCalledWith("plugin:notification|notify", { options: { title: "Ada replied", body: "Done" } });
  });

  it("in a browser: only with permission, tagged by thread, opening the thread on click", () => {
    const made: { title: string; opts: NotificationOptions; onclick: (() => void) | null; close: () => void }[] = [];
    class FakeNotification {
      static permission = "default";
      static requestPermission = vi.fn(() => Promise.resolve("granted"));
      onclick: (() => void) | null = null;
      close = vi.fn();
      constructor(title: string, opts: NotificationOptions) {
        made.push(Object.assign(this, { title, opts }));
      }
    }
    vi.stubGlobal("Notification", FakeNotification);
    seen(false);

    requestNotificationPermission();
    expect(FakeNotification.requestPermission).toHaveBeenCalledTimes(1);
    showNotification(n, () => {});
    expect(made).toHaveLength(0);

    FakeNotification.permission = "granted";
    requestNotificationPermission();
    expect(FakeNotification.requestPermission).toHaveBeenCalledTimes(1);
    const open = vi.fn();
    showNotification(n, open);
    showNotification({ id: "n2", title: "x", body: "y" }, open);
    expect(made.map((m) => m.opts.tag)).toEqual(["t1", "n2"]);
    expect(made[0].opts).toMatchObject({ body: "Done", icon: "/icon-192.png" });
    made[0].onclick?.();
    expect(open).toHaveBeenCalledWith("t1");
    expect(made[0].close).toHaveBeenCalled();

    seen(true);
    showNotification(n, open);
    expect(made).toHaveLength(2);
  });
});
