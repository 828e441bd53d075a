import { describe, expect, it, vi } from "vitest";
import { ANSWERS } from "./answers";
import { BAD, decodeTally, type Decoder } from "./decode";
import { decodeFrame } from "./frames";
import {
  decodeBootstrap,
  decodeBot,
  decodeChannel,
  decodeMessage,
  decodeMission,
  decodeRoutine,
  decodeTask,
  decodeThread,
} from "./records";

vi.spyOn(console, "warn").mockImplementation(() => {});

const bot = { id: "b1", name: "Ada", title: "Writer", color: "blue", skills: ["s"], model: null, connectors: null };
const thread = { id: "t1", ownerKind: "bot", ownerId: "b1", title: "", archived: false, createdAt: 1, updatedAt: 2, lastReadAt: 1 };
const channel = { id: "c1", name: "ops", description: "", members: ["b1"], responder: { kind: "everyone" } };
const message = { id: "m1", threadId: "t1", role: "bot", kind: "text", text: "hi", at: 5, attachments: [], card: null };
const schedule = { kind: "weekly", days: [1], time: "09:00" };
const routine = { id: "r1", name: "Daily", prompt: "p", target: { kind: "bot", id: "b1" }, schedule, timezone: "UTC" };
const mission = { id: "x1", name: "M", channelId: "c1", commanderId: "b1", threadId: "t1", status: "active", evalSchedule: null };
const task = { id: "k1", missionId: "x1", title: "T", status: "todo", position: 1, assigneeId: null };
const card = (c: object) => ({ ...message, kind: "card", text: "the card's text", card: c });

type Row = [what: string, decoder: Decoder<unknown>, input: unknown, expected: "dropped" | Record<string, unknown>];

