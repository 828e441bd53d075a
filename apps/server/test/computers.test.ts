// A bot's computer: honest "unavailable" answers in the product, and the test
// control's stand-in that goes through starting, ready (with its screen),
// held and stopped.
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import type { RunningServer } from "../src/app.js";
import { Client, startSignedIn, type Stream } from "./helpers.js";

let srv: RunningServer;
let c: Client;
let s: Stream;
let botId: string;
beforeEach(async () => {
  ({ srv, c } = await startSignedIn());
  botId = (await c.post("/api/bots", { name: "Ada", computer: "vm" })).json.bot.id;
  s = await c.stream();
});
afterEach(() => {
  s.close();
  return srv.close();
});

const standIn = (body: Record<string, unknown>) => c.post("/__test/computers/state", { botId, ...body });

describe("computers", () => {
  it("cannot run one without the stand-in", async () => {
    expect((await c.post(`/api/bots/${botId}/computer/start`)).json.state).toMatchObject({ kind: "vm", status: "unavailable" });
    expect((await c.post(`/api/bots/${botId}/computer/viewer`)).json).toEqual({ url: null });
    expect((await c.get(`/api/bots/${botId}/computer/frame`)).json).toEqual({ frame: null });
  });

  it("starts the stand-in, shows its screen and its loopback viewer, is held and stops", async () => {
    expect((await standIn({ status: "stopped", viewer: "http://127.0.0.1:7001/desk?x=1", startMs: 20 })).json.state).toEqual({
      kind: "vm",
      status: "stopped",
      heldByUser: false,
    });
    await s.until((f) => f.kind === "computer" && f.state.status === "stopped");
    expect((await c.post(`/api/bots/${botId}/computer/viewer`)).json).toEqual({ url: null });

    expect((await c.post(`/api/bots/${botId}/computer/start`)).json.state.status).toBe("starting");
    expect((await c.post(`/api/bots/${botId}/computer/viewer`)).json).toEqual({ url: "http://127.0.0.1:7001/desk?x=1" });
    const screen = await s.until((f) => f.kind === "screen");
    expect(screen).toMatchObject({ botId, mime: "image/svg+xml" });
    await s.until((f) => f.kind === "computer" && f.state.status === "ready");
    const frame = (await c.get(`/api/bots/${botId}/computer/frame`)).json.frame;
    expect(frame.mime).toBe("image/svg+xml");
    expect(Buffer.from(frame.data, "base64").toString()).toContain("<svg");

    expect((await c.post(`/api/bots/${botId}/computer/control`, { held: true })).json.state).toMatchObject({ status: "ready", heldByUser: true });
    expect((await c.post(`/api/bots/${botId}/computer/stop`)).json.state).toEqual({ kind: "vm", status: "stopped", heldByUser: false });
    expect((await c.get(`/api/bots/${botId}/computer/frame`)).json).toEqual({ frame: null });

    await standIn({ status: null });
    expect((await c.get(`/api/bots/${botId}/computer`)).json.state.status).toBe("unavailable");
  });

  it("a stop while starting is not undone by the start's end", async () => {
    await standIn({ status: "stopped", startMs: 300 });
    await c.post(`/api/bots/${botId}/computer/start`);
    await c.post(`/api/bots/${botId}/computer/stop`);
    await new Promise((r) => setTimeout(r, 400));
    expect((await c.get(`/api/bots/${botId}/computer`)).json.state.status).toBe("stopped");
    expect(s.frames.some((f) => f.kind === "screen")).toBe(false);
  });

  it.each([
    [{ status: "ready", viewer: "https://example.com/" }, 400],
    [{ status: "flying" }, 400],
  ])("refuses %j", async (body, status) => {
    expect((await standIn(body)).status).toBe(status);
  });
});
