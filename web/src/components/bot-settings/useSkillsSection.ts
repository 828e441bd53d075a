// The bot's skills section, its state and actions: the library's skills,
// switching one on or off for the bot (a change sent before the last one's
// answer builds on it), and the form that adds a new skill and switches it on.
import { useEffect, useRef, useState } from "react";
import type { Bot, Skill } from "@tolvane/wire";
import { api } from "../../lib/api";
import { useListEffect } from "../ui/useListEffect";

interface SkillForm {
  name: string;
  description: string;
  body: string;
}

const sameList = (a: readonly string[], b: readonly string[]) => a.length === b.length && a.every((x) => b.includes(x));

/** A typed skill name as it is saved: trimmed, lower case, white space runs made one "-". */
export const skillName = (typed: string) => typed.trim().toLowerCase().replace(/\s+/g, "-");

const isSkill = (s: unknown): s is Skill => {
  const x = s as Skill | null;
  return typeof x === "object" && x !== null && typeof x.name === "string" && typeof x.description === "string";
};

export function useSkillsSection(bot: Bot) {
  const [loads, setLoads] = useState(0);
  const [form, setForm] = useState<SkillForm | null>(null);
  const [error, setError] = useState<unknown>(null);
  // The list last sent, until the bot in the store carries it: a second
  // change before the server's answer builds on it, so no change is lost.
  const sent = useRef<string[] | null>(null);
  const stored = Array.isArray(bot.skills) ? bot.skills : [];

  const [skills] = useListEffect(() => api.skills(), [loads], (answer) =>
    Array.isArray(answer.skills) ? answer.skills.filter(isSkill) : [],
  );

  useEffect(() => {
    if (sent.current && sameList(sent.current, stored)) sent.current = null;
  });

  const base = () => (sent.current && !sameList(sent.current, stored) ? sent.current : stored);
  const send = (next: string[]) => {
    sent.current = next;
    return api.patchBot(bot.id, { skills: next }).catch((e: unknown) => {
      if (sent.current === next) sent.current = null;
      throw e;
    });
  };

  const toggle = (name: string) => {
    const list = base();
    send(list.includes(name) ? list.filter((n) => n !== name) : [...list, name]).catch(() => {});
  };

  const add = async () => {
    if (!form) return;
    const name = skillName(form.name);
    if (!name || !form.description.trim()) return;
    try {
      await api.saveSkill(name, { description: form.description, body: form.body });
      const list = base();
      if (!list.includes(name)) await send([...list, name]);
      setForm(null);
      setError(null);
      setLoads((n) => n + 1);
    } catch (e) {
      setError(e);
    }
  };

  const openForm = () => setForm({ name: "", description: "", body: "" });
  const editForm = (patch: Partial<SkillForm>) => setForm(form && { ...form, ...patch });
  const closeForm = () => {
    setForm(null);
    setError(null);
  };

  return { skills, stored, form, error, toggle, add, openForm, editForm, closeForm };
}
