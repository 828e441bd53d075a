// Team files (export, preview, import) and the kesta template catalogue.

import { APPROVAL_MODES, type ApprovalMode, type Bot, type KestaTemplateSummary, type PluginSummary, type RoutineSchedule, type Skill, type TeamPreview } from "@tolvane/wire";
import type { App } from "../context.js";
import { HttpError, invalid, notFound } from "../http.js";
import { checkSchedule, defaultTimezone } from "../schedule.js";
import { newId } from "../store.js";
import { isObj, Reader } from "../valid.js";
import { TEMPLATE_SKILLS, TEMPLATES, type CatalogTemplate } from "./fixtures.js";
import { addCatalogPlugin, pluginSummary } from "./plugins.js";
import { SKILL_NAME } from "./skills.js";

/** The fenced block that carries a team file's data. */
const FENCE = "tolvane-team";
const FILE_VERSION = 1;
/** The longest team file text, as long as the largest file the client reads from disk (1,000,000 bytes). */
const MAX_TEAM_TEXT = 1_000_000;
/**
 * The body that carries such a text: JSON writes a control character as six
 * bytes ("\u0001"), so a file of quotes, line breaks or control characters
 * needs up to six times its size, plus the object around it.
 */
const TEAM_BODY_BYTES = 6 * MAX_TEAM_TEXT + 4096;

interface TeamFile {
  version: number;
  name: string;
  description?: string;
  section: string;
  bots: { key: string; name: string; title: string; soul: string; chiefOfStaff: boolean; approvalMode: ApprovalMode; connectors: string[] | null; skills: string[] }[];
  channels: { key: string; name: string; description: string; instructions: string; members: string[] }[];
  routines: { name: string; prompt: string; target: string; schedule: RoutineSchedule; timezone: string }[];
  skills: { name: string; description: string; body: string }[];
}

/**
 * Checks a team block field by field against the file's shape; each issue
 * names the field ("bots[0].title must be a text"). Skill names follow the
 * library's own rule.
 */
function teamIssues(data: Record<string, unknown>): string[] {
  const issues: string[] = [];
  type Kind = "text" | "name" | "bool" | "texts" | "texts|null";
  const checks: Record<Kind, [(v: unknown) => boolean, string]> = {
    text: [(v) => typeof v === "string", "must be a text"],
    name: [(v) => typeof v === "string" && v.trim() !== "", "must be a text that is not empty"],
    bool: [(v) => typeof v === "boolean", "must be true or false"],
    texts: [(v) => Array.isArray(v) && v.every((x) => typeof x === "string"), "must be a list of texts"],
    "texts|null": [(v) => v === null || (Array.isArray(v) && v.every((x) => typeof x === "string")), "must be a list of texts or null"],
  };
  /** Checks the fields of one object; a field marked "?" may be missing. */
  const fields = (o: unknown, at: string, shape: Record<string, Kind | `${Kind}?`>): o is Record<string, unknown> => {
    if (!isObj(o)) {
      issues.push(`${at} must be an object`);
      return false;
    }
    for (const [key, spec] of Object.entries(shape)) {
      const optional = spec.endsWith("?");
      const [check, text] = checks[(optional ? spec.slice(0, -1) : spec) as Kind];
      const v = o[key];
      const name = at === "" ? key : `${at}.${key}`;
      if (v === undefined ? !optional : !check(v)) issues.push(`${name} ${v === undefined ? "is required" : text}`);
    }
    return true;
  };
  if (data.version !== FILE_VERSION) issues.push(`version must be ${FILE_VERSION}`);
  fields(data, "", { name: "text", description: "text?", section: "text?" });
  const list = (key: string, each: (item: unknown, at: string) => void) => {
    const v = data[key];
    if (!Array.isArray(v)) issues.push(`${key} must be a list`);
    else v.forEach((item, i) => each(item, `${key}[${i}]`));
  };
  list("bots", (b, at) => {
    if (!fields(b, at, { key: "text", name: "name", title: "text?", soul: "text?", chiefOfStaff: "bool?", connectors: "texts|null?", skills: "texts?" })) return;
    if (!(APPROVAL_MODES as readonly unknown[]).includes(b.approvalMode)) issues.push(`${at}.approvalMode must be one of ${APPROVAL_MODES.join(", ")}`);
  });
  list("channels", (c, at) => fields(c, at, { key: "text", name: "text", description: "text?", instructions: "text?", members: "texts" }));
  list("routines", (rt, at) => {
    if (!fields(rt, at, { name: "text", prompt: "text", target: "text", timezone: "text?" })) return;
    const problem = checkSchedule(rt.schedule);
    if (typeof problem === "string") issues.push(`${at}.schedule: ${problem}`);
  });
  list("skills", (sk, at) => {
    if (!fields(sk, at, { name: "text", description: "text", body: "text" })) return;
    if (typeof sk.name === "string" && (!SKILL_NAME.test(sk.name) || sk.name.length > 64))
      issues.push(`${at}.name must be lowercase words joined by dashes`);
  });
  return issues;
}

