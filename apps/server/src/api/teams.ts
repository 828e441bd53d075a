// Team files (export, preview, import) and the kesta template catalogue.

import {
  APPROVAL_MODES,
  MAX_TEAM_TEXT,
  type ApprovalMode,
  type Bot,
  type KestaTemplateSummary,
  type PluginSummary,
  type Routine,
  type RoutineSchedule,
  type RoutineTarget,
  type Skill,
  type TeamPreview,
} from "@tolvane/wire";
import type { App } from "../context.js";
import { HttpError, invalid, notFound } from "../http.js";
import type { OperationHandler } from "../router.js";
import { defaultTimezone } from "../schedule.js";
import type { DocRow } from "../db.js";
import { newId, type AnyRecord } from "../store.js";
import { fencedBlock } from "../scan.js";
import { nextTurn, parseJsonInTurns } from "../json.js";
import { isObj, Reader, refusal } from "../valid.js";
import { readBotName, readBotText } from "./bots.js";
import { readChannelName, readChannelText } from "./channels.js";
import { TEMPLATE_SKILLS, TEMPLATES, type CatalogTemplate } from "./fixtures.js";
import { addCatalogPlugin, pluginSummary } from "./plugins.js";
import { readRoutineName, readRoutinePrompt, readSchedule, readTimezone } from "./routines.js";
import { readSkill } from "./skills.js";

/** The fenced block that carries a team file's data. */
const FENCE = "tolvane-team";
const FILE_VERSION = 1;
/** The longest team file text, as long as the largest file the client reads from disk (1,000,000 bytes). */
/**
 * The body that carries such a text: JSON writes a control character as six
 * bytes ("\u0001"), so a file of quotes, line breaks or control characters
 * needs up to six times its size, plus the object around it.
 */
const TEAM_BODY_BYTES = 6 * MAX_TEAM_TEXT + 4096;
/** The longest key of a bot or channel in a team file (the server writes "bot12", "channel3"). */
const MAX_TEAM_KEY = 80;

type TeamBot = { key: string; name: string; title: string; soul: string; chiefOfStaff: boolean; approvalMode: ApprovalMode; connectors: string[] | null; skills: string[] };
type TeamChannel = { key: string; name: string; description: string; instructions: string; members: string[] };
type TeamRoutine = { name: string; prompt: string; target: string; schedule: RoutineSchedule; timezone: string };
type TeamSkill = { name: string; description: string; body: string };

interface TeamFile {
  version: number;
  name: string;
  description?: string;
  section: string;
  bots: TeamBot[];
  channels: TeamChannel[];
  routines: TeamRoutine[];
  skills: TeamSkill[];
}

// The team's own fields, by the rules of the share tab's fields.
const readTeamName = (v: Reader, required: boolean) => v.str("name", { required, max: 80, trim: true, nonEmpty: required });
const readTeamDescription = (v: Reader) => v.str("description", { max: 2000, trim: true });

/**
 * A large file's work takes turns with other requests: at the latest after
 * `SLICE` records, and sooner once `TURN_MS` milliseconds have passed, since
 * a record's cost varies with its fields and with the machine's load.
 */
const SLICE = 250;
const TURN_MS = 8;

/** A turn taker: each call is a record (or a step) done, and lets other requests run when the slice is over. */
function turns(): () => Promise<void> | undefined {
  let since = performance.now();
  let done = 0;
  return () => {
    if (++done < SLICE && performance.now() - since < TURN_MS) return undefined;
    return nextTurn().then(() => {
      since = performance.now();
      done = 0;
    });
  };
}

/**
 * Names and the description as the file's readable part shows them: with
 * each backtick escaped, so that no text of the user's can open a fenced
 * block there, least of all one that reads as the team block.
 */
