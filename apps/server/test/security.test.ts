// Host check, allowed origins, CORS with credentials, JSON-only bodies.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { RunningServer } from "../src/app.js";
import { type Client, startSignedIn } from "./helpers.js";

describe("request rules", () => {
  let srv: RunningServer;
  let c: Client;
  beforeAll(async () => {
    ({ srv, c } = await startSignedIn());
  });
  afterAll(() => srv.close());

  it("answers only its own Host names", async () => {
    for (const host of [`127.0.0.1:${srv.port}`, `localhost:${srv.port}`]) {
      expect((await c.get("/api/health", { headers: { host } })).status).toBe(200);
    }
    for (const host of ["evil.example", `evil.example:${srv.port}`, "127.0.0.1", `127.0.0.1:${srv.port + 1}`]) {
      const r = await c.get("/api/health", { headers: { host } });
      expect(r.status).toBe(403);
      expect(r.json).toEqual({ error: "forbidden_host" });
    }
  });

  it("allows credentials for the app and its own origins only, with Vary: Origin", async () => {
    for (const origin of ["app://localhost", `http://127.0.0.1:${srv.port}`, `http://localhost:${srv.port}`]) {
      const r = await c.get("/api/bootstrap", { headers: { origin } });
      expect(r.status).toBe(200);
      expect(r.headers["access-control-allow-origin"]).toBe(origin);
      expect(r.headers["access-control-allow-credentials"]).toBe("true");
      expect(r.headers.vary).toMatch(/Origin/);
    }
    const pre = await c.request("OPTIONS", "/api/bots", {
      headers: { origin: "app://localhost", "access-control-request-method": "POST" },
    });
    expect(pre.status).toBe(204);
    expect(pre.headers["access-control-allow-methods"]).toContain("PATCH");
    expect(pre.headers["access-control-allow-headers"]).toContain("content-type");
  });

  it("refuses requests from any other origin, whatever CORS would let through", async () => {
    const before = (await c.get("/api/bootstrap")).json.bots.length;
    for (const origin of ["https://evil.example", "null", `http://127.0.0.1:${srv.port + 1}`, "app://evil"]) {
      const r = await c.post("/api/bots", { name: "Mallory" }, { headers: { origin } });
      expect(r.status).toBe(403);
      expect(r.json).toEqual({ error: "forbidden_origin" });
      expect(r.headers["access-control-allow-origin"]).toBeUndefined();
      // A simple (form-like) request is refused too.
      const simple = await c.request("POST", "/api/bots", {
        rawBody: "name=x",
        headers: { origin, "content-type": "text/plain" },
      });
      expect(simple.status).toBe(403);
    }
    expect((await c.get("/api/bootstrap")).json.bots.length).toBe(before);
  });

  it("takes JSON bodies only, of bounded size", async () => {
    const form = await c.request("POST", "/api/bots", { rawBody: "name=x", headers: { "content-type": "application/x-www-form-urlencoded" } });
    expect(form.status).toBe(415);
    const broken = await c.request("POST", "/api/bots", { rawBody: "{nope", headers: { "content-type": "application/json" } });
    expect(broken.json).toEqual({ error: "invalid_json" });
    const big = await c.request("POST", "/api/bots", {
      rawBody: JSON.stringify({ name: "x", soul: "a".repeat(1_100_000) }),
      headers: { "content-type": "application/json" },
    });
    expect(big.status).toBe(413);
  });

  it("answers unknown paths 404 and known paths with another method 405, as JSON", async () => {
    expect((await c.get("/api/nope")).json).toEqual({ error: "no_such_route" });
    const r = await c.request("PUT", "/api/bootstrap");
    expect(r.status).toBe(405);
  });
});
