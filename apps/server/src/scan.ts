// Linear scans for the blocks of imported texts (a team file's fenced block,
// a skill's front matter). A regular expression with a lazy body after a run
// of optional whitespace tries every split of that run against every end:
// on a long text without its closing line that takes minutes. These find
// the same blocks in one pass.

const isSpace = (c: number) =>
  c === 0x20 || (c >= 0x09 && c <= 0x0d) || c === 0xa0 || c === 0x1680 || (c >= 0x2000 && c <= 0x200a) ||
  c === 0x2028 || c === 0x2029 || c === 0x202f || c === 0x205f || c === 0x3000 || c === 0xfeff;

/**
 * Where the rest of an opening line is blank, from `from`: the index of the
 * line feed that ends it, or -1 when a visible character comes first.
 */
function blankLineEnd(text: string, from: number): number {
  for (let k = from; k < text.length; k++) {
    const c = text.charCodeAt(k);
    if (c === 0x0a) return k;
    if (!isSpace(c)) return -1;
  }
  return -1;
}

/**
 * The body of the first block that opens with `opening` (at the start of
 * `text`, or anywhere when `anywhere`), with a blank rest of its line, and
 * ends before the first later line that starts with `closing`; `end` is the
 * index just past that `closing`. Null when there is none.
 */
function block(text: string, opening: string, closing: string, anywhere: boolean): { body: string; end: number } | null {
  let at = anywhere ? text.indexOf(opening) : text.startsWith(opening) ? 0 : -1;
  while (at >= 0) {
    const nl = blankLineEnd(text, at + opening.length);
    if (nl >= 0) {
      const close = text.indexOf(`\n${closing}`, nl + 1);
      // No closing line after this opening means none after a later one either.
      if (close < 0) return null;
      return { body: text.slice(nl + 1, close), end: close + 1 + closing.length };
    }
    if (!anywhere) return null;
    at = text.indexOf(opening, at + 1);
  }
  return null;
}

/** The text inside the first fenced block named `name` ("```name", its lines, "```"); null when there is none. */
export function fencedBlock(text: string, name: string): string | null {
  return block(text, "```" + name, "```", true)?.body ?? null;
}

/**
 * A text's front matter: the lines between a first line "---" and the next
 * line that starts with "---", and the text after that "---". Null when the
 * text has none.
 */
export function frontMatter(text: string): { fields: string; body: string } | null {
  const found = block(text, "---", "---", false);
  return found && { fields: found.body, body: text.slice(found.end) };
}
