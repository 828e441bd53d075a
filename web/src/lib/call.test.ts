import { describe, expect, it } from "vitest";
import type { ApprovalCard, Message, SpeakInput } from "@tolvane/wire";
import {
  ANSWER_FAILED,
  ASK_AGAIN,
  CallController,
  NOT_SENT,
  PROGRESS_GAP_MS,
  approvalPrompt,
  parseApprovalReply,
  progressLine,
  recognitionLanguage,
  type CallPhase,
} from "./call";

describe("parseApprovalReply", () => {
  it.each([
    ["yes, go ahead", "allow"],
    ["OK", "allow"],
    ["  Sure thing ", "allow"],
    ["'yes'", "allow"],
    ["no, don't", "deny"],
    ["don't allow it", "deny"],
    ["don’t allow it", "deny"],
    ["DON‘T ALLOW IT", "deny"],
    ["donʼt do it", "deny"],
    ["stop", "deny"],
    ["nope", "deny"],
    ["not allowed", null],
    ["not approved", null],
    ["not now", null],
    ["yes, no", null],
    ["hmm, maybe", null],
    ["wait what", null],
    ["I can't allow that", null],
    ["I can’t allow that", null],
    ["I cannot allow that", null],
    ["I won't approve it", null],
    ["never allow that", null],
    ["bananas", null],
    ["", null],
    // "no" and "ok" inside other words are not replies.
    ["know nothing", null],
    ["token", null],
  ] as const)("%j → %s", (text, expected) => {
    expect(parseApprovalReply(text)).toBe(expected);
  });
});

const approval = (over: Partial<ApprovalCard> = {}): ApprovalCard => ({
  type: "approval",
  requestId: "r1",
  tool: "shell",
  summary: "",
  allowSession: false,
  status: "pending",
  ...over,
});

describe("approvalPrompt", () => {
  it.each([
    [139, false],
    [140, false],
    [141, true],
  ])("a command of %i characters is cut: %s", (n, cut) => {
    const command = "x".repeat(n);
    const said = approvalPrompt("Rex", approval({ command: { command } }));
    const what = cut ? "x".repeat(140) + "…" : command;
    expect(said).toBe(`Rex wants to run a command: ${what}. Should I allow it? Say allow or deny.`);
  });

  it("never halves a character outside the basic plane", () => {
    const said = approvalPrompt("Rex", approval({ command: { command: "😀".repeat(141) } }));
    expect(said).toContain("😀".repeat(140) + "….");
  });

  it("uses the summary, else the tool", () => {
    expect(approvalPrompt("Rex", approval({ tool: "web_fetch", summary: "fetch a page" }))).toBe(
      "Rex wants to fetch a page. Should I allow it? Say allow or deny.",
    );
    expect(approvalPrompt("Rex", approval({ tool: "web_fetch" }))).toBe(
      "Rex wants to use web_fetch. Should I allow it? Say allow or deny.",
    );
  });
});

describe("progressLine", () => {
  it.each([
    ["memory_read", "Read notes."],
    ["mcp__computer__screenshot", "Looked at the screen."],
    ["shell", "Running a command."],
    ["Bash", "Running a command."],
    ["web_fetch", null],
  ])("%s → %s", (tool, line) => {
    expect(progressLine(tool)).toBe(line);
  });
});

describe("recognitionLanguage", () => {
  it.each([
    ["de-DE", "de-DE"],
    ["en-gb", "en-GB"],
    ["C", "en-US"],
    ["C.UTF-8", "en-US"],
    ["", "en-US"],
    [undefined, "en-US"],
  ])("%j → %s", (lang, expected) => {
    expect(recognitionLanguage(lang)).toBe(expected);
  });
});

// ---------------------------------------------------------------- controller

const START = 100_000;