// Each malformed record is either dropped (BAD) or comes out with the wrong field replaced.
const ROWS: Row[] = [
  ["Bot: not a record", decodeBot, "b1", "dropped"],
  ["Bot: id a number", decodeBot, { ...bot, id: 1 }, "dropped"],
  ["Bot: id empty", decodeBot, { ...bot, id: "" }, "dropped"],
  ["Bot: title an object", decodeBot, { ...bot, title: { text: "x" } }, { title: "", name: "Ada" }],
  ["Bot: name null", decodeBot, { ...bot, name: null }, { name: "" }],
  ["Bot: colour unknown", decodeBot, { ...bot, color: "mauve" }, { color: "green" }],
  ["Bot: skills a text", decodeBot, { ...bot, skills: "s" }, { skills: [] }],
  ["Bot: skills with a number", decodeBot, { ...bot, skills: ["s", 2] }, { skills: ["s"] }],
  ["Bot: model without engine", decodeBot, { ...bot, model: { model: "m" } }, { model: null }],
  ["Bot: connectors an object", decodeBot, { ...bot, connectors: {} }, { connectors: [] }],
  ["Bot: pinned a text", decodeBot, { ...bot, pinned: "true" }, { pinned: false }],
  // Never less care than the server may apply; otherwise what a new bot has.
  ["Bot: approval mode unknown", decodeBot, { ...bot, approvalMode: "yolo" }, { approvalMode: "ask" }],
  ["Bot: notifications a text", decodeBot, { ...bot, notifications: "no" }, { notifications: true }],
  ["Bot: avatar a number", decodeBot, { ...bot, avatarUrl: 3 }, { avatarUrl: undefined }],
  ["Bot: createdAt a text", decodeBot, { ...bot, createdAt: "yesterday" }, { createdAt: 0 }],
  ["Thread: owner kind unknown", decodeThread, { ...thread, ownerKind: "team" }, "dropped"],
  ["Thread: owner missing", decodeThread, { ...thread, ownerId: undefined }, "dropped"],
  ["Thread: title a list", decodeThread, { ...thread, title: ["x"] }, { title: "" }],
  ["Thread: updatedAt NaN text", decodeThread, { ...thread, updatedAt: "NaN" }, { updatedAt: 0 }],
  ["Channel: description an object", decodeChannel, { ...channel, description: { a: 1 } }, { description: "" }],
  ["Channel: members a text", decodeChannel, { ...channel, members: "b1" }, { members: [] }],
  ["Channel: responder unknown", decodeChannel, { ...channel, responder: { kind: "loudest" } }, { responder: { kind: "mentions" } }],
  ["Channel: member responder without bot", decodeChannel, { ...channel, responder: { kind: "member" } }, { responder: { kind: "mentions" } }],
  ["Message: thread missing", decodeMessage, { ...message, threadId: null }, "dropped"],
  ["Message: role unknown", decodeMessage, { ...message, role: "admin" }, "dropped"],
  ["Message: text a number", decodeMessage, { ...message, text: 42 }, { text: "" }],
  ["Message: kind unknown", decodeMessage, { ...message, kind: "html" }, { kind: "system" }],
  ["Message: attachments a record", decodeMessage, { ...message, attachments: { url: "/api/x" } }, { attachments: [] }],
  ["Message: attachment without url", decodeMessage, { ...message, attachments: [{ kind: "image" }] }, { attachments: [] }],
  ["Message: tool a text", decodeMessage, { ...message, tool: "shell" }, { tool: undefined }],
  ["Mission: commander missing", decodeMission, { ...mission, commanderId: 5 }, "dropped"],
  ["Mission: status unknown", decodeMission, { ...mission, status: "won" }, { status: "paused" }],
  ["Mission: progress a text", decodeMission, { ...mission, progress: "50%" }, { progress: null }],
  ["Mission: schedule malformed", decodeMission, { ...mission, evalSchedule: { kind: "weekly", days: "mon" } }, { evalSchedule: null }],
  ["MissionTask: mission missing", decodeTask, { ...task, missionId: undefined }, "dropped"],
  ["MissionTask: status unknown", decodeTask, { ...task, status: "doing" }, { status: "backlog" }],
  ["MissionTask: title an object", decodeTask, { ...task, title: {} }, { title: "" }],
  ["MissionTask: position a text", decodeTask, { ...task, position: "1" }, { position: 0 }],
  ["Routine: target missing", decodeRoutine, { ...routine, target: null }, "dropped"],
  ["Routine: schedule unknown kind", decodeRoutine, { ...routine, schedule: { kind: "hourly" } }, "dropped"],
  ["Routine: weekly time malformed", decodeRoutine, { ...routine, schedule: { ...schedule, time: 9 } }, "dropped"],
  ["Routine: interval of zero minutes", decodeRoutine, { ...routine, schedule: { kind: "interval", everyMinutes: 0 } }, "dropped"],
  ["Routine: name an object", decodeRoutine, { ...routine, name: { x: 1 } }, { name: "" }],
  ["Routine: enabled a text", decodeRoutine, { ...routine, enabled: "yes" }, { enabled: false }],
  // A card that fails its shape check leaves its message with its text and no card.
  ["Card: approval without request", decodeMessage, card({ type: "approval", tool: "shell", summary: "s", status: "pending" }), { card: null, text: "the card's text" }],
  ["Card: question options a text", decodeMessage, card({ type: "question", requestId: "q", questions: [{ question: "?", options: "a" }], status: "pending" }), { card: null }],
  ["Card: skill body a number", decodeMessage, card({ type: "skill", name: "n", description: "d", body: 1, status: "pending" }), { card: null }],
  ["Card: routine schedule malformed", decodeMessage, card({ type: "routine", name: "n", schedule: { kind: "x" }, timezone: "UTC", prompt: "p", status: "pending" }), { card: null }],
  ["Card: delegation without thread", decodeMessage, card({ type: "delegation", toBotId: "b", toName: "B", task: "t", status: "done" }), { card: null }],
  ["Card: a text", decodeMessage, card("approval" as never), { card: null }],
  // Without a text of its own, the message says which field its card lacks.
  [
    "Card: approval without request, empty text",
    decodeMessage,
    { ...card({ type: "approval", tool: "shell", summary: "s", status: "pending" }), text: " " },
    { card: null, text: "This card couldn't be shown: it has no requestId." },
  ],
  [
    "Card: skill body a number, no text",
    decodeMessage,
    { ...card({ type: "skill", name: "n", description: "d", body: 1, status: "pending" }), text: "" },
    { card: null, text: "This card couldn't be shown: its body is not in the expected form." },
  ],
  ["Card: type not a text", decodeMessage, card({ type: 3 }), { card: null }],
  // Team files as the server previews them.
  ["Team preview: text missing", ANSWERS.previewTeam, { name: "T", bots: [] }, "dropped"],
  ["Team preview: bots an object", ANSWERS.previewTeam, { text: "x", bots: { a: 1 } }, { bots: [], channels: [], skills: [] }],
  ["Team preview: a bot's name an object", ANSWERS.previewTeam, { text: "x", bots: [{ key: "a", name: {}, connectors: "all" }] }, { bots: [{ key: "a", name: "", approvalMode: "ask", connectors: [] }] }],
  ["Team preview: channel members a text", ANSWERS.previewTeam, { text: "x", channels: [{ key: "c", name: "c", members: "a" }] }, { channels: [{ key: "c", name: "c", members: [] }] }],
  ["Team preview: a routine without schedule", ANSWERS.previewTeam, { text: "x", routines: [{ name: "r", target: "a" }] }, { routines: [] }],
  ["Team preview: warnings with a number", ANSWERS.previewTeam, { text: "x", warnings: ["w", 4] }, { warnings: ["w"] }],
];

