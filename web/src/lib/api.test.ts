import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ANSWER_LIMIT_MS, ApiError, api, apiUrl, API_BASE, CREDENTIALS, NoAnswer, setSignedOutHandler } from "./api";
import { ROUTES } from "@tolvane/wire";
import { ROUTE_CASES } from "./api.routes.testdata";
import { useAuth } from "../state/useAuth";

interface Sent {
  url: string;
  method: string;
  credentials: RequestCredentials | undefined;
  contentType: string | null;
  headerNames: string[];
  body: unknown;
  signal: AbortSignal | null | undefined;
}

let sent: Sent[] = [];
let answer: () => Response | Promise<Response>;

function recordingFetch(input: RequestInfo | URL, init: RequestInit = {}): Promise<Response> {
  const headers = new Headers(init.headers);
  sent.push({
    url: String(input),
    method: init.method ?? "GET",
    credentials: init.credentials,
    contentType: headers.get("content-type"),
    headerNames: [...headers.keys()],
    body: typeof init.body === "string" ? JSON.parse(init.body) : init.body,
    signal: init.signal,
  });
  return Promise.resolve(answer());
}

const respond = (status: number, body: string | null = "{}", type = "application/json") => () =>
  new Response(body, { status, headers: body === null ? {} : { "content-type": type } });

beforeEach(() => {
  // The start installs the same handler (module state is put back after each test).
  setSignedOutHandler(() => useAuth.getState().setSignedOut());
  sent = [];
  answer = respond(200);
  vi.stubGlobal("fetch", vi.fn(recordingFetch));
  useAuth.setState({ user: null, signedOut: false });
});
afterEach(() => vi.unstubAllGlobals());

describe("routes", () => {
  it("lists every operation of api once", () => {
    expect(ROUTE_CASES.map((r) => r.op).sort()).toEqual(Object.keys(api).sort());
  });

  // The answer "{}" decodes for some operations only: these tests look at the requests.
  const sentOnly = (p: Promise<unknown>) => p.catch((e: unknown) => expect(e).toMatchObject({ code: "bad_answer" }));

  it.each(ROUTE_CASES.map((r) => [r.op, r] as const))("%s", async (op, route) => {
    await sentOnly(route.call(api));
    expect(sent).toHaveLength(1);
    const [req] = sent;
    expect({ method: req.method, url: req.url }).toEqual({ method: ROUTES[op].method, url: route.url });
    expect(req.credentials).toBe("same-origin");
    if (route.body === undefined) {
      expect(req.body).toBeUndefined();
      expect(req.headerNames).toEqual([]);
    } else {
      expect(req.body).toEqual(route.body);
      expect(req.headerNames).toEqual(["content-type"]);
      expect(req.contentType).toBe("application/json");
    }
  });

  it.each([
    ["messages without before", () => api.messages("t1"), "GET", "/api/threads/t1/messages", undefined],
    ["messages with before 0", () => api.messages("t1", 0), "GET", "/api/threads/t1/messages", undefined],
    ["catalog without text", () => api.catalog(), "GET", "/api/connectors/catalog", undefined],
    ["catalog with empty text", () => api.catalog(""), "GET", "/api/connectors/catalog", undefined],
    ["usage without month", () => api.usage(), "GET", "/api/usage", undefined],
    ["dirs without path", () => api.dirs(), "GET", "/api/fs/dirs", undefined],
    ["createThread with a title", () => api.createThread("b1", "x"), "POST", "/api/bots/b1/threads", { title: "x" }],
    ["authStart with returnTo", () => api.authStart("http://127.0.0.1:8899/"), "POST", "/api/auth/start", { returnTo: "http://127.0.0.1:8899/" }],
    ["chooseFolder with start", () => api.chooseFolder("/srv"), "POST", "/api/fs/choose-folder", { start: "/srv" }],
    ["one agent of a template", () => api.importKestaTemplate("t1", "writer"), "POST", "/api/templates/t1/import", { agent: "writer" }],
    // Ids are one path segment whatever they hold.
    ["crafted bot id", () => api.deleteBot("../settings"), "DELETE", "/api/bots/..%2Fsettings", undefined],
    ["crafted thread id", () => api.send("t?x=1#f", "hi", "s1"), "POST", "/api/threads/t%3Fx%3D1%23f/messages", { text: "hi", sendId: "s1" }],
    ["crafted task ids", () => api.deleteTask("m/1", "k/../2"), "DELETE", "/api/missions/m%2F1/tasks/k%2F..%2F2", undefined],
    ["crafted request id", () => api.respond("t1", "../../bots/b1", { kind: "deny" }), "POST", "/api/threads/t1/requests/..%2F..%2Fbots%2Fb1", { kind: "deny" }],
  ] as const)("%s", async (_name, call, method, url, body) => {
    await sentOnly(call());
    expect(sent[0]).toMatchObject({ method, url });
    expect(sent[0].body).toEqual(body);
  });
});

