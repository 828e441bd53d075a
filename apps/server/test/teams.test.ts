// Team files: the largest file the client admits travels whole, imports keep
// skills switched off and routines paused, and addresses are fetched only
// where a test placed a file.
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import type { RunningServer } from "../src/app.js";
import { Client, startSignedIn, type Res } from "./helpers.js";
import type { Bot, Channel, Routine, Skill } from "@tolvane/wire";

let srv: RunningServer;
let c: Client;
beforeEach(async () => {
  ({ srv, c } = await startSignedIn());
});
afterEach(() => srv.close());

async function exported(): Promise<string> {
  const bot = (await c.post("/api/bots", { name: "Ada", section: "Ops" })).json.bot;
  await c.put("/api/skills/notes", { description: "Take notes.", body: "# Notes" });
  await c.patch(`/api/bots/${bot.id}`, { skills: ["notes"] });
  await c.post("/api/routines", { name: "Daily", prompt: "Go", target: { kind: "bot", id: bot.id }, schedule: { kind: "weekly", days: [1], time: "09:00" }, timezone: "UTC", runLimitMinutes: null });
  return (await c.post("/api/teams/export", { section: "Ops" })).json.markdown;
}

describe("team files", () => {
  it.each([
    ["quotes", '"'],
    ["line breaks", "\n"],
    ["control characters", "\u0001"],
  ])("previews and imports a 1,000,000-character file full of %s", async (_, pad) => {
    const markdown = await exported();
    const text = pad.repeat(1_000_000 - markdown.length) + markdown;
    expect(text).toHaveLength(1_000_000);
    const preview = await c.post("/api/teams/preview", { text });
    expect(preview.status).toBe(200);
    expect(preview.json.text).toBe(text);
    expect((await c.post("/api/teams/import", { text: preview.json.text })).status).toBe(200);
    expect((await c.post("/api/teams/preview", { text: text + "x" })).json.issues).toEqual(["text must be at most 1000000 characters"]);
  });

  it("creates imported bots with skills off and routines paused, each sent as its frame", async () => {
    const markdown = await exported();
    const stream = await c.stream();
    await stream.until((f) => f.kind === "hello");
    await c.post("/api/teams/import", { text: markdown });
    await stream.until((f) => f.kind === "routine");
    expect(stream.frames.slice(1).map((f) => f.kind)).toEqual(["bot", "thread", "routine"]);
    stream.close();
    const snap = (await c.get("/api/bootstrap")).json;
    const copies = snap.bots.filter((b: { name: string }) => b.name === "Ada");
    expect(copies.map((b: { skills: string[] }) => b.skills)).toEqual([["notes"], []]);
    expect(snap.routines.map((r: { enabled: boolean }) => r.enabled)).toEqual([true, false]);
  });

  it("reads a file from an address only where the test controls placed one", async () => {
    const markdown = await exported();
    const url = "https://example.com/team.md";
    expect((await c.post("/api/teams/preview", { url })).status).toBe(400);
    await c.post("/__test/team-address", { url, text: markdown });
    const preview = (await c.post("/api/teams/preview", { url })).json;
    expect(preview).toMatchObject({ name: "Ops", text: markdown });
  });
});