describe("decoding malformed records", () => {
  it.each(ROWS)("%s", (_what, decode, input, expected) => {
    const before = decodeTally().dropped + decodeTally().defaulted;
    const got = decode(input);
    if (expected === "dropped") {
      // Counted by the list or the answer that held it.
      expect(got).toBe(BAD);
      return;
    }
    expect(got).not.toBe(BAD);
    const present = Object.entries(expected).filter(([, v]) => v !== undefined);
    expect(got).toMatchObject(Object.fromEntries(present));
    for (const [k, v] of Object.entries(expected)) if (v === undefined) expect(got).not.toHaveProperty(k);
    expect(decodeTally().dropped + decodeTally().defaulted).toBeGreaterThan(before);
  });

  // Fields the views only test for being true take any value; a card type without a view passes as it is.
  it.each([
    ["skill replaces a text", { type: "skill", name: "n", description: "d", body: "b", status: "pending", replaces: "yes" }],
    ["approval allowSession a number", { type: "approval", requestId: "r", tool: "shell", summary: "s", status: "pending", allowSession: 1 }],
    ["a type without a view", { type: "poll", anything: 1 }],
  ])("keeps a card: %s", (_what, c) => {
    expect(decodeMessage(card(c))).toMatchObject({ card: c });
  });

  it("passes well-formed records through with nothing counted and keeps keys it does not read", () => {
    const before = decodeTally();
    for (const [d, v] of [
      [decodeBot, bot],
      [decodeThread, thread],
      [decodeChannel, channel],
      [decodeMessage, message],
      [decodeRoutine, routine],
      [decodeMission, mission],
      [decodeTask, task],
    ] as const)
      expect(d({ ...v, extra: 1 })).toMatchObject({ ...v, extra: 1 });
    expect(decodeTally()).toEqual(before);
  });

  it("keeps a snapshot whose lists hold bad records, without them", () => {
    const snap = decodeBootstrap({
      bots: [bot, { id: 4 }, null],
      threads: [thread, { ...thread, id: "t2", ownerKind: 1 }],
      channels: "none",
      settings: { theme: "neon", profileName: 3 },
    });
    expect(snap).toMatchObject({
      bots: [bot],
      threads: [thread],
      channels: [],
      missions: [],
      settings: { theme: "system", profileName: "", monthlyCapUsd: null, hostComputer: false },
    });
    expect(decodeBootstrap({ bots: {}, threads: [] })).toBe(BAD);
  });

  it("drops a live frame whose record is malformed and fixes one whose field is", () => {
    expect(decodeFrame(JSON.stringify({ kind: "bot", bot: { id: 5 } }))).toEqual({ dropped: 'malformed "bot"' });
    const fixed = decodeFrame(JSON.stringify({ kind: "bot", bot: { ...bot, title: { x: 1 } } }));
    expect(fixed).toMatchObject({ frame: { kind: "bot", bot: { id: "b1", title: "" } } });
    expect(decodeFrame(JSON.stringify({ kind: "message", message: { ...message, card: { type: "delegation" } } }))).toMatchObject({
      frame: { message: { id: "m1", card: null } },
    });
  });

  it("never throws on any JSON value", () => {
    const values: unknown[] = [null, 0, "", [], {}, [null], { id: {} }, JSON.parse(`{"__proto__":{"id":"x"}}`), { id: "x", toString: 1 }];
    for (const d of [decodeBot, decodeThread, decodeChannel, decodeMessage, decodeMission, decodeTask, decodeRoutine, decodeBootstrap])
      for (const v of values) expect(() => d(v)).not.toThrow();
    for (const d of Object.values(ANSWERS) as Decoder<unknown>[]) for (const v of values) expect(() => d(v)).not.toThrow();
  });
});