describe("answers", () => {
  // A body that does not parse counts as an empty object, which then goes through the operation's decoder.
  it.each([
    ["204 resolves with nothing", respond(204, null), undefined],
    ["200 with an empty body", respond(200, ""), { stopped: false }],
    ["200 with HTML", respond(200, "<html>ok</html>", "text/html"), { stopped: false }],
    ["200 with null", respond(200, "null"), { stopped: false }],
    ["200 with a list", respond(200, "[1,2]"), { stopped: false }],
    ["200 with a record", respond(200, '{"stopped":true,"extra":1}'), { stopped: true, extra: 1 }],
    ["200 with a wrong field", respond(200, '{"stopped":"yes"}'), { stopped: false }],
  ] as const)("%s", async (_name, res, expected) => {
    answer = res;
    await expect(api.interrupt("t1")).resolves.toEqual(expected);
  });

  it.each([
    ["an empty body", ""],
    ["a bot that is not a record", '{"bot":"b1"}'],
    ["a bot without an id", '{"bot":{"name":"Ada"}}'],
    ["a bot whose id is a number", '{"bot":{"id":7,"name":"Ada"}}'],
  ])("rejects an answer without its record: %s", async (_name, body) => {
    answer = respond(200, body);
    await expect(api.patchBot("b1", { pinned: true })).rejects.toMatchObject({ status: 200, code: "bad_answer" });
  });

  it("replaces a record's wrong fields by their defaults and keeps the rest", async () => {
    answer = respond(200, '{"bot":{"id":"b1","name":"Ada","title":{"x":1},"skills":["a",3],"pinned":"yes"}}');
    const { bot } = await api.patchBot("b1", { pinned: true });
    expect(bot).toMatchObject({ id: "b1", name: "Ada", title: "", skills: ["a"], pinned: false, model: null });
  });

  it.each([
    ["400 with error and issues", 400, '{"error":"invalid","issues":["name: required","x"]}', "invalid", ["name: required", "x"]],
    ["issues not a list", 400, '{"error":"invalid","issues":"name"}', "invalid", []],
    ["issues holding non-texts", 400, '{"error":"invalid","issues":["a",3,null]}', "invalid", ["a"]],
    ["500 with HTML", 500, "<h1>Internal</h1>", "request_failed", []],
    ["error body null", 502, "null", "request_failed", []],
    ["error body a number", 500, "42", "request_failed", []],
    ["error body a list", 500, '["bad"]', "request_failed", []],
    ["error code not text", 409, '{"error":{"code":"x"}}', "request_failed", []],
    ["empty error body", 404, "", "request_failed", []],
  ] as const)("%s", async (_name, status, body, code, issues) => {
    answer = respond(status, body);
    const err = await api.deleteBot("b1").catch((e: unknown) => e);
    expect(err).toBeInstanceOf(ApiError);
    expect(err).toMatchObject({ status, code, issues, message: `${status} ${code}` });
    expect(useAuth.getState().signedOut).toBe(false);
  });

  it("sets the signed-out flag before a signed_out answer rejects", async () => {
    useAuth.setState({ user: { id: "u", email: "e", name: "n", picture: null } });
    answer = respond(401, '{"error":"signed_out"}');
    const err = await api.bootstrap().catch((e: unknown) => e);
    expect(err).toMatchObject({ status: 401, code: "signed_out" });
    expect(useAuth.getState()).toMatchObject({ signedOut: true, user: null });
  });

  it("leaves the auth store alone on another 401", async () => {
    answer = respond(401, '{"error":"bad_code"}');
    await expect(api.authSession("x")).rejects.toMatchObject({ status: 401, code: "bad_code" });
    expect(useAuth.getState().signedOut).toBe(false);
  });

  it("passes a network failure through unchanged", async () => {
    const failure = new TypeError("Failed to fetch");
    answer = () => Promise.reject(failure);
    const err = await api.authStatus().catch((e: unknown) => e);
    expect(err).toBe(failure);
    expect(err).not.toBeInstanceOf(ApiError);
  });
});