describe("every team a workspace shares comes back", () => {
  type Snap = { bots: Bot[]; channels: Channel[]; routines: Routine[] };
  const bot = async (body: Record<string, unknown>, patch: Record<string, unknown> = {}): Promise<Bot> => {
    const made = (await c.post("/api/bots", body)).json.bot as Bot;
    if (Object.keys(patch).length) expect((await c.patch(`/api/bots/${made.id}`, patch)).status).toBe(200);
    return made;
  };
  const channel = async (body: Record<string, unknown>): Promise<Channel> => (await c.post("/api/channels", body)).json.channel;
  const routine = async (name: string, target: { kind: string; id: string }, schedule: Record<string, unknown>) => {
    const r = await c.post("/api/routines", { name, prompt: `Run ${name}.`, target, schedule, timezone: "Europe/Oslo", runLimitMinutes: null });
    expect(r.status).toBe(200);
    return r.json.routine as Routine;
  };
  const mission = async (name: string, bots: string[]) => {
    const r = await c.post("/api/missions", {
      name,
      description: "",
      goal: "Ship it",
      folder: "/tmp",
      bots,
      commanderModel: { engineId: "echo", model: "echo-1" },
      timezone: "UTC",
      autoContinue: true,
      evalSchedule: null,
      maxRunsPerDay: 2,
    });
    expect(r.status).toBe(200);
    return r.json.mission as { channelId: string; commanderId: string };
  };
  const weekly = { kind: "weekly", days: [1, 3], time: "09:30" };

  const workspaces: [string, () => Promise<void>, { name?: string; description?: string }?][] = [
    [
      "bots with and without kestas, channels and routines aimed at each",
      async () => {
        const ada = await bot({ name: "Ada", section: "Ops", title: "Lead", soul: "Careful.\nThorough.", approvalMode: "full" }, { chiefOfStaff: true, connectors: ["github"] });
        const bo = await bot({ name: "Bo" }, { hidden: true, connectors: [] });
        const cy = await bot({ name: "Cy", section: "Art" });
        const ops = await channel({ name: "ops", section: "Ops", description: "Operations", instructions: "Be brief.", members: [ada.id, bo.id] });
        const lobby = await channel({ name: "lobby", members: [bo.id, cy.id] });
        await channel({ name: "empty", section: "Art", members: [] });
        await routine("Standup", { kind: "bot", id: ada.id }, weekly);
        await routine("Digest", { kind: "channel", id: ops.id }, { kind: "cron", expr: "0 8 * * 1-5" });
        await routine("Sweep", { kind: "bot", id: bo.id }, { kind: "interval", everyMinutes: 90, startAt: Date.UTC(2030, 0, 1) });
        await routine("Hello", { kind: "channel", id: lobby.id }, { kind: "once", at: Date.UTC(2030, 5, 1) });
        await routine("Sketch", { kind: "bot", id: cy.id }, { kind: "manual" });
      },
    ],
    [
      "missions with their channels, before and among the shared ones",
      async () => {
        const rory = await bot({ name: "Rory" });
        const mia = await bot({ name: "Mia", section: "Ops" });
        const launch = await mission("Launch", [rory.id, mia.id]);
        const general = await channel({ name: "general", members: [rory.id] });
        const ops = await channel({ name: "ops", section: "Ops", members: [mia.id, launch.commanderId] });
        await mission("Later", [mia.id]);
        await routine("Mission check", { kind: "channel", id: launch.channelId }, weekly);
        await routine("Commander check", { kind: "bot", id: launch.commanderId }, weekly);
        await routine("General", { kind: "channel", id: general.id }, weekly);
        await routine("Ops", { kind: "channel", id: ops.id }, { kind: "manual" });
        await routine("Rory", { kind: "bot", id: rory.id }, { kind: "manual" });
      },
    ],
    [
      "skills, a missing skill, a template's kesta and a routine with a webhook",
      async () => {
        await c.put("/api/skills/notes", { description: "Take notes.", body: "# Notes\n\n```\ncode\n```" });
        await c.put("/api/skills/unused", { description: "Nobody uses it.", body: "-" });
        const ada = await bot({ name: "Ada", section: "Ops" }, { skills: ["notes", "gone"] });
        expect((await c.post("/api/templates/outbound/import")).status).toBe(200);
        const r = await routine("Hooked", { kind: "bot", id: ada.id }, { kind: "manual" });
        expect((await c.post(`/api/routines/${r.id}/webhooks`, { name: "CI" })).status).toBe(200);
      },
    ],
    [
      "names with backticks and blanks, and a description that holds a team block",
      async () => {
        await bot({ name: "`Tick` ```tolvane-team", section: "   " });
        await bot({ name: "Pad", section: "  Spaced  " });
      },
      { description: 'Try this:\n```tolvane-team\n{"version":1,"name":"Other","bots":[],"channels":[],"routines":[],"skills":[]}\n```' },
    ],
  ];

  /** What a team's records say, in a form that leaves out ids, with targets and members by name. */
  function team(snap: Snap, inTeam: (b: Bot | Channel) => boolean) {
    const bots = snap.bots.filter((b) => b.missionId === null && inTeam(b));
    const channels = snap.channels.filter((ch) => ch.missionId === null && inTeam(ch));
    const botName = new Map(bots.map((b) => [b.id, b.name]));
    const channelName = new Map(channels.map((ch) => [ch.id, ch.name]));
    return {
      bots: bots.map((b) => [b.name, b.title, b.soul, b.chiefOfStaff, b.approvalMode, b.connectors]),
      channels: channels.map((ch) => [ch.name, ch.description, ch.instructions, ch.members.filter((m) => botName.has(m)).map((m) => botName.get(m))]),
      routines: snap.routines
        .filter((rt) => (rt.target.kind === "bot" ? botName : channelName).has(rt.target.id))
        .map((rt) => [rt.name, rt.prompt, rt.target.kind, (rt.target.kind === "bot" ? botName : channelName).get(rt.target.id), rt.schedule, rt.timezone]),
      skillNames: [...new Set(bots.flatMap((b) => b.skills))],
    };
  }

  it.each(workspaces)("%s", async (_what, build, inputs = {}) => {
    await build();
    const snap: Snap = (await c.get("/api/bootstrap")).json;
    const library = new Map(((await c.get("/api/skills")).json.skills as Skill[]).map((s) => [s.name, s]));
    // The teams the share tab offers: every ordinary bot's section, the empty one for bots without.
    const sections = [...new Set(snap.bots.filter((b) => b.missionId === null).map((b) => b.section ?? ""))];
    expect(sections.length).toBeGreaterThan(1);
    for (const section of sections) {
      const made = await c.post("/api/teams/export", { section, ...inputs });
      expect(made.status, section).toBe(200);
      const want = team(snap, (r) => (r.section ?? "") === section);
      const fresh = await startSignedIn();
      try {
        const preview = await fresh.c.post("/api/teams/preview", { text: made.json.markdown });
        expect(preview.json.issues, section).toBeUndefined();
        expect(preview.json.bots.map((b: { name: string }) => b.name)).toEqual(want.bots.map((b) => b[0]));
        const imported = await fresh.c.post("/api/teams/import", { text: preview.json.text });
        expect(imported.status, section).toBe(200);
        const back: Snap = (await fresh.c.get("/api/bootstrap")).json;
        const joined = preview.json.section as string;
        expect(back.bots.every((b) => b.section === joined) && back.channels.every((ch) => ch.section === joined)).toBe(true);
        const got = team(back, () => true);
        expect({ ...got, skillNames: undefined }).toEqual({ ...want, skillNames: undefined });
        expect(back.routines.every((rt) => !rt.enabled)).toBe(true);
        const skills = ((await fresh.c.get("/api/skills")).json.skills as Skill[]).map(({ name, description, body }) => ({ name, description, body }));
        const kept = want.skillNames.filter((n) => library.has(n)).map((n) => library.get(n)!).map(({ name, description, body }) => ({ name, description, body }));
        expect(skills).toEqual(kept);
        expect(made.json.counts).toEqual({ bots: want.bots.length, channels: want.channels.length, routines: want.routines.length, skills: kept.length });
      } finally {
        await fresh.srv.close();
      }
    }
  });
});