// Records the wire allows at its edges: each decodes unchanged, with nothing dropped or replaced.
const run = { id: "u1", status: "skipped", startedAt: 1, trigger: "schedule", threadId: "", summary: "The routine's target no longer exists." };
const EDGES: [what: string, decoder: Decoder<unknown>, input: Record<string, unknown>][] = [
  ["a run without a conversation", ANSWERS.routineRuns, { runs: [run] }],
  ["Run now answered with a run without a conversation", ANSWERS.runRoutine, { run }],
  ["a run with an empty summary and a free trigger", ANSWERS.routineRuns, { runs: [{ ...run, status: "done", threadId: "t1", trigger: "by hand", summary: "" }] }],
  ["a planned run of a routine the store may not hold", ANSWERS.calendar, { occurrences: [{ routineId: "gone", at: 5 }] }],
  ["a webhook never delivered, a delivery of another status", ANSWERS.webhookDeliveries, { deliveries: [{ id: "d", receivedAt: 1, status: "queued" }] }],
  ["a mission run without progress", ANSWERS.missionRuns, { runs: [{ id: "v", status: "running", trigger: "x", progress: null, startedAt: 1, summary: "" }] }],
  ["a bot with no model, voice or avatar, every app and no kesta", decodeBot, { ...bot, title: "", model: null, voice: null, connectors: null, section: null, cwd: null, missionId: null }],
  ["a bot allowed no app, with a voice not yet chosen", decodeBot, { ...bot, connectors: [], voice: { provider: "macos", voice: "" } }],
  ["an untitled thread", decodeThread, { ...thread, title: "" }],
  ["a channel with no members or kesta", decodeChannel, { ...channel, members: [], section: null, cwd: null, missionId: null }],
  ["a bot's message written as the person, with an attachment of another kind", decodeMessage, { ...message, role: "user", botId: "b1", text: "", attachments: [{ kind: "file", url: "/api/attachments/x" }] }],
  ["a card of free status texts", decodeMessage, card({ type: "connector", slug: "gh", name: "GitHub", status: "offered" })],
  ["a run card started by hand", decodeMessage, card({ type: "routine.run", routineName: "R", trigger: "manual", status: "skipped" })],
  ["a routine with no next or last run and no limit", decodeRoutine, { ...routine, nextRunAt: null, lastRunAt: null, runLimitMinutes: null, enabled: false }],
  ["a routine aimed at a deleted channel", decodeRoutine, { ...routine, target: { kind: "channel", id: "gone" }, schedule: { kind: "manual" } }],
  ["a mission without progress or evaluations", decodeMission, { ...mission, progress: null, nextEvalAt: null, description: "" }],
  ["an unassigned task with no conversation or result", decodeTask, { ...task, threadId: null, result: null, startedAt: null, completedAt: null }],
  ["a snapshot with only its two lists", decodeBootstrap, { bots: [], threads: [] }],
  ["the signed-out status", ANSWERS.authStatus, { signedIn: false, user: null }],
  ["a user without a picture", ANSWERS.authSession, { signedIn: true, user: { id: "u", email: "a@b", name: "", picture: null } }],
  ["a pairing code without a host", ANSWERS.createPairingCode, { code: "123456", expiresAt: 1, host: null, url: null }],
  ["a folder at the top", ANSWERS.dirs, { path: "/", parent: null, home: "/home/a", dirs: [] }],
  ["a notes edit by the person that removed text", ANSWERS.notesHistory, { edits: [{ id: "e", actor: "you", topic: "core", chars: -4, at: 1 }] }],
  ["a template needing no service", ANSWERS.kestaTemplates, { templates: [{ id: "t", name: "T", description: "", category: "", icon: "", agents: [] }] }],
  ["a team file whose bot may use every app", ANSWERS.previewTeam, { text: "x", bots: [{ key: "a", name: "A", approvalMode: "ask", connectors: null }] }],
];

describe("decoding records the wire allows at its edges", () => {
  it.each(EDGES)("keeps %s", (_what, decode, input) => {
    const before = decodeTally();
    expect(decode(input)).toMatchObject(input);
    expect(decodeTally()).toEqual(before);
  });

  it.each([
    ["a notification without a thread", { kind: "notify", notification: { id: "n", title: "T", body: "" } }],
    ["a turn that ended", { kind: "turn", threadId: "t1", botId: "b1", live: null }],
    ["a run frame with fields of its own", { kind: "routine.run", run: { threadId: "" } }],
    ["a delta of a bot's turn", { kind: "runtime", event: { type: "content.delta", threadId: "t1", botId: "b1", streamKind: "reasoning_text", delta: "" } }],
    ["a runtime event nobody reads", { kind: "runtime", event: { type: "tool.started", x: 1 } }],
  ])("keeps the frame: %s", (_what, frame) => {
    expect(decodeFrame(JSON.stringify(frame))).toEqual({ frame });
  });
});
