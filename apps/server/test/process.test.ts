// The process contract: readiness line, exit on standard input's end, the
// client's files with the index fallback.
import { spawn } from "node:child_process";
import { chmodSync, mkdtempSync, mkdirSync, rmSync, statSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { afterAll, describe, expect, it } from "vitest";
import { BUNDLE } from "./global-setup.js";
import { Client } from "./helpers.js";

function launch(env: Record<string, string>) {
  const child = spawn(process.execPath, [BUNDLE], {
    env: { ...process.env, TVN_DB: ":memory:", ...env },
    stdio: ["pipe", "pipe", "pipe"],
  });
  let out = "";
  const ready = new Promise<number>((resolve, reject) => {
    child.stdout.setEncoding("utf8");
    child.stdout.on("data", (d: string) => {
      out += d;
      const line = out.split("\n").find((l) => l.startsWith("@@tolvane "));
      if (line) resolve(JSON.parse(line.slice("@@tolvane ".length)).port);
    });
    child.on("exit", (code) => reject(new Error(`exited ${code}: ${out}`)));
  });
  const exited = new Promise<number | null>((r) => child.on("exit", (code) => r(code)));
  return { child, ready, exited, output: () => out };
}

describe("tolvane-server process", () => {
  const web = mkdtempSync(path.join(tmpdir(), "tvn-web-"));
  mkdirSync(path.join(web, "assets"));
  writeFileSync(path.join(web, "index.html"), "<!doctype html><title>index</title>");
  writeFileSync(path.join(web, "assets", "app.js"), "console.log(1)");
  const secret = path.join(path.dirname(web), "secret.txt");
  writeFileSync(secret, "secret");
  const procs: ReturnType<typeof launch>[] = [];
  afterAll(() => procs.forEach((p) => p.child.kill()));

  it("prints the readiness line with TVN_PORT, serves the client's files and exits when stdin ends", async () => {
    const probe = launch({ TVN_PORT: "0", TVN_WEBHOOK_PORT: "0" });
    procs.push(probe);
    const port0 = await probe.ready;
    probe.child.stdin.end();
    expect(await probe.exited).toBe(0);

    const p = launch({ TVN_PORT: String(port0), TVN_WEBHOOK_PORT: "0", TVN_WEB_DIR: web, TVN_SIDECAR: "1" });
    procs.push(p);
    expect(await p.ready).toBe(port0);
    expect(p.output()).toContain(`@@tolvane {"type":"ready","port":${port0}}\n`);

    const c = new Client(port0);
    const health = await c.get("/api/health");
    expect(health.status).toBe(200);
    expect(health.json.ok).toBe(true);
    expect((await c.get("/assets/app.js")).text).toBe("console.log(1)");
    const deep = await c.get("/chat/abc");
    expect(deep.status).toBe(200);
    expect(deep.text).toContain("<title>index</title>");
    for (const bad of ["/../secret.txt", "/%2e%2e/secret.txt", "/assets/..%2f..%2fsecret.txt"]) {
      expect((await c.get(bad)).text).not.toContain("secret");
    }
    // The readiness line comes once; every other line is a plain log line.
    expect(p.output().split("\n").filter((l) => l.includes("@@tolvane"))).toHaveLength(1);
    // No test controls unless asked for.
    expect((await c.post("/__test/reset", {})).status).toBe(404);

    p.child.stdin.end();
    expect(await p.exited).toBe(0);
  });

  it("keeps its default data folder 0700 and the database 0600, tightening ones found looser", async () => {
    const data = mkdtempSync(path.join(tmpdir(), "tvn-data-"));
    const folder = path.join(data, "com.tolvane.app");
    mkdirSync(folder, { mode: 0o755 });
    chmodSync(folder, 0o755);
    writeFileSync(path.join(folder, "tolvane-server.sqlite"), "", { mode: 0o644 });
    chmodSync(path.join(folder, "tolvane-server.sqlite"), 0o644);

    const p = launch({ TVN_DB: "", XDG_DATA_HOME: data, TVN_PORT: "0", TVN_WEBHOOK_PORT: "0" });
    procs.push(p);
    await p.ready;
    const mode = (name: string) => statSync(path.join(folder, name)).mode & 0o777;
    expect([statSync(folder).mode & 0o777, mode("tolvane-server.sqlite"), mode("tolvane-server.sqlite-wal")]).toEqual([0o700, 0o600, 0o600]);
    p.child.stdin.end();
    expect(await p.exited).toBe(0);
    rmSync(data, { recursive: true, force: true });
  });
});