describe("team file checks", () => {
  const team = (patch: Record<string, unknown>) => {
    const data = {
      version: 1,
      name: "Ops",
      bots: [{ key: "a", name: "Ada", title: "", soul: "", chiefOfStaff: false, approvalMode: "ask", connectors: null, skills: [] }],
      channels: [{ key: "c", name: "ops", description: "", instructions: "", members: ["a"] }],
      routines: [],
      skills: [{ name: "notes", description: "d", body: "b" }],
      ...patch,
    };
    return "# Ops\n\n```tolvane-team\n" + JSON.stringify(data) + "\n```\n";
  };
  const bot = { key: "a", name: "Ada", approvalMode: "ask" };
  const skill = { description: "d", body: "b" };
  const routine = { name: "Daily", prompt: "Go", target: "a", schedule: { kind: "manual" }, timezone: "UTC" };

  it.each([
    ["a channel description that is an object", { channels: [{ key: "c", name: "ops", description: { x: 1 }, members: [] }] }, "channels[0].description must be a text"],
    ["a bot title that is an object", { bots: [{ ...bot, title: { x: 1 } }] }, "bots[0].title must be a text"],
    ["a bot without a key", { bots: [{ name: "Ada", approvalMode: "ask" }] }, "bots[0].key is required"],
    ["a bot that is a text", { bots: ["Ada"] }, "bots[0] must be an object"],
    ["connectors that are a text", { bots: [{ ...bot, connectors: "all" }] }, "bots[0].connectors must be a list of texts or null"],
    ["an unknown approval mode", { bots: [{ ...bot, approvalMode: "yolo" }] }, "bots[0].approvalMode must be one of ask, edits, auto, full"],
    ["channel members that hold a number", { channels: [{ key: "c", name: "ops", members: [1] }] }, "channels[0].members must be a list of texts"],
    ["a routine prompt that is a number", { routines: [{ name: "r", prompt: 1, target: "a", schedule: { kind: "manual" } }] }, "routines[0].prompt must be a text"],
    ["a routine with a bad schedule", { routines: [{ name: "r", prompt: "p", target: "a", schedule: { kind: "hourly" } }] }, "routines[0].schedule kind must be manual, once, interval, cron or weekly"],
    ["a skill body that is a list", { skills: [{ name: "notes", description: "d", body: [] }] }, "skills[0].body must be a text"],
    ["a skill named __proto__", { skills: [{ name: "__proto__", ...skill }] }, "skills[0].name must be lowercase words joined by dashes"],
    ["a skill named ..", { skills: [{ name: "..", ...skill }] }, "skills[0].name must be lowercase words joined by dashes"],
    ["a skill name with a slash", { skills: [{ name: "a/b", ...skill }] }, "skills[0].name must be lowercase words joined by dashes"],
    ["a team name that is a number", { name: 5 }, "name must be a text"],
    ["a description that is an object", { description: {} }, "description must be a text"],
    ["an empty team name", { name: " " }, "name must not be empty"],
    ["a routine in a zone that does not exist", { routines: [{ ...routine, timezone: "Mars/Olympus" }] }, "routines[0].timezone must be an IANA time zone name"],
    ["a cron expression of six fields", { routines: [{ ...routine, schedule: { kind: "cron", expr: "0 9 * * * *" } }] }, "routines[0].schedule expr must be a cron expression of five fields"],
    ["a one-off time past the last date", { routines: [{ ...routine, schedule: { kind: "once", at: 1e20 } }] }, "routines[0].schedule at must be a time"],
    ["a routine for a key the file does not hold", { routines: [{ ...routine, target: "ghost" }] }, 'routines[0].target "ghost" names no bot or channel of the file'],
    ["a channel member the file does not hold", { channels: [{ key: "c", name: "ops", members: ["a", "ghost"] }] }, 'channels[0].members[1] "ghost" names no bot of the file'],
    ["a bot name of 900,000 characters", { bots: [{ ...bot, name: "n".repeat(900_000) }] }, "bots[0].name must be at most 80 characters"],
    ["a channel name of 81 characters", { channels: [{ key: "c", name: "n".repeat(81), members: [] }] }, "channels[0].name must be at most 80 characters"],
    ["a team name of 81 characters", { name: "n".repeat(81) }, "name must be at most 80 characters"],
    ["two bots with one key", { bots: [bot, { ...bot, name: "Bo" }] }, 'bots[1].key "a" is already the key of bots[0]'],
    ["a channel with a bot's key", { channels: [{ key: "a", name: "ops", members: [] }] }, 'channels[0].key "a" is already the key of bots[0]'],
    ["two skills with one name", { skills: [{ name: "notes", ...skill }, { name: "notes", ...skill }] }, 'skills[1].name "notes" is already the name of skills[0]'],
  ])("refuses %s in preview and import, naming the field, and stores nothing", async (_what, patch, issue) => {
    const text = team(patch);
    for (const path of ["/api/teams/preview", "/api/teams/import"]) {
      const r = await c.post(path, { text });
      expect(r.status).toBe(400);
      expect(r.json.issues).toContain(issue);
    }
    const snap = (await c.get("/api/bootstrap")).json;
    expect([snap.bots.length, snap.channels.length]).toEqual([0, 0]);
    expect((await c.get("/api/skills")).json.skills).toEqual([]);
  });

  it("lists the first 50 issues of a file with thousands, then how many more", async () => {
    const bots = Array.from({ length: 3000 }, (_, i) => ({ ...bot, key: `b${i}`, name: "n".repeat(81) }));
    const r = await c.post("/api/teams/preview", { text: team({ bots, channels: [] }) });
    expect(r.status).toBe(400);
    expect(r.json.issues).toHaveLength(51);
    expect(r.json.issues.slice(0, 2)).toEqual(["bots[0].name must be at most 80 characters", "bots[1].name must be at most 80 characters"]);
    expect(r.json.issues[50]).toBe("and 2950 more");
  });

  it("imports a well-formed file", async () => {
    expect((await c.post("/api/teams/import", { text: team({}) })).status).toBe(200);
    expect((await c.get("/api/skills")).json.skills.map((s: { name: string }) => s.name)).toEqual(["notes"]);
  });
});

