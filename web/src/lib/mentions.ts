// "@" mentions in a channel's composer: the word being typed after an "@",
// and the member bots whose names it matches.
import type { Bot } from "@tolvane/wire";

export const MAX_SUGGESTIONS = 6;

export interface MentionQuery {
  /** Where the "@" stands. */
  start: number;
  /** The word after it, lower-cased. */
  query: string;
}

const WORD = /^[\p{L}\p{N}_-]$/u;
const SPACE = /^\s$/u;

/** The "@" word typed just before the caret, or null. */
export function mentionQuery(text: string, caret: number): MentionQuery | null {
  let i = Math.max(0, Math.min(caret, text.length));
  const end = i;
  // Back over the word, one code point at a time.
  while (i > 0) {
    let from = i - 1;
    const code = text.charCodeAt(from);
    if (code >= 0xdc00 && code <= 0xdfff && from > 0) from--;
    if (!WORD.test(text.slice(from, i))) break;
    i = from;
  }
  if (i === 0 || text[i - 1] !== "@") return null;
  const at = i - 1;
  if (at > 0) {
    let from = at - 1;
    const code = text.charCodeAt(from);
    if (code >= 0xdc00 && code <= 0xdfff && from > 0) from--;
    if (!SPACE.test(text.slice(from, at))) return null;
  }
  return { start: at, query: text.slice(i, end).toLowerCase() };
}

const dashed = (s: string) => s.toLowerCase().replace(/\s+/g, "-");

/** Member bots whose name matches a mention query, in the members' order, at most six. */
export function mentionSuggestions(members: readonly string[], bots: Record<string, Bot>, query: string): Bot[] {
  const q = dashed(query);
  const out: Bot[] = [];
  for (const id of members) {
    const bot = Object.hasOwn(bots, id) ? bots[id] : undefined;
    if (!bot || !dashed(bot.name).includes(q)) continue;
    out.push(bot);
    if (out.length === MAX_SUGGESTIONS) break;
  }
  return out;
}