function deferred() {
  let resolve!: () => void;
  let reject!: (e: unknown) => void;
  const promise = new Promise<void>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

const flush = () => new Promise((r) => setTimeout(r, 0));

/** A controller whose `speak` waits until the test finishes the utterance. */
function harness(opts: { send?: () => Promise<void>; respond?: () => Promise<void> } = {}) {
  const said: SpeakInput[] = [];
  const playing: ReturnType<typeof deferred>[] = [];
  const phases: CallPhase[] = [];
  const mic: boolean[] = [];
  const sent: string[] = [];
  const answers: [string, boolean][] = [];
  let clock = START + 10_000;
  const call = new CallController(
    {
      botName: "Rex",
      speak: (input) => {
        said.push(input);
        const d = deferred();
        playing.push(d);
        return d.promise;
      },
      send: async (text) => {
        sent.push(text);
        await opts.send?.();
      },
      respond: async (id, allow) => {
        answers.push([id, allow]);
        await opts.respond?.();
      },
      listen: (on) => mic.push(on),
      onPhase: (p) => phases.push(p),
      now: () => clock,
    },
    START,
    "bot-rex",
  );
  /** Finishes what plays now and lets the controller go on. */
  const finish = async (fail = false) => {
    const d = playing.shift();
    if (!d) throw new Error("nothing is playing");
    if (fail) d.reject(new Error("speak failed"));
    else d.resolve();
    await flush();
  };
  const texts = () => said.map((s) => s.text ?? `#${s.messageId}`);
  return {
    call, said, texts, phases, mic, sent, answers, finish,
    tick: (ms: number) => void (clock += ms),
  };
}

const msg = (over: Partial<Message>): Message => ({
  id: "m1",
  threadId: "t1",
  role: "bot",
  kind: "text",
  text: "Hello there",
  botId: "bot-rex",
  at: START + 1,
  attachments: [],
  card: null,
  ...over,
});

const approvalMsg = (status: ApprovalCard["status"], over: Partial<ApprovalCard> = {}) =>
  msg({ id: "card1", kind: "card", text: "", card: approval({ status, summary: "delete the logs", ...over }) });

const tool = (id: string, name: string, ok?: boolean) =>
  msg({ id, kind: "activity", text: "", tool: ok === undefined ? { name } : { name, ok } });

describe("CallController", () => {
  it("greets, then listens; phases are reported only when they change", async () => {
    const h = harness();
    h.call.start("Hi, it's Rex. What can I do for you?");
    expect(h.call.phase).toBe("speaking");
    expect(h.said).toEqual([{ text: "Hi, it's Rex. What can I do for you?", botId: "bot-rex" }]);
    expect(h.mic).toEqual([false]);
    await h.finish();
    expect(h.call.phase).toBe("listening");
    expect(h.phases).toEqual(["speaking", "listening"]);
    expect(h.mic).toEqual([false, true]);
  });

  it("says queued entries in order, one at a time, going on after a failed utterance", async () => {
    const h = harness();
    h.call.start("hi");
    h.call.observe(msg({ id: "a" }));
    h.call.observe(msg({ id: "b", botId: undefined }));
    expect(h.said).toHaveLength(1);
    await h.finish(true);
    expect(h.said[1]).toEqual({ messageId: "a", botId: "bot-rex" });
    await h.finish();
    expect(h.said[2]).toEqual({ messageId: "b", botId: "bot-rex" });
    await h.finish();
    expect(h.phases).toEqual(["speaking", "listening"]);
  });

  it("reads a reply once, and never one from before the call", async () => {
    const h = harness();
    h.call.start();
    h.call.observe(msg({ id: "old", at: START - 1 }));
    h.call.observe(msg({ id: "blank", text: "  " }));
    h.call.observe(msg({ id: "mine", role: "user", botId: undefined }));
    const reply = msg({ id: "new" });
    h.call.observe(reply);
    h.call.observe({ ...reply, text: "Hello there, patched" });
    h.call.observe({ ...reply });
    expect(h.texts()).toEqual(["#new"]);
  });

  it("gives at most one progress line per gap, none for unknown tools, none while speaking", async () => {
    const h = harness();
    h.call.start();
    h.call.observe(tool("t1", "web_fetch"));
    h.call.observe(tool("t2", "memory_read", true));
    expect(h.said).toEqual([]);
    h.call.observe(tool("t3", "shell"));
    expect(h.texts()).toEqual(["Running a command."]);
    await h.finish();
    h.tick(PROGRESS_GAP_MS);
    h.call.observe(tool("t4", "memory_read"));
    expect(h.said).toHaveLength(1);
    h.tick(1);
    h.call.observe(msg({ id: "reply" }));
    // Something is being said: the tool is passed over for good.
    h.call.observe(tool("t5", "memory_read"));
    await h.finish();
    h.call.observe(tool("t5", "memory_read"));
    expect(h.texts()).toEqual(["Running a command.", "#reply"]);
    h.call.observe(tool("t6", "memory_read"));
    expect(h.texts()).toEqual(["Running a command.", "#reply", "Read notes."]);
  });

  it("asks a permission request aloud once and answers it by voice", async () => {
    const h = harness();
    h.call.start();
    h.call.observe(approvalMsg("pending"));
    expect(h.texts()).toEqual(["Rex wants to delete the logs. Should I allow it? Say allow or deny."]);
    await h.finish();
    expect(h.call.phase).toBe("approval");
    expect(h.call.approval).toEqual({ requestId: "r1", messageId: "card1" });
    h.call.observe(approvalMsg("pending"));
    expect(h.said).toHaveLength(1);

    await h.call.heard("hmm, maybe");
    expect(h.texts()[1]).toBe(ASK_AGAIN);
    expect(h.sent).toEqual([]);
    await h.finish();
    expect(h.call.phase).toBe("approval");

    await h.call.heard("yes please");
    expect(h.answers).toEqual([["r1", true]]);
    expect(h.texts()[2]).toBe("Allowed.");
    h.call.observe(approvalMsg("allowed"));
    await h.finish();
    expect(h.call.phase).toBe("listening");
    expect(h.call.approval).toBeNull();
  });

  it("says it could not pass a spoken answer on instead of reporting it done", async () => {
    const h = harness({ respond: () => Promise.reject(new Error("409 already_resolved")) });
    h.call.start();
    h.call.observe(approvalMsg("pending"));
    await h.finish();
    await h.call.heard("no");
    expect(h.answers).toEqual([["r1", false]]);
    expect(h.texts()).toEqual([expect.any(String), ANSWER_FAILED]);
  });

  it("drops the spoken question when the request is answered on screen", async () => {
    const h = harness();
    h.call.start();
    h.call.observe(approvalMsg("pending"));
    await h.finish();
    h.call.observe(approvalMsg("denied"));
    expect(h.call.phase).toBe("listening");
    expect(h.said).toHaveLength(1);
    await h.call.heard("yes");
    expect(h.answers).toEqual([]);
    expect(h.sent).toEqual(["yes"]);
  });

  it("sends what was heard, and says so when the send fails", async () => {
    const h = harness({ send: () => Promise.reject(new Error("offline")) });
    h.call.start();
    await h.call.heard("   ");
    await h.call.heard("  what's the weather ");
    expect(h.sent).toEqual(["what's the weather"]);
    expect(h.texts()).toEqual([NOT_SENT]);
  });

  it("ends at once: the queue is dropped and later arrivals are ignored", async () => {
    const h = harness();
    h.call.start("hi");
    h.call.observe(msg({ id: "a" }));
    h.call.end();
    expect(h.call.phase).toBe("idle");
    expect(h.mic.at(-1)).toBe(false);
    await h.finish();
    h.call.observe(msg({ id: "b" }));
    await h.call.heard("hello");
    expect(h.texts()).toEqual(["hi"]);
    expect(h.sent).toEqual([]);
    expect(h.phases).toEqual(["speaking", "idle"]);
  });
});
