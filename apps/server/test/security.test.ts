// Host check, allowed origins, CORS with credentials, JSON-only bodies.
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { startServer, type RunningServer } from "../src/app.js";
import { CLIENT_CSP } from "../src/static.js";
import { Client, startSignedIn } from "./helpers.js";

const here = path.dirname(fileURLToPath(import.meta.url));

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

describe("paths and pages", () => {
  let srv: RunningServer;
  let webDir: string;
  const warnings: string[] = [];
  beforeAll(async () => {
    webDir = mkdtempSync(path.join(tmpdir(), "tvn-web-"));
    writeFileSync(path.join(webDir, "index.html"), "<!doctype html><title>Tolvane</title>");
    writeFileSync(path.join(webDir, "app.js"), "export {};");
    srv = await startServer({ port: 0, dbPath: ":memory:", testControl: false, echoDelayMs: 1, webDir, log: () => {}, warn: (l) => warnings.push(l) });
  });
  afterAll(async () => {
    await srv.close();
    rmSync(webDir, { recursive: true, force: true });
  });

  it("reads a request's target as a path: a leading // names no other host", async () => {
    const c = new Client(srv.port);
    for (const p of ["//..%2f", "//evil.example/x", "///", "//..%2f/api/bootstrap"]) {
      const r = await c.get(p);
      expect([p, r.status]).toEqual([p, 200]);
      expect(r.text).toContain("<title>Tolvane</title>");
    }
    expect((await c.get("//api/bootstrap")).status).toBe(200);
    expect((await c.get("/api/bootstrap")).json).toEqual({ error: "signed_out" });
    expect(warnings).toEqual([]);
  });

  it("serves the client's pages under the shell window's content security policy", async () => {
    // The shell's manifest holds the policy as adjacent string literals.
    const source = readFileSync(path.join(here, "..", "..", "desktop", "src", "manifest", "app_config.cpp"), "utf8");
    const literal = /c\.security\.csp =\s*((?:"[^"]*"\s*)+);/.exec(source)![1]!;
    const shell = [...literal.matchAll(/"([^"]*)"/g)].map((m) => m[1]).join("");
    expect(CLIENT_CSP).toBe(shell);
    const c = new Client(srv.port);
    for (const p of ["/", "/index.html", "/chat/some-thread"]) {
      expect((await c.get(p)).headers["content-security-policy"]).toBe(shell);
    }
  });
});