describe("a team of 10,000 bots", () => {
  const bots = Array.from({ length: 10_000 }, (_, i) => ({ key: `bot${i}`, name: `Agent ${i}`, approvalMode: "ask", ...(i === 1 ? { chiefOfStaff: true } : {}) }));
  const routines = bots.filter((_, i) => i % 10 === 0).map((b) => ({ name: `Check-in ${b.key}`, prompt: "Report.", target: b.key, schedule: { kind: "weekly", days: [1], time: "09:00" } }));
  const data = { version: 1, name: "Big", bots, channels: [{ key: "all", name: "all-hands", members: bots.map((b) => b.key) }], routines, skills: [] };
  const text = "# Big\n\n```tolvane-team\n" + JSON.stringify(data) + "\n```\n";

  /**
   * Runs one operation while a second client asks for health, one request
   * after another; counts the health answers that arrive while the
   * operation's handler runs (after its body was read, before its answer).
   */
  async function whileHealthAsked(op: string, call: () => Promise<Res>): Promise<{ res: Res; answered: number; statuses: Set<number> }> {
    const route = srv.app.router.routes.find((r) => r.op === op)!;
    const handler = route.handler;
    let running = false;
    route.handler = (ctx) => {
      running = true;
      return handler(ctx);
    };
    const other = new Client(srv.port);
    let answered = 0;
    let done = false;
    const statuses = new Set<number>();
    const asking = (async () => {
      while (!done) {
        const health = await other.get("/api/health");
        statuses.add(health.status);
        if (running && !done) answered++;
      }
    })();
    try {
      const res = await call();
      done = true;
      await asking;
      return { res, answered, statuses };
    } finally {
      route.handler = handler;
    }
  }

  it("is previewed and imported while other requests are answered, and sent as one snapshot reload", async () => {
    expect(Buffer.byteLength(text)).toBeLessThan(1_000_000);
    const stream = await c.stream();
    await stream.until((f) => f.kind === "hello");

    const preview = await whileHealthAsked("previewTeam", () => c.post("/api/teams/preview", { text }));
    expect(preview.res.status).toBe(200);
    expect(preview.res.json.bots).toHaveLength(10_000);
    expect(preview.res.json.channels[0].members[9_999]).toBe("Agent 9999");
    // Each answer takes a few turns of the event loop; a handler that held it
    // throughout would let one through at most.
    expect(preview.answered).toBeGreaterThanOrEqual(5);

    const imported = await whileHealthAsked("importTeam", () => c.post("/api/teams/import", { text: preview.res.json.text }));
    expect(imported.res.status).toBe(200);
    expect(imported.answered).toBeGreaterThanOrEqual(5);
    expect([...preview.statuses, ...imported.statuses]).toEqual([200, 200]);

    // The conversation it opens arrives first, then one reload of the snapshot for the rest.
    await stream.until((f) => f.kind === "hello" && !f.resumed);
    const frames = stream.frames.slice(1);
    expect(frames.map((f) => f.kind)).toEqual(["bot", "thread", "hello"]);
    expect(frames[2]).toEqual({ kind: "hello", resumed: false });
    const chief = frames[0] as { bot: { id: string; name: string } };
    expect(chief.bot.name).toBe("Agent 1");
    expect(imported.res.json.threadId).toBe((frames[1] as { thread: { id: string } }).thread.id);
    stream.close();

    const snap = (await c.get("/api/bootstrap")).json;
    expect(snap.bots).toHaveLength(10_000);
    expect(snap.threads).toHaveLength(10_001);
    expect(snap.channels[0].members).toHaveLength(10_000);
    expect(snap.routines.filter((r: { enabled: boolean }) => !r.enabled)).toHaveLength(1_000);
  });

  it("shows an import whole or not at all: one that fails midway leaves nothing behind", async () => {
    await c.put("/api/skills/notes", { description: "Mine.", body: "# Mine" });
    const withSkills = "# Big\n\n```tolvane-team\n" + JSON.stringify({ ...data, skills: [
      { name: "notes", description: "Theirs.", body: "# Theirs" },
      { name: "field-notes", description: "New.", body: "# New" },
    ] }) + "\n```\n";
    const { db, store, docs } = srv.app;
    const stored = () => db.prepare<[], { n: number }>("SELECT COUNT(*) AS n FROM docs").get()!.n;
    const before = stored();
    /** Runs an import while reading the stored bots at every turn of the event loop; answers the counts read. */
    const importWatched = async () => {
      const seen = new Set<number>();
      let done = false;
      const look = () => {
        if (done) return;
        seen.add(store.list("bot").length);
        setImmediate(look);
      };
      look();
      const res = await c.post("/api/teams/import", { text: withSkills });
      done = true;
      return { res, seen };
    };

    // The database refuses the routines, stored after every bot and channel.
    db.exec("CREATE TEMP TRIGGER refuse_routines BEFORE INSERT ON docs WHEN NEW.kind = 'routine' BEGIN SELECT RAISE(ABORT, 'disk full'); END");
    const failed = await importWatched();
    expect(failed.res.status).toBe(500);
    expect([...failed.seen]).toEqual([0]);
    expect(stored()).toBe(before);
    expect(db.prepare("SELECT COUNT(*) AS n FROM pending_batches").get()).toEqual({ n: 0 });
    expect(docs.get<Skill>("skill", "notes")?.body).toBe("# Mine");
    expect(docs.get("skill", "field-notes")).toBeUndefined();

    db.exec("DROP TRIGGER refuse_routines");
    const imported = await importWatched();
    expect(imported.res.status).toBe(200);
    expect([...imported.seen].filter((n) => n !== 0 && n !== 10_000)).toEqual([]);
    expect(store.count("bot")).toBe(10_000);
    expect(docs.get<Skill>("skill", "notes")?.body).toBe("# Mine");
    expect(docs.get<Skill>("skill", "field-notes")?.body).toBe("# New");
  });
});

