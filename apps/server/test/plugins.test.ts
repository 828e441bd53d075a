// Plugin sign-in through the local consent page, its expiry, and the test
// controls that make a refused key, a plugin in error and a failing
// connected-apps list reachable.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { RunningServer } from "../src/app.js";
import { CONSENT_TTL_MS } from "../src/api/consent.js";
import { Client, startSignedIn } from "./helpers.js";

let srv: RunningServer;
let c: Client;
beforeEach(async () => {
  ({ srv, c } = await startSignedIn());
});
afterEach(() => {
  vi.useRealTimers();
  srv.close();
});

const GITHUB = "github@tolvane";
const pluginOf = async (ref: string) =>
  (await c.get("/api/plugins")).json.plugins.find((p: { ref: string }) => p.ref === ref);

/** Opens the consent page as a browser would and presses one of its buttons. */
async function decide(authUrl: string, button: "confirm" | "cancel") {
  const u = new URL(authUrl);
  const browser = new Client(srv.port);
  const page = await browser.get(u.pathname + u.search);
  const action = new RegExp(`action="([^"]+/${button}[^"]*)"`).exec(page.text)?.[1]?.replace(/&#38;/g, "&");
  if (!action) return page.status;
  return (await browser.post(action, undefined, { headers: { origin: u.origin } })).status;
}

describe("plugin sign-in", () => {
  it("connects a plugin that was not added, at a plain loopback address, and Cancel leaves it disconnected", async () => {
    const first = (await c.post("/api/plugins/connect", { ref: GITHUB })).json;
    expect(first.status).toBe("authorizing");
    expect(first.authUrl).toMatch(new RegExp(`^http://127\\.0\\.0\\.1:${srv.port}/api/plugins/oauth/start/plugin\\?state=[\\w-]+$`));
    expect(await decide(first.authUrl, "cancel")).toBe(200);
    expect(await pluginOf(GITHUB)).toMatchObject({ installed: false, status: "disconnected" });

    const second = (await c.post("/api/plugins/connect", { ref: GITHUB })).json;
    expect(await decide(second.authUrl, "confirm")).toBe(200);
    expect(await pluginOf(GITHUB)).toMatchObject({ installed: false, status: "connected" });
  });

  it("returns a plugin stuck signing in to disconnected once its consent page expires", async () => {
    vi.useFakeTimers({ toFake: ["Date"], now: Date.now() });
    const { authUrl } = (await c.post("/api/plugins/connect", { ref: GITHUB })).json;
    vi.setSystemTime(Date.now() + CONSENT_TTL_MS - 1_000);
    expect((await pluginOf(GITHUB)).status).toBe("authorizing");
    vi.setSystemTime(Date.now() + 1_000);
    expect((await pluginOf(GITHUB)).status).toBe("disconnected");
    expect(await decide(authUrl, "confirm")).toBe(400);
    expect((await pluginOf(GITHUB)).status).toBe("disconnected");
  });
});

describe("test controls", () => {
  it("refuses the next key without a reason, then accepts one", async () => {
    await c.post("/__test/plugins/refuse-keys", { times: 1 });
    const refused = (await c.post("/api/plugins/token", { ref: "sentry@tolvane", token: "k1" })).json.plugin;
    expect(refused.status).toBe("needs_token");
    expect(refused.error).toBeUndefined();
    const taken = (await c.post("/api/plugins/token", { ref: "sentry@tolvane", token: "k2" })).json.plugin;
    expect(taken.status).toBe("connected");
  });

  it("puts a plugin in error with a reason until it connects again", async () => {
    await c.post("/api/plugins/add", { ref: "weather@tolvane" });
    await c.post("/__test/plugins/status", { ref: "weather@tolvane", status: "error", error: "Quota used up." });
    expect(await pluginOf("weather@tolvane")).toMatchObject({ status: "error", error: "Quota used up." });
    const retry = (await c.post("/api/plugins/connect", { ref: "weather@tolvane" })).json;
    expect(retry.plugin.status).toBe("connected");
    expect(retry.plugin.error).toBeUndefined();
    expect((await c.post("/__test/plugins/status", { ref: "weather@tolvane", status: "bogus" })).status).toBe(400);
  });

  it("makes the connected-apps list carry an error, and a reset clears it", async () => {
    await c.put("/api/secrets/COMPOSIO_API_KEY", { value: "k" });
    await c.post("/__test/connectors/error", { error: "The service is down." });
    expect((await c.get("/api/connectors")).json).toEqual({ configured: true, error: "The service is down.", services: [] });
    await c.post("/__test/reset", { signedIn: true });
    await c.signIn();
    await c.put("/api/secrets/COMPOSIO_API_KEY", { value: "k" });
    expect((await c.get("/api/connectors")).json.error).toBeUndefined();
  });
});
