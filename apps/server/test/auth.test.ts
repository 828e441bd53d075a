// Sessions, the local sign-in page (desktop and browser flows), pairing and devices.
import http from "node:http";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import type { RunningServer } from "../src/app.js";
import { PAIR_FAILS_PER_CLIENT, PAIR_FAILS_PER_CODE, PAIRING_TTL_MS } from "../src/auth.js";
import { Client, requestAsOtherUser, start } from "./helpers.js";

let srv: RunningServer;
beforeEach(async () => {
  srv = await start();
});
afterEach(() => srv.close());

/** Follows the sign-in page the way a browser would: load it, press a button. */
async function pressOnPage(c: Client, url: string, button: "Confirm" | "Cancel") {
  const u = new URL(url);
  const page = await c.get(u.pathname + u.search);
  expect(page.status).toBe(200);
  expect(page.text).toContain("local server bundled with Tolvane");
  expect(page.text).toContain("not a Google account");
  const forms = [...page.text.matchAll(/<form method="post" action="([^"]+)"><button[^>]*>([^<]+)</g)];
  const action = forms.find((f) => f[2] === button)![1]!.replace(/&#38;/g, "&");
  return c.post(action, undefined, { headers: { origin: u.origin } });
}

describe("sessions and sign-in", () => {
  it("answers 401 signed_out on every /api route but auth and pairing without a session", async () => {
    const c = new Client(srv.port);
    for (const p of ["/api/bootstrap", "/api/events", "/api/devices"]) {
      const r = await c.get(p);
      expect([p, r.status, r.json]).toEqual([p, 401, { error: "signed_out" }]);
    }
    expect((await c.get("/api/auth/status")).json).toEqual({ signedIn: false, user: null });
    expect((await c.get("/api/pair/status")).json).toEqual({ remote: false, paired: false, device: null });
  });

  it("desktop flow: the claim is pending until the page is confirmed, then becomes a session once", async () => {
    const shell = new Client(srv.port, { origin: "app://localhost" });
    const started = await shell.post("/api/auth/start", {});
    expect(started.status).toBe(200);
    const { url, claim } = started.json;
    // The desktop opener admits loopback addresses under this prefix.
    expect(url).toMatch(new RegExp(`^http://127\\.0\\.0\\.1:${srv.port}/api/plugins/oauth/start/.+`));
    expect((await shell.post("/api/auth/session", { code: claim })).json).toEqual({ error: "sign_in_pending" });

    const browser = new Client(srv.port);
    const done = await pressOnPage(browser, url, "Confirm");
    expect(done.status).toBe(200);
    expect(done.text).toContain("Signed in");
    expect(browser.jar.has("tvn_session")).toBe(false);

    const session = await shell.post("/api/auth/session", { code: claim });
    expect(session.status).toBe(200);
    expect(session.json.signedIn).toBe(true);
    expect(session.json.user.email).toBeTruthy();
    expect(session.headers["set-cookie"]![0]).toMatch(/tvn_session=.*HttpOnly/);
    expect((await shell.get("/api/bootstrap")).status).toBe(200);
    expect((await new Client(srv.port).post("/api/auth/session", { code: claim })).json).toEqual({
      error: "invalid_code",
      issues: ["this sign-in expired or was already used: start it again"],
    });
    // The page's link works once.
    expect((await pressOnPage(browser, url, "Confirm").catch(() => ({ status: 400 }))).status).not.toBe(303);
  });

  it("browser flow: returns to returnTo with a one-time tvn_signin code; cancel returns access_denied", async () => {
    const b = new Client(srv.port);
    const returnTo = `http://localhost:${srv.port}/chat/x?keep=1`;
    const { url } = (await b.post("/api/auth/start", { returnTo }, { headers: { host: `localhost:${srv.port}` } })).json;
    expect(url.startsWith(`http://localhost:${srv.port}/api/plugins/oauth/start/`)).toBe(true);
    const back = await pressOnPage(b, url, "Confirm");
    expect(back.status).toBe(303);
    const loc = new URL(back.headers.location!);
    expect(loc.pathname).toBe("/chat/x");
    expect(loc.searchParams.get("keep")).toBe("1");
    const code = loc.searchParams.get("tvn_signin")!;
    expect((await b.post("/api/auth/session", { code })).json.signedIn).toBe(true);
    expect((await new Client(srv.port).post("/api/auth/session", { code })).status).toBe(400);

    const other = new Client(srv.port);
    const second = (await other.post("/api/auth/start", { returnTo })).json;
    const cancelled = await pressOnPage(other, second.url, "Cancel");
    expect(new URL(cancelled.headers.location!).searchParams.get("error")).toBe("access_denied");
    expect((await other.post("/api/auth/session", { code: second.claim })).status).toBe(400);
  });

  it("another user of this computer can neither confirm a sign-in nor exchange its code for a session", async () => {
    const origin = { origin: `http://127.0.0.1:${srv.port}` };
    const other = (method: string, path: string, body?: unknown) => requestAsOtherUser(srv.port, method, path, { body, headers: origin });
    // What the other user's process did: start, load the page, press Confirm with an empty body.
    const started = await other("POST", "/api/auth/start", {});
    expect(started.status).toBe(200);
    const u = new URL(started.json.url);
    const page = await other("GET", u.pathname + u.search);
    const confirm = /action="([^"]+\/confirm[^"]*)"/.exec(page.text)![1]!.replace(/&#38;/g, "&");
    expect(await other("POST", confirm)).toMatchObject({ status: 403, json: { error: "other_user" } });
    expect((await other("POST", "/api/auth/session", { code: started.json.claim })).json).toEqual({ error: "other_user" });
    // Nothing was granted: the owner's own claim and page still work, and its code is the owner's alone.
    const owner = new Client(srv.port, origin);
    expect((await owner.post("/api/auth/session", { code: started.json.claim })).json).toEqual({ error: "sign_in_pending" });
    const back = await pressOnPage(owner, (await owner.post("/api/auth/start", { returnTo: `http://127.0.0.1:${srv.port}/` })).json.url, "Confirm");
    const code = new URL(back.headers.location!).searchParams.get("tvn_signin")!;
    expect((await other("POST", "/api/auth/session", { code })).json).toEqual({ error: "other_user" });
    expect((await owner.post("/api/auth/session", { code })).json.signedIn).toBe(true);
    expect((await owner.get("/api/bootstrap")).status).toBe(200);
  });

  it("finds the computer's own user on an IPv6 socket too, by the IPv4-mapped address it reaches the server at", async () => {
    const { claim } = (await new Client(srv.port).post("/api/auth/start", {})).json;
    const body = JSON.stringify({ code: claim });
    const answer = await new Promise<string>((resolve, reject) => {
      const req = http.request(
        { host: "::ffff:127.0.0.1", port: srv.port, method: "POST", path: "/api/auth/session", headers: { host: `127.0.0.1:${srv.port}`, "content-type": "application/json", "content-length": Buffer.byteLength(body) } },
        (res) => {
          let text = "";
          res.on("data", (d) => (text += d));
          res.on("end", () => resolve(text));
        },
      );
      req.on("error", reject);
      req.end(body);
    });
    expect(JSON.parse(answer)).toEqual({ error: "sign_in_pending" });
  });

  it("limits returnTo to the server's own origins", async () => {
    const c = new Client(srv.port);
    for (const returnTo of ["https://evil.example/", "app://localhost/", "javascript:alert(1)", "/relative"]) {
      const r = await c.post("/api/auth/start", { returnTo });
      expect(r.status).toBe(400);
      expect(r.json.error).toBe("invalid");
    }
  });

  it("signing out takes the session it ends, then ends every session", async () => {
    const a = new Client(srv.port);
    const b = new Client(srv.port);
    await a.signIn();
    await b.signIn();
    expect((await new Client(srv.port).post("/api/auth/logout")).json).toEqual({ error: "signed_out" });
    expect((await new Client(srv.port, { cookie: "tvn_session=forged" }).post("/api/auth/logout")).status).toBe(401);
    expect((await b.get("/api/bootstrap")).status).toBe(200);
    expect((await a.post("/api/auth/logout")).status).toBe(204);
    expect((await b.get("/api/bootstrap")).json).toEqual({ error: "signed_out" });
    expect((await a.get("/api/auth/status")).json.signedIn).toBe(false);
  });
});

describe("pairing and devices", () => {
  async function remoteClient() {
    const phone = new Client(srv.port);
    await phone.post("/__test/remote", { remote: true });
    return phone;
  }

  it("a remote device pairs once with a code, gets its own cookie, follows the computer's sign-in and can be revoked", async () => {
    const desk = new Client(srv.port);
    await desk.signIn();
    const phone = await remoteClient();
    expect((await phone.get("/api/pair/status")).json).toEqual({ remote: true, paired: false, device: null });
    expect((await phone.get("/api/bootstrap")).json).toEqual({ error: "signed_out" });
    expect((await phone.post("/api/auth/start", {})).status).toBe(403);
    expect((await phone.post("/api/pairing")).status).toBe(401);

    const made = (await desk.post("/api/pairing")).json;
    expect(made.code).toMatch(/^[A-Z2-9]{8}$/);
    expect(made.expiresAt).toBeGreaterThan(Date.now());
    const typed = `${made.code.slice(0, 4)}-${made.code.slice(4)}`.toLowerCase();
    const paired = await phone.post("/api/pair", { code: typed, name: "  iPhone " });
    expect(paired.status).toBe(200);
    expect(paired.json.device.name).toBe("iPhone");
    expect(phone.jar.has("tvn_device")).toBe(true);
    expect((await phone.get("/api/pair/status")).json).toMatchObject({ remote: true, paired: true });
    expect((await phone.get("/api/auth/status")).json.signedIn).toBe(true);
    expect((await phone.get("/api/bootstrap")).status).toBe(200);

    // Single use.
    const again = await remoteClient();
    expect((await again.post("/api/pair", { code: made.code, name: "x" })).json).toEqual({ error: "invalid_code" });

    // Revoked at once, its open event stream included.
    const live = await phone.stream();
    await live.until((f) => f.kind === "hello");
    const list = (await desk.get("/api/devices")).json.devices;
    expect(list.map((d: { name: string }) => d.name)).toEqual(["iPhone"]);
    expect((await phone.del(`/api/devices/${encodeURIComponent(list[0].id)}`)).status).toBe(403);
    expect((await desk.del(`/api/devices/${encodeURIComponent(list[0].id)}`)).status).toBe(204);
    await live.ended();
    expect((await phone.get("/api/bootstrap")).json).toEqual({ error: "signed_out" });
    expect((await phone.get("/api/pair/status")).json.paired).toBe(false);
  });

  it("session and device cookies are Secure when a proxy forwarded the request over HTTPS", async () => {
    const desk = new Client(srv.port);
    await desk.signIn();
    const tailnet = { host: "box.tail1234.ts.net", "x-forwarded-for": "100.64.0.7" };
    const cases: [string, Record<string, string>, boolean][] = [
      ["local", {}, false],
      ["X-Forwarded-Proto https", { ...tailnet, "x-forwarded-proto": "https" }, true],
      ["Forwarded proto=https", { host: tailnet.host, forwarded: 'for=100.64.0.7;proto="https"' }, true],
      ["forwarded, no protocol named", tailnet, false],
      ["X-Forwarded-Proto http", { ...tailnet, "x-forwarded-proto": "http" }, false],
      ["proto https without forwarding", { "x-forwarded-proto": "https" }, false],
    ];
    const secure = (setCookie: string[] | undefined, name: string) => {
      const line = (setCookie ?? []).find((l) => l.startsWith(`${name}=`));
      expect(line, name).toMatch(/; HttpOnly; SameSite=Lax/);
      return line!.split(";").some((a) => a.trim() === "Secure");
    };
    const seen: [string, boolean, boolean, boolean][] = [];
    for (const [name, headers] of cases) {
      const phone = new Client(srv.port, headers);
      const code = (await desk.post("/api/pairing")).json.code;
      const paired = await phone.post("/api/pair", { code, name });
      const cleared = await phone.post("/api/pair/logout");
      const local = new Client(srv.port, { host: `localhost:${srv.port}` });
      const started = await local.post("/api/auth/start", { returnTo: `http://localhost:${srv.port}/` });
      const back = await pressOnPage(local, started.json.url, "Confirm");
      const signinCode = new URL(back.headers.location!).searchParams.get("tvn_signin")!;
      const session = await phone.post("/api/auth/session", { code: signinCode });
      seen.push([
        name,
        secure(paired.headers["set-cookie"], "tvn_device"),
        secure(cleared.headers["set-cookie"], "tvn_device"),
        secure(session.headers["set-cookie"], "tvn_session"),
      ]);
    }
    expect(seen).toEqual(cases.map(([name, , want]) => [name, want, want, want]));
  });

  it("a paired device is signed out while the computer is", async () => {
    const desk = new Client(srv.port);
    await desk.signIn();
    const phone = await remoteClient();
    await phone.post("/api/pair", { code: (await desk.post("/api/pairing")).json.code, name: "Pad" });
    await desk.post("/api/auth/logout");
    expect((await phone.get("/api/bootstrap")).json).toEqual({ error: "signed_out" });
    expect((await phone.get("/api/pair/status")).json.paired).toBe(true);
  });

  it("codes expire, are replaced by a newer code and can be cancelled", async () => {
    const desk = new Client(srv.port);
    await desk.signIn();
    const phone = await remoteClient();
    const first = (await desk.post("/api/pairing")).json.code;
    const second = (await desk.post("/api/pairing")).json.code;
    expect((await phone.post("/api/pair", { code: first, name: "a" })).status).toBe(400);
    await desk.del("/api/pairing");
    expect((await phone.post("/api/pair", { code: second, name: "a" })).status).toBe(400);

    // Expiry: the clock moves past the code's lifetime.
    const code = (await desk.post("/api/pairing")).json.code;
    const realNow = Date.now;
    Date.now = () => realNow() + PAIRING_TTL_MS + 1000;
    try {
      expect((await (await remoteClient()).post("/api/pair", { code, name: "a" })).json).toEqual({ error: "invalid_code" });
    } finally {
      Date.now = realNow;
    }
  });

  it("wrong codes from a local client naming a new forwarded address each time spend the code but lock no one out", async () => {
    const desk = new Client(srv.port);
    await desk.signIn();
    const spent = (await desk.post("/api/pairing")).json.code;
    const seen = new Set<number>();
    for (let i = 0; i < PAIR_FAILS_PER_CODE + 5; i++) {
      const guesser = new Client(srv.port, { host: "box.tail1234.ts.net", "x-forwarded-for": `100.64.1.${i}` });
      seen.add((await guesser.post("/api/pair", { code: "AAAAAAAA", name: "x" })).status);
    }
    expect([...seen]).toEqual([400]);
    const phone = new Client(srv.port, { host: "box.tail1234.ts.net", "x-forwarded-for": "100.64.0.9" });
    expect((await phone.post("/api/pair", { code: spent, name: "phone" })).json).toEqual({ error: "code_spent" });
    // The computer makes a new code, and it works at once for the device holding it.
    const fresh = (await desk.post("/api/pairing")).json.code;
    const paired = await phone.post("/api/pair", { code: fresh, name: "phone" });
    expect(paired.status).toBe(200);
    expect(paired.json.device.name).toBe("phone");
  });

  it("behind the local proxy, another process's tries are refused before they count, and a spent code counts against no one", async () => {
    const s = await start({ proxyUid: process.getuid!() });
    try {
      const desk = new Client(s.port);
      await desk.signIn();
      const phone = new Client(s.port, { host: "box.tail1234.ts.net", "x-forwarded-for": "100.64.0.9" });
      const good = (await desk.post("/api/pairing")).json.code;
      // A steady stream of wrong codes from another user's process spends nothing.
      const tries = await requestAsOtherUser(s.port, "POST", "/api/pair", { body: { code: "BADBADBA" }, times: PAIR_FAILS_PER_CODE + 5 });
      expect([tries.status, tries.json, tries.distinct]).toEqual([403, { error: "proxy_only" }, 1]);
      expect((await desk.get("/api/devices")).json.pairing).toMatchObject({ spent: false });
      expect((await phone.post("/api/pair", { code: good, name: "phone" })).status).toBe(200);
      expect((await desk.get("/api/devices")).json.pairing).toBeNull();

      // Wrong codes through the proxy, from devices it tells apart, spend the open code.
      const spent = (await desk.post("/api/pairing")).json;
      for (let i = 0; i < PAIR_FAILS_PER_CODE; i++) {
        await new Client(s.port, { host: "box.tail1234.ts.net", "x-forwarded-for": `100.64.2.${i}` }).post("/api/pair", { code: "AAAAAAAA" });
      }
      // The computer learns it at once from its device list.
      expect((await desk.get("/api/devices")).json.pairing).toEqual({ expiresAt: spent.expiresAt, spent: true });
      // The phone holding the spent code is told so, however often it tries, and is never limited for it.
      const second = new Client(s.port, { host: "box.tail1234.ts.net", "x-forwarded-for": "100.64.0.10" });
      for (let i = 0; i < PAIR_FAILS_PER_CLIENT + 2; i++) {
        expect((await second.post("/api/pair", { code: spent.code, name: "pad" })).json).toEqual({ error: "code_spent" });
      }
      // Also once the computer has made the next code.
      const fresh = (await desk.post("/api/pairing")).json.code;
      expect((await second.post("/api/pair", { code: spent.code, name: "pad" })).json).toEqual({ error: "code_spent" });
      expect((await second.post("/api/pair", { code: fresh, name: "pad" })).status).toBe(200);
    } finally {
      await s.close();
    }
  });

  it("limits a device's failed codes only where the local proxy's own connection names it", async () => {
    const uid = process.getuid!();
    const cases: [string, number | undefined, boolean][] = [
      ["the proxy's user opened the connection", uid, true],
      ["another user is the proxy", uid + 1, false],
      ["no proxy configured", undefined, false],
    ];
    const seen: [string, number, number][] = [];
    for (const [name, proxyUid] of cases) {
      const s = await start({ proxyUid });
      try {
        const desk = new Client(s.port);
        await desk.signIn();
        const behindProxy = (xff: string) => new Client(s.port, { host: "box.tail1234.ts.net", "x-forwarded-for": xff });
        const good = (await desk.post("/api/pairing")).json.code;
        // The proxy appends the address it saw; what comes before is the device's own text.
        for (let i = 0; i < PAIR_FAILS_PER_CLIENT; i++)
          await behindProxy(`100.64.0.8, 100.64.0.${20 + i}, 100.64.0.7`).post("/api/pair", { code: "AAAAAAAA", name: "x" });
        const guesser = (await behindProxy("100.64.0.8, 100.64.0.7").post("/api/pair", { code: good, name: "x" })).status;
        // The device the guesser named is never the one locked out.
        const named = (await behindProxy("100.64.0.8").post("/api/pair", { code: good, name: "phone" })).status;
        seen.push([name, guesser, named]);
      } finally {
        await s.close();
      }
    }
    // Where the proxy is another user, this process is not it: its tries are refused before they count.
    const want: Record<string, [number, number]> = {
      "the proxy's user opened the connection": [429, 200],
      "another user is the proxy": [403, 403],
      "no proxy configured": [200, 400],
    };
    expect(seen).toEqual(cases.map(([name]) => [name, ...want[name]!]));
  });
});