describe("a team file at the size bound", () => {
  it("is written on one line without default fields where the laid-out file would not import, and refused where neither would", async () => {
    const bots = Array.from({ length: 10_000 }, (_, i) => ({ key: `b${i}`, name: `Agent ${i}`, approvalMode: "ask" }));
    const text = "```tolvane-team\n" + JSON.stringify({ version: 1, name: "Big", bots, channels: [], routines: [], skills: [] }) + "\n```\n";
    expect((await c.post("/api/teams/import", { text })).status).toBe(200);
    const made = await c.post("/api/teams/export", { section: "Big" });
    expect(made.status).toBe(200);
    expect(Buffer.byteLength(made.json.markdown)).toBeLessThanOrEqual(1_000_000);
    const preview = await c.post("/api/teams/preview", { text: made.json.markdown });
    expect(preview.json.bots).toHaveLength(10_000);
    expect(preview.json.bots[9_999]).toEqual({ key: "bot10000", name: "Agent 9999", title: "", chiefOfStaff: false, approvalMode: "ask", connectors: null });

    for (let i = 0; i < 51; i++) await c.post("/api/bots", { name: `Wordy ${i}`, section: "Wordy", soul: "w".repeat(20_000) });
    const refused = await c.post("/api/teams/export", { section: "Wordy" });
    expect(refused.status).toBe(400);
    expect(refused.json.issues).toEqual(["This team's file would be larger than 1000000 bytes, the most a team file holds."]);
  });
});