function parseTeam(text: string): TeamFile {
  const m = new RegExp("```" + FENCE + "\\s*\\n([\\s\\S]*?)\\n```").exec(text);
  if (!m) throw invalid("This is not a Tolvane team file: it has no team block.");
  let data: unknown;
  try {
    data = JSON.parse(m[1]!);
  } catch {
    throw invalid("The team block is not valid JSON.");
  }
  if (!isObj(data)) throw invalid("The team block must be an object.");
  const issues = teamIssues(data);
  if (issues.length) throw new HttpError(400, "invalid", issues);
  const f = data as unknown as TeamFile;
  return { ...f, section: typeof f.section === "string" && f.section.trim() ? f.section.trim() : f.name };
}

export function registerTeams(app: App): void {
  const r = app.router;
  const { store, docs } = app;

  const source = (body: unknown): string => {
    const v = new Reader(body);
    const text = v.str("text", { max: MAX_TEAM_TEXT });
    const url = v.str("url", { max: 4096 });
    v.done();
    if (text !== undefined) return text;
    if (url !== undefined) {
      // Only the test controls can place a file at an address; outside addresses are never fetched.
      const placed = app.test?.teamAt(url);
      if (placed !== undefined) return placed;
      throw invalid("The bundled server does not fetch addresses; paste the team file's text instead.");
    }
    throw invalid("text or url is required");
  };

  r.add("exportTeam", (ctx) => {
    const v = new Reader(ctx.body);
    const section = v.str("section", { required: true, max: 80 }) ?? "";
    const name = v.str("name", { max: 80, trim: true });
    const description = v.str("description", { max: 2000, trim: true });
    v.done();
    const inSection = (s: string | null) => (section === "" ? s === null : s === section);
    const bots = store.list("bot").filter((b) => b.missionId === null && inSection(b.section));
    if (!bots.length) throw notFound("empty_kesta");
    const keyOf = new Map(bots.map((b, i) => [b.id, `bot${i + 1}`]));
    const warnings: string[] = [];
    const channels = store
      .list("channel")
      .filter((c) => c.missionId === null && inSection(c.section))
      .map((c, i) => {
        const outside = c.members.filter((m) => !keyOf.has(m));
        if (outside.length) warnings.push(`#${c.name}: ${outside.length} member(s) outside this kesta are left out.`);
        return { key: `channel${i + 1}`, name: c.name, description: c.description, instructions: c.instructions, members: c.members.filter((m) => keyOf.has(m)).map((m) => keyOf.get(m)!) };
      });
    const chanKey = new Map(store.list("channel").filter((c) => inSection(c.section)).map((c, i) => [c.id, `channel${i + 1}`]));
    const routines = store
      .list("routine")
      .filter((rt) => (rt.target.kind === "bot" ? keyOf.has(rt.target.id) : chanKey.has(rt.target.id)))
      .map((rt) => ({ name: rt.name, prompt: rt.prompt, target: (rt.target.kind === "bot" ? keyOf : chanKey).get(rt.target.id)!, schedule: rt.schedule, timezone: rt.timezone }));
    const skillNames = [...new Set(bots.flatMap((b) => b.skills))];
    const skills = skillNames.map((n) => docs.get<Skill>("skill", n)).filter((s): s is Skill => Boolean(s));
    if (skills.length < skillNames.length) warnings.push(`${skillNames.length - skills.length} skill(s) are not in the library and are left out.`);
    const title = name || section || "Team";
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
    const markdown = `# ${title}\n\n${description ? description + "\n\n" : ""}A Tolvane team: ${bots.map((b) => b.name).join(", ")}.\n\n\`\`\`${FENCE}\n${JSON.stringify(file, null, 2)}\n\`\`\`\n`;
    const filename = `${title.toLowerCase().replace(/[^a-z0-9]+/g, "-").replace(/^-|-$/g, "") || "team"}.team.md`;
    return { json: { markdown, filename, counts: { bots: bots.length, channels: channels.length, routines: routines.length, skills: skills.length }, warnings } };
  });

  r.add("previewTeam", (ctx) => {
    const text = source(ctx.body);
    const f = parseTeam(text);
    const preview: TeamPreview = {
      text,
      name: f.name,
      ...(f.description ? { description: f.description } : {}),
      section: f.section,
      bots: f.bots.map((b) => ({ key: b.key, name: b.name, title: b.title, chiefOfStaff: b.chiefOfStaff, approvalMode: b.approvalMode, connectors: b.connectors ?? null })),
      channels: f.channels.map((c) => ({ key: c.key, name: c.name, members: c.members.map((k) => f.bots.find((b) => b.key === k)?.name ?? k) })),
      routines: f.routines.map((rt) => ({ name: rt.name, target: f.bots.find((b) => b.key === rt.target)?.name ?? f.channels.find((c) => c.key === rt.target)?.name ?? rt.target, schedule: rt.schedule })),
      skills: f.skills.map((s) => {
        const mine = docs.get<Skill>("skill", s.name);
        return { name: s.name, status: !mine ? "new" : mine.body === s.body && mine.description === s.description ? "same" : "different" };
      }),
      connectors: [],
      warnings: [],
    };
    return { json: preview };
  }, "session", { maxBodyBytes: TEAM_BODY_BYTES });

  r.add("importTeam", (ctx) => {
    const v = new Reader(ctx.body);
    const text = v.str("text", { required: true, max: MAX_TEAM_TEXT });
    v.done();
    const f = parseTeam(text!);
    for (const s of f.skills) if (!docs.get("skill", s.name)) docs.put<Skill>("skill", s.name, { ...s, source: "import" });
    const ids = new Map<string, string>();
    let firstThread: string | undefined;
    for (const b of f.bots) {
      const bot = store.save("bot", store.makeBot({ name: b.name.slice(0, 80), title: b.title ?? "", soul: b.soul ?? "", chiefOfStaff: Boolean(b.chiefOfStaff), approvalMode: b.approvalMode, connectors: b.connectors ?? null, skills: [], section: f.section }));
      ids.set(b.key, bot.id);
      const thread = store.save("thread", store.makeThread("bot", bot.id));
      if (!firstThread || b.chiefOfStaff) firstThread = b.chiefOfStaff || !firstThread ? thread.id : firstThread;
    }
    for (const c of f.channels) {
      const channel = store.save("channel", store.makeChannel({ name: c.name, description: c.description ?? "", instructions: c.instructions ?? "", section: f.section, members: c.members.map((k) => ids.get(k)).filter((x): x is string => Boolean(x)) }));
      ids.set(c.key, channel.id);
      store.save("thread", store.makeThread("channel", channel.id));
    }
    for (const rt of f.routines) {
      const id = ids.get(rt.target);
      if (!id) continue;
      const kind = store.get("bot", id) ? "bot" : "channel";
      store.save("routine", { id: newId("rtn"), name: rt.name, prompt: rt.prompt, target: { kind, id }, schedule: checkSchedule(rt.schedule) as RoutineSchedule, timezone: rt.timezone || defaultTimezone(), runLimitMinutes: null, enabled: false, nextRunAt: null, lastRunAt: null });
    }
    return { json: firstThread ? { threadId: firstThread } : {} };
  }, "session", { maxBodyBytes: TEAM_BODY_BYTES });

  // --- kesta templates ---

  const summaryOf = ({ pluginRefs, ...tpl }: CatalogTemplate): KestaTemplateSummary => ({
    ...tpl,
    ...(pluginRefs ? { plugins: pluginRefs.map((ref) => pluginSummary(app, ref)).filter((p): p is PluginSummary => p !== null) } : {}),
  });
  r.add("kestaTemplates", () => ({ json: { templates: TEMPLATES.map(summaryOf) } }));
  r.add("importKestaTemplate", (ctx) => {
    const tpl = TEMPLATES.find((t) => t.id === ctx.params.id);
    if (!tpl) throw notFound();
    const v = new Reader(ctx.body, true);
    const agentKey = v.str("agent", { max: 80 });
    v.done();
    const agents = agentKey ? tpl.agents.filter((a) => a.key === agentKey) : tpl.agents;
    if (!agents.length) throw notFound("unknown_agent");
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
  });
}