const prose = (text: string) => text.replace(/`/g, "\\`");

/** A bot of a team file without the fields that hold what `readTeam` takes for a missing one. */
function leanBot({ title, soul, chiefOfStaff, connectors, skills, ...bot }: TeamBot): Partial<TeamBot> {
  return {
    ...bot,
    ...(title ? { title } : {}),
    ...(soul ? { soul } : {}),
    ...(chiefOfStaff ? { chiefOfStaff } : {}),
    ...(connectors ? { connectors } : {}),
    ...(skills.length ? { skills } : {}),
  };
}

/** A key or name as an issue quotes it: in JSON quotes, a long one cut short. */
const quoted = (text: string) => JSON.stringify(text.length > 40 ? `${text.slice(0, 40)}…` : text);

/**
 * Reads a team file. Every record is checked by the rules of creating it
 * (names, texts, schedules, time zones, skill names), keys must be unique
 * and every member and target must name a record of the file; each issue
 * names its field ("bots[3].name must be at most 80 characters"), and a
 * file with any issue is refused whole. Takes turns with other requests
 * while it reads.
 */
async function readTeam(text: string): Promise<TeamFile> {
  // A turn first: the request's body has just been read and parsed.
  await nextTurn();
  const turn = turns();
  const block = fencedBlock(text, FENCE);
  if (block === null) throw invalid("This is not a Tolvane team file: it has no team block.");
  await turn();
  let data: unknown;
  try {
    data = await parseJsonInTurns(block);
  } catch (err) {
    if (err instanceof SyntaxError) throw invalid("The team block is not valid JSON.");
    throw err;
  }
  await turn();
  if (!isObj(data)) throw invalid("The team block must be an object.");
  const file = data;

  const issues: string[] = [];
  if (file.version !== FILE_VERSION) issues.push(`version must be ${FILE_VERSION}`);
  const top = new Reader(file);
  const name = readTeamName(top, true) ?? "";
  const description = readTeamDescription(top);
  const section = top.str("section", { max: 80, trim: true });
  issues.push(...top.issues);

  /** Reads each entry of a list of the file; the entries read without an issue. */
  const list = async <T>(key: string, read: (v: Reader) => T): Promise<T[]> => {
    const items = file[key];
    if (!Array.isArray(items)) {
      issues.push(`${key} must be a list`);
      return [];
    }
    const out: T[] = [];
    for (let i = 0; i < items.length; i++) {
      const v = new Reader(items[i], false, `${key}[${i}]`);
      if (v.isObject) {
        const item = read(v);
        if (!v.issues.length) out.push(item);
      }
      issues.push(...v.issues);
      await turn();
    }
    return out;
  };

  // Bots and channels share one set of keys, since a routine's target names either.
  const keys = new Map<string, string>();
  const botKeys = new Set<string>();
  const readKey = (v: Reader): string => {
    const key = v.str("key", { required: true, max: MAX_TEAM_KEY });
    if (key === undefined) return "";
    const first = keys.get(key);
    if (first !== undefined) v.issue("key", `${quoted(key)} is already the key of ${first}`);
    else keys.set(key, v.at);
    return key;
  };

  const bots = await list("bots", (v): TeamBot => {
    const key = readKey(v);
    botKeys.add(key);
    return {
      key,
      name: readBotName(v, true) ?? "",
      title: readBotText(v, "title") ?? "",
      soul: readBotText(v, "soul") ?? "",
      chiefOfStaff: v.bool("chiefOfStaff") ?? false,
      approvalMode: v.oneOf("approvalMode", APPROVAL_MODES, { required: true }) ?? "ask",
      connectors: v.strList("connectors", { nullable: true }) ?? null,
      skills: v.strList("skills") ?? [],
    };
  });
  const channels = await list("channels", (v): TeamChannel => {
    const key = readKey(v);
    const members = v.strList("members", { required: true }) ?? [];
    members.forEach((k, i) => {
      if (!botKeys.has(k)) v.issue(`members[${i}]`, `${quoted(k)} names no bot of the file`);
    });
    return {
      key,
      name: readChannelName(v, true) ?? "",
      description: readChannelText(v, "description") ?? "",
      instructions: readChannelText(v, "instructions") ?? "",
      members: [...new Set(members)],
    };
  });
  const zone = defaultTimezone();
  const routines = await list("routines", (v): TeamRoutine => {
    const target = v.str("target", { required: true });
    if (target !== undefined && !keys.has(target)) v.issue("target", `${quoted(target)} names no bot or channel of the file`);
    return {
      name: readRoutineName(v, true) ?? "",
      prompt: readRoutinePrompt(v, true) ?? "",
      target: target ?? "",
      schedule: readSchedule(v, true) ?? { kind: "manual" },
      timezone: readTimezone(v, false) ?? zone,
    };
  });
  const skillNames = new Map<string, string>();
  const skills = await list("skills", (v): TeamSkill => {
    const skill = readSkill(v, true);
    const first = skill.name === undefined ? undefined : skillNames.get(skill.name);
    if (first !== undefined) v.issue("name", `${quoted(skill.name!)} is already the name of ${first}`);
    else if (skill.name !== undefined) skillNames.set(skill.name, v.at);
    return { name: skill.name ?? "", description: skill.description, body: skill.body };
  });

  if (issues.length) throw refusal(issues);
  // and one before the caller's answer is made and written
  await nextTurn();
  return {
    version: FILE_VERSION,
    name,
    ...(description ? { description } : {}),
    section: section || name,
    bots,
    channels,
    routines,
    skills,
  };
}

/** The text of a team file: given in the body, or placed at an address by the test controls. */
function source(app: App, { text, url }: { text?: string; url?: string }): string {
  if (text !== undefined) return text;
  if (url !== undefined) {
    // Only the test controls can place a file at an address; outside addresses are never fetched.
    const placed = app.test?.teamAt(url);
    if (placed !== undefined) return placed;
    throw invalid("The bundled server does not fetch addresses; paste the team file's text instead.");
  }
  throw invalid("text or url is required");
}

function exportTeam(app: App): OperationHandler<"exportTeam"> {
  const { store, docs } = app;
  return (ctx) => {
    const { section, name, description } = ctx.body;
    const inSection = (s: string | null) => (section === "" ? s === null : s === section);
    const bots = store.list("bot").filter((b) => b.missionId === null && inSection(b.section));
    if (!bots.length) {
      throw new HttpError(404, "empty_kesta", [
        section === "" ? "no bot stands outside a kesta, so there is nothing to share" : `the kesta "${section}" has no bots to share`,
      ]);
    }
    const keyOf = new Map(bots.map((b, i) => [b.id, `bot${i + 1}`]));
    const warnings: string[] = [];
    // A mission's channel belongs to its mission, not to a kesta: it is left
    // out, and so are the routines aimed at it.
    const shared = store.list("channel").filter((c) => c.missionId === null && inSection(c.section));
    const chanKey = new Map(shared.map((c, i) => [c.id, `channel${i + 1}`]));
    const channels = shared.map((c) => {
      const outside = c.members.filter((m) => !keyOf.has(m));
      if (outside.length) warnings.push(`#${c.name}: ${outside.length} member(s) outside this kesta are left out.`);
      return { key: chanKey.get(c.id)!, name: c.name, description: c.description, instructions: c.instructions, members: c.members.filter((m) => keyOf.has(m)).map((m) => keyOf.get(m)!) };
    });
    const routines = store
      .list("routine")
      .filter((rt) => (rt.target.kind === "bot" ? keyOf.has(rt.target.id) : chanKey.has(rt.target.id)))
      .map((rt) => ({ name: rt.name, prompt: rt.prompt, target: (rt.target.kind === "bot" ? keyOf : chanKey).get(rt.target.id)!, schedule: rt.schedule, timezone: rt.timezone }));
    const skillNames = [...new Set(bots.flatMap((b) => b.skills))];
    const skills = skillNames.map((n) => docs.get<Skill>("skill", n)).filter((s): s is Skill => Boolean(s));
    if (skills.length < skillNames.length) warnings.push(`${skillNames.length - skills.length} skill(s) are not in the library and are left out.`);
    // The file's name is read back trimmed and must not be empty.
    const title = name || section.trim() || "Team";
    const file: TeamFile = {
      version: FILE_VERSION,
      name: title,
      ...(description ? { description } : {}),
      section: title,
      bots: bots.map((b) => ({ key: keyOf.get(b.id)!, name: b.name, title: b.title, soul: b.soul, chiefOfStaff: b.chiefOfStaff, approvalMode: b.approvalMode, connectors: b.connectors, skills: b.skills })),
      channels,
      routines,
      skills: skills.map(({ name: n, description: d, body }) => ({ name: n, description: d, body })),
    };
    const head = `# ${prose(title)}\n\n${description ? prose(description) + "\n\n" : ""}A Tolvane team: ${prose(bots.map((b) => b.name).join(", "))}.\n\n`;
    const fenced = (json: string) => `${head}\`\`\`${FENCE}\n${json}\n\`\`\`\n`;
    // Laid out for reading where that fits the largest file an import reads,
    // else on one line without the bots' fields that hold what a reader
    // assumes anyway; a file the import would refuse is not made.
    let markdown = fenced(JSON.stringify(file, null, 2));
    if (Buffer.byteLength(markdown) > MAX_TEAM_TEXT) markdown = fenced(JSON.stringify({ ...file, bots: file.bots.map(leanBot) }));
    if (Buffer.byteLength(markdown) > MAX_TEAM_TEXT) throw invalid(`This team's file would be larger than ${MAX_TEAM_TEXT} bytes, the most a team file holds.`);
    const filename = `${title.toLowerCase().replace(/[^a-z0-9]+/g, "-").replace(/^-|-$/g, "") || "team"}.team.md`;
    return { json: { markdown, filename, counts: { bots: bots.length, channels: channels.length, routines: routines.length, skills: skills.length }, warnings } };
  };
}

function previewTeam(app: App): OperationHandler<"previewTeam"> {
  const { docs } = app;
  return async (ctx) => {
    const text = source(app, ctx.body);
    const f = await readTeam(text);
    const botNames = new Map(f.bots.map((b) => [b.key, b.name]));
    const channelNames = new Map(f.channels.map((c) => [c.key, c.name]));
    const preview: TeamPreview = {
      text,
      name: f.name,
      ...(f.description ? { description: f.description } : {}),
      section: f.section,
      bots: f.bots.map((b) => ({ key: b.key, name: b.name, title: b.title, chiefOfStaff: b.chiefOfStaff, approvalMode: b.approvalMode, connectors: b.connectors })),
      channels: f.channels.map((c) => ({ key: c.key, name: c.name, members: c.members.map((k) => botNames.get(k)!) })),
      routines: f.routines.map((rt) => ({ name: rt.name, target: botNames.get(rt.target) ?? channelNames.get(rt.target)!, schedule: rt.schedule })),
      skills: f.skills.map((s) => {
        const mine = docs.get<Skill>("skill", s.name);
        return { name: s.name, status: !mine ? "new" : mine.body === s.body && mine.description === s.description ? "same" : "different" };
      }),
      connectors: [],
      warnings: [],
    };
    return { json: preview };
  };
}

// The file is read, its records made and stored in turns with other
// requests; they show all at once when the last is stored (none, when one
// fails), and their frames go out as a bounded burst.
function importTeam(app: App): OperationHandler<"importTeam"> {
  const { store } = app;
  return async (ctx) => {
    const f = await readTeam(ctx.body.text);
    const records: AnyRecord[] = [];
    const rows: DocRow[] = [];
    const turn = turns();
    const add = async (...made: AnyRecord[]) => {
      for (const rec of made) {
        records.push(rec);
        rows.push(store.row(rec));
      }
      await turn();
    };
    const ids = new Map<string, RoutineTarget>();
    const colors = store.count("bot");
    let open: AnyRecord[] = [];
    for (const [i, b] of f.bots.entries()) {
      const bot = store.makeBot(
        { name: b.name, title: b.title, soul: b.soul, chiefOfStaff: b.chiefOfStaff, approvalMode: b.approvalMode, connectors: b.connectors, skills: [], section: f.section },
        colors + i,
      );
      ids.set(b.key, { kind: "bot", id: bot.id });
      const pair: AnyRecord[] = [
        { kind: "bot", rec: bot },
        { kind: "thread", rec: store.makeThread("bot", bot.id) },
      ];
      // The conversation to open: the first Chief of Staff's, else the first bot's.
      if (!open.length || (b.chiefOfStaff && !(open[0]!.rec as Bot).chiefOfStaff)) open = pair;
      await add(...pair);
    }
    for (const c of f.channels) {
      const channel = store.makeChannel({ name: c.name, description: c.description, instructions: c.instructions, section: f.section, members: c.members.map((k) => ids.get(k)!.id) });
      ids.set(c.key, { kind: "channel", id: channel.id });
      await add({ kind: "channel", rec: channel }, { kind: "thread", rec: store.makeThread("channel", channel.id) });
    }
    for (const rt of f.routines) {
      const routine: Routine = { id: newId("rtn"), name: rt.name, prompt: rt.prompt, target: ids.get(rt.target)!, schedule: rt.schedule, timezone: rt.timezone, runLimitMinutes: null, enabled: false, nextRunAt: null, lastRunAt: null };
      await add({ kind: "routine", rec: routine });
    }
    for (const s of f.skills) rows.push({ kind: "skill", id: s.name, data: JSON.stringify({ ...s, source: "import" } satisfies Skill), ifMissing: true });
    await nextTurn();
    await store.addAll(rows);
    store.announce(records, open);
    const thread = open[1]?.rec;
    return { json: thread ? { threadId: thread.id } : {} };
  };
}

// --- kesta templates ---

const summaryOf = (app: App, { pluginRefs, ...tpl }: CatalogTemplate): KestaTemplateSummary => ({
  ...tpl,
  ...(pluginRefs ? { plugins: pluginRefs.map((ref) => pluginSummary(app, ref)).filter((p): p is PluginSummary => p !== null) } : {}),
});

function kestaTemplates(app: App): OperationHandler<"kestaTemplates"> {
  return () => ({ json: { templates: TEMPLATES.map((tpl) => summaryOf(app, tpl)) } });
}

function importKestaTemplate(app: App): OperationHandler<"importKestaTemplate"> {
  const { store, docs } = app;
  return (ctx) => {
    const tpl = TEMPLATES.find((t) => t.id === ctx.params.id);
    if (!tpl) throw notFound();
    const agentKey = ctx.body?.agent;
    const agents = agentKey ? tpl.agents.filter((a) => a.key === agentKey) : tpl.agents;
    if (!agents.length) throw new HttpError(404, "unknown_agent", [`the template "${tpl.name}" has no agent "${agentKey}"`]);
    const skills: { status: "installed" | "existing" }[] = [];
    const failures: { bot: string; skill: string; error: string }[] = [];
    const botIds: string[] = [];
    let threadId: string | undefined;
    for (const [i, a] of agents.entries()) {
      const names: string[] = [];
      for (const ref of a.skills) {
        const s = TEMPLATE_SKILLS.find((x) => x.ref === ref);
        if (!s) {
          failures.push({ bot: a.name, skill: ref, error: "not in the bundled catalogue" });
          continue;
        }
        names.push(s.name);
        if (docs.get("skill", s.name)) skills.push({ status: "existing" });
        else {
          docs.put<Skill>("skill", s.name, { name: s.name, description: s.description, body: s.body, source: "import" });
          skills.push({ status: "installed" });
        }
      }
      const bot: Bot = store.save(
        "bot",
        store.makeBot({ name: a.name, title: a.title, description: a.description, section: tpl.name, skills: names, plugins: a.plugins ?? [], chiefOfStaff: !agentKey && i === 0 && agents.length > 1 }),
      );
      botIds.push(bot.id);
      const thread = store.save("thread", store.makeThread("bot", bot.id));
      threadId ??= thread.id;
    }
    // The agents' plugins are added to the workspace; the answer says which still need connecting.
    const refs = [...new Set(agents.flatMap((a) => a.plugins ?? []))];
    const plugins = refs.map((ref) => {
      const p = addCatalogPlugin(app, ref);
      return p ? { ref, status: p.status, ...(p.error ? { error: p.error } : {}) } : { ref, status: "error" as const, error: "not in the bundled catalogue" };
    });
    return { json: { section: tpl.name, botIds, ...(threadId ? { threadId } : {}), skills, failures, ...(refs.length ? { plugins } : {}) } };
  };
}

export function registerTeams(app: App): void {
  const r = app.router;
  r.add("exportTeam", exportTeam(app));
  r.add("previewTeam", previewTeam(app), "session", { maxBodyBytes: TEAM_BODY_BYTES });
  r.add("importTeam", importTeam(app), "session", { maxBodyBytes: TEAM_BODY_BYTES });
  r.add("kestaTemplates", kestaTemplates(app));
  r.add("importKestaTemplate", importKestaTemplate(app));
}