describe("kesta templates", () => {
  it("reports unknown skills as failures and the plugins the agents still need to connect", async () => {
    const outbound = (await c.get("/api/templates")).json.templates.find((t: { id: string }) => t.id === "outbound");
    expect(outbound.requires).toEqual(["treg", "vapi"]);
    expect(outbound.plugins.map((p: { ref: string; status: string }) => [p.ref, p.status])).toEqual([
      ["github@tolvane", "available"],
      ["weather@tolvane", "available"],
      ["sentry@tolvane", "available"],
      ["screen-reader@tolvane", "unsupported"],
    ]);
    const result = (await c.post("/api/templates/outbound/import")).json;
    expect(result.botIds).toHaveLength(3);
    expect(result.failures).toEqual([{ bot: "Noor", skill: "acme/skills/pipeline-forecast", error: "not in the bundled catalogue" }]);
    expect(result.plugins).toEqual([
      { ref: "github@tolvane", status: "disconnected" },
      { ref: "weather@tolvane", status: "connected" },
      { ref: "sentry@tolvane", status: "needs_token" },
      { ref: "screen-reader@tolvane", status: "unsupported" },
    ]);
    const single = (await c.post("/api/templates/outbound/import", { agent: "caller" })).json;
    expect(single).toMatchObject({ botIds: [expect.any(String)], skills: [{ status: "existing" }], plugins: [{ ref: "weather@tolvane", status: "connected" }] });
  });
});

