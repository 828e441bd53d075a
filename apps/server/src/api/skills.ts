// Skills: saved, imported, previewed from their text, and learned from a
// bot's request once the person approves it.

import { SKILL_NAME, type Skill } from "@tolvane/wire";
import type { App } from "../context.js";
import { HttpError, invalid, notFound } from "../http.js";
import { frontMatter } from "../scan.js";
import { Reader } from "../valid.js";


/** A skill's fields, shared by the skill routes and imported team files. */
export function readSkill(v: Reader, withName: boolean): { name: string | undefined; description: string; body: string } {
  const read = withName ? v.str("name", { required: true, max: 64 }) : undefined;
  const name = read !== undefined && !SKILL_NAME.test(read) ? v.issue("name", "must be lowercase words joined by dashes") : read;
  const description = v.str("description", { required: true, max: 1024 });
  const body = v.str("body", { required: true, max: 200_000 });
  return { name, description: description ?? "", body: body ?? "" };
}

export function registerSkills(app: App): void {
  const r = app.router;
  const { store, docs } = app;

  r.add("skills", () => ({ json: { skills: docs.list<Skill>("skill") } }));
  r.add("saveSkill", (ctx) => {
    const name = ctx.params.name!;
    if (!SKILL_NAME.test(name) || name.length > 64) throw invalid("name must be lowercase words joined by dashes");
    const s = ctx.body;
    const cur = docs.get<Skill>("skill", name);
    return { json: { skill: docs.put<Skill>("skill", name, { name, description: s.description, body: s.body, source: cur?.source ?? "user" }) } };
  });
  r.add("deleteSkill", (ctx) => {
    if (!docs.del("skill", ctx.params.name!)) throw notFound();
  });
  r.add("previewSkill", (ctx) => {
    const { text, url } = ctx.body;
    if (text === undefined) {
      if (url !== undefined) throw invalid("The bundled server does not fetch addresses; paste the skill's text instead.");
      throw invalid("text or url is required");
    }
    const skill = parseSkillText(text);
    return { json: { skill, exists: Boolean(docs.get("skill", skill.name)) } };
  });
  r.add("importSkill", (ctx) => {
    const s = ctx.body;
    return { json: { skill: docs.put<Skill>("skill", s.name, { name: s.name, description: s.description, body: s.body, source: "import" }) } };
  });
  r.add("decideSkill", (ctx) => {
    const msg = store.message(ctx.params.messageId!);
    if (!msg || msg.card?.type !== "skill") throw notFound();
    const { approve } = ctx.body;
    const card = msg.card;
    if (card.status !== "pending") throw new HttpError(409, "already_resolved", ["this was already answered, perhaps on another device"]);
    if (approve) docs.put<Skill>("skill", card.name, { name: card.name, description: card.description, body: card.body, source: "bot" });
    store.patchMessage(msg.id, { card: { ...card, status: approve ? "approved" : "rejected" } });
    return { json: { ok: true } };
  });
}

/** Reads a skill file: optional front matter with name and description, then the body. */
export function parseSkillText(text: string): { name: string; description: string; body: string } {
  const m = frontMatter(text.replace(/\r\n/g, "\n"));
  const fields: Record<string, string> = {};
  let body = text;
  if (m) {
    for (const line of m.fields.split("\n")) {
      const kv = /^([A-Za-z_-]+):\s*(.*)$/.exec(line);
      if (kv) fields[kv[1]!.toLowerCase()] = kv[2]!.replace(/^["']|["']$/g, "").trim();
    }
    body = m.body;
  }
  const heading = /^#\s+(.+)$/m.exec(body)?.[1] ?? "";
  const name = (fields.name || heading || "imported-skill")
    .toLowerCase()
    .replace(/[^a-z0-9]+/g, "-")
    .replace(/^-+|-+$/g, "")
    .slice(0, 64) || "imported-skill";
  return { name, description: (fields.description ?? "").slice(0, 1024), body: body.trim() };
}