describe("speak", () => {
  it("resolves with the audio bytes and hands on the signal", async () => {
    answer = () => new Response(new Uint8Array([1, 2, 3]), { status: 200, headers: { "content-type": "audio/mpeg" } });
    const ctl = new AbortController();
    const bytes = await api.speak({ messageId: "m1" }, ctl.signal);
    expect([...new Uint8Array(bytes)]).toEqual([1, 2, 3]);
    expect(sent[0].signal).toBe(ctl.signal);
  });

  it.each([
    ["with a code", '{"error":"no_voice","issues":["x"]}', "no_voice"],
    ["without a body", "", "speak_failed"],
    ["with a JSON null", "null", "speak_failed"],
  ] as const)("rejects %s, issues empty", async (_n, body, code) => {
    answer = respond(503, body);
    await expect(api.speak({ text: "hi" })).rejects.toMatchObject({ status: 503, code, issues: [] });
  });

  it("does not apply the signed-out rule", async () => {
    answer = respond(401, '{"error":"signed_out"}');
    await expect(api.speak({ text: "hi" })).rejects.toMatchObject({ code: "signed_out" });
    expect(useAuth.getState().signedOut).toBe(false);
  });

  it("rejects with the abort error when aborted", async () => {
    answer = () => Promise.reject(new DOMException("aborted", "AbortError"));
    await expect(api.speak({ text: "hi" }, AbortSignal.abort())).rejects.toMatchObject({ name: "AbortError" });
  });
});

describe("the time limit of an answer", () => {
  /** A server that takes the request and never answers: the fetch ends only when its signal aborts. */
  const hang = () => {
    answer = () =>
      new Promise<Response>((_, reject) => {
        const signal = sent[sent.length - 1]!.signal;
        signal?.addEventListener("abort", () => reject(signal.reason));
      });
  };
  afterEach(() => vi.useRealTimers());

  it("gives up a request that has no answer in time with NoAnswer, and not before", async () => {
    vi.useFakeTimers();
    hang();
    let settled: unknown = "pending";
    const pairing = api.pair("ABCD2345", "Phone").catch((e: unknown) => (settled = e));
    await vi.advanceTimersByTimeAsync(ANSWER_LIMIT_MS - 1);
    expect(settled).toBe("pending");
    await vi.advanceTimersByTimeAsync(1);
    await pairing;
    expect(settled).toBeInstanceOf(NoAnswer);
  });

  it("lets a caller's own abort through as the abort it is", async () => {
    vi.useFakeTimers();
    hang();
    const ctl = new AbortController();
    const status = api.authStatus(ctl.signal);
    ctl.abort();
    await expect(status).rejects.toMatchObject({ name: "AbortError" });
  });

  it("keeps no clock running once the answer came", async () => {
    vi.useFakeTimers();
    answer = respond(200, JSON.stringify({ signedIn: false }));
    await api.authStatus();
    expect(vi.getTimerCount()).toBe(0);
  });

  it.each(["chooseFolder", "importTeam", "evaluateMission", "startComputer"] as const)("does not cut %s, which may rightly take long", async (op) => {
    vi.useFakeTimers();
    hang();
    let settled = false;
    const call = { chooseFolder: () => api.chooseFolder(), importTeam: () => api.importTeam("x"), evaluateMission: () => api.evaluateMission("m1"), startComputer: () => api.startComputer("b1") }[op];
    void call().finally(() => (settled = true));
    await vi.advanceTimersByTimeAsync(ANSWER_LIMIT_MS * 4);
    expect(settled).toBe(false);
    expect(sent[0]!.signal ?? null).toBeNull();
  });
});

describe("base", () => {
  it("uses the page's origin when nothing was injected", () => {
    expect(API_BASE).toBe("");
    expect(CREDENTIALS).toBe("same-origin");
    expect(apiUrl("/api/attachments/a.png")).toBe("/api/attachments/a.png");
  });

  it("fixes the injected origin once, with credentials", async () => {
    vi.resetModules();
    (window as unknown as { __TVN_API_BASE__?: string }).__TVN_API_BASE__ = "http://127.0.0.1:8899";
    try {
      const mod = await import("./api");
      expect(mod.CREDENTIALS).toBe("include");
      expect(mod.apiUrl("/api/attachments/a.png")).toBe("http://127.0.0.1:8899/api/attachments/a.png");
      expect(mod.apiUrl("https://cdn.test/a.png")).toBe("https://cdn.test/a.png");
      expect(mod.apiUrl("/other")).toBe("/other");
      (window as unknown as { __TVN_API_BASE__?: string }).__TVN_API_BASE__ = "http://127.0.0.1:1";
      await mod.api.authStatus();
      expect(sent[0]).toMatchObject({ url: "http://127.0.0.1:8899/api/auth/status", credentials: "include" });
    } finally {
      delete (window as unknown as { __TVN_API_BASE__?: string }).__TVN_API_BASE__;
    }
  });
});