describe("hostile texts", () => {
  // The worst shape for each pattern that reads an imported text: an opening
  // line and then a run of what the pattern may backtrack over, with no
  // closing line. Each answers as a short text does (bench/teams times them).
  it.each([
    ["team preview: an open fence and line feeds", "/api/teams/preview", { text: "```tolvane-team\n" + "\n".repeat(999_980) }, 400, { issues: ["This is not a Tolvane team file: it has no team block."] }],
    ["team import: an open fence and line feeds", "/api/teams/import", { text: "```tolvane-team\n" + "\n".repeat(999_980) }, 400, { issues: ["This is not a Tolvane team file: it has no team block."] }],
    ["team preview: fence openings over and over", "/api/teams/preview", { text: "```tolvane-team ".repeat(60_000) }, 400, { issues: ["This is not a Tolvane team file: it has no team block."] }],
    ["skill: open front matter and line feeds", "/api/skills/preview", { text: "---\n" + "\n".repeat(199_990) }, 200, { skill: { name: "imported-skill", description: "" } }],
    ["skill: a heading mark and carriage returns", "/api/skills/preview", { text: "#" + "\r".repeat(199_990) }, 200, { skill: { name: "imported-skill" } }],
  ])("%s", async (_, route, body, status, want) => {
    const r = await c.post(route, body);
    expect(r.status).toBe(status);
    expect(r.json).toMatchObject(want);
  });

  it("finds the blocks the scans look for, as the patterns they replace did", async () => {
    const markdown = await exported();
    for (const text of [markdown, `intro \`\`\`tolvane-team inline\n${markdown}`, markdown.replace("```tolvane-team\n", "```tolvane-team  \t\r\n")]) {
      expect((await c.post("/api/teams/preview", { text })).json.name).toBe("Ops");
    }
    const skill = await c.post("/api/skills/preview", { text: "---\nname: Field Notes\ndescription: \"Keeps notes\"\n---\n# Heading\nBody" });
    expect(skill.json.skill).toEqual({ name: "field-notes", description: "Keeps notes", body: "# Heading\nBody" });
    const bare = await c.post("/api/skills/preview", { text: "# Only A Heading\n\ntext" });
    expect(bare.json.skill.name).toBe("only-a-heading");
  });

  it("limits a bot's or channel's key like every other field", async () => {
    const markdown = await exported();
    const text = markdown.replace('"key": "bot1"', `"key": "${"k".repeat(1_000_000 - markdown.length)}"`);
    expect(text.length).toBeLessThanOrEqual(1_000_000);
    const r = await c.post("/api/teams/preview", { text });
    expect(r.status).toBe(400);
    expect(r.json.issues[0]).toBe("bots[0].key must be at most 80 characters");
  });
});
