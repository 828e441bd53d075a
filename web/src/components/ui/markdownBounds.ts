// A linear look at a text before it goes to the Markdown renderer. The
// renderer's cost grows faster than the text on a few shapes (deeply nested
// quotes and lists, long runs of emphasis or bracket characters in one
// paragraph, huge tables, long link-like words); past these bounds the text is
// shown plain, so no reply can stall or crash the page. Realistic replies
// (code, tables, lists, links, tens of KB) stay far inside them.

export const MARKDOWN_BOUNDS = Object.freeze({
  /** Characters in the whole text. */
  length: 100_000,
  /** Container markers ("> ", list markers, two spaces of indentation) at the start of one line. */
  lineDepth: 32,
  /** Those markers summed over every line. */
  totalDepth: 2_000,
  /** Lines that are neither blank nor code: each is a line break or a block to build and lay out. */
  lines: 10_000,
  /** Lines that start a block (a paragraph, heading, list item, table row or rule). */
  blocks: 6_000,
  /** Lines that are neither blank nor code in one stretch between blank lines (drawn in one piece). */
  blockLines: 500,
  /** Runs of "*", "_" or "~" in one inline segment (a paragraph, or one table row). */
  emphasisRuns: 200,
  /** "[" and "]" in one inline segment. */
  brackets: 600,
  /** Runs of backticks in one inline segment. */
  backtickRuns: 400,
  /** "|" in one line. */
  linePipes: 100,
  /** "|" in the whole text: a table is laid out and painted in one piece, about 50 µs a cell. */
  totalPipes: 1_200,
  /** Characters of one word (no white space) that looks like a link or an address. */
  linkWord: 2_000,
  /** Marks of a link or an address ("@", "://", "www.") in the whole text: each may become a link. */
  literals: 2_000,
  /** Those marks in one stretch between blank lines. */
  blockLiterals: 300,
});

type Bound = keyof typeof MARKDOWN_BOUNDS;

export type MarkdownVerdict = "markdown" | Bound;

const SP = 32;
const TAB = 9;
const GT = 62; // >
const PIPE = 124;

const isDigit = (c: number) => c >= 48 && c <= 57;
const isSpace = (c: number) => c === SP || c === TAB || c === 13;

interface Prefix {
  /** Container markers and indentation, as counted against the depth bounds. */
  depth: number;
  /** Quote markers only. */
  quotes: number;
  /** Indentation after the quote markers, in columns. */
  indent: number;
  /** Where the line's content starts. */
  start: number;
  /** The line holds a list marker. */
  listed: boolean;
}

/** The container markers at the start of line [from, to). */
function prefixOf(text: string, from: number, to: number): Prefix {
  let i = from;
  let depth = 0;
  let quotes = 0;
  let spaces = 0;
  let listed = false;
  let indent = 0;
  for (;;) {
    let run = 0;
    while (i < to && (text.charCodeAt(i) === SP || text.charCodeAt(i) === TAB)) {
      run += text.charCodeAt(i) === TAB ? 4 : 1;
      i++;
    }
    spaces += run;
    indent = run;
    if (i >= to) break;
    const c = text.charCodeAt(i);
    if (c === GT) {
      quotes++;
      depth++;
      i++;
      continue;
    }
    // "-", "*", "+" or up to nine digits with "." or ")", then a space
    let j = i;
    if (c === 45 || c === 42 || c === 43) j = i + 1;
    else if (isDigit(c)) {
      while (j < to && j - i < 9 && isDigit(text.charCodeAt(j))) j++;
      const d = text.charCodeAt(j);
      j = d === 46 || d === 41 ? j + 1 : i;
    }
    if (j > i && j < to && isSpace(text.charCodeAt(j))) {
      listed = true;
      depth++;
      i = j;
      continue;
    }
    break;
  }
  return { depth: depth + (spaces >> 1), quotes, indent, start: i, listed };
}

/** The opening fence of a fenced code block at `at`, or null: three or more "`" or "~". */
function fenceAt(text: string, at: number, to: number): { char: number; length: number } | null {
  const char = text.charCodeAt(at);
  if (char !== 96 && char !== 126) return null;
  let j = at;
  while (j < to && text.charCodeAt(j) === char) j++;
  const length = j - at;
  if (length < 3) return null;
  // A backtick fence's info text may not hold a backtick.
  if (char === 96 && text.slice(j, to).includes("`")) return null;
  return { char, length };
}

/** A closing fence: at least `length` of the fence's character, then only white space. */
function closesFence(text: string, at: number, to: number, fence: { char: number; length: number }): boolean {
  let j = at;
  while (j < to && text.charCodeAt(j) === fence.char) j++;
  if (j - at < fence.length) return false;
  while (j < to && isSpace(text.charCodeAt(j))) j++;
  return j === to;
}

/** Cells of a table line: its pipes less the outer ones, plus one. */
function cellsOf(text: string, from: number, to: number): number {
  let pipes = 0;
  let first = -1;
  let last = -1;
  for (let i = from; i < to; i++) {
    const c = text.charCodeAt(i);
    if (c === PIPE && text.charCodeAt(i - 1) !== 92) pipes++;
    if (!isSpace(c)) {
      if (first < 0) first = c;
      last = c;
    }
  }
  return pipes + 1 - (first === PIPE ? 1 : 0) - (last === PIPE && pipes > 1 ? 1 : 0);
}

/** A table's delimiter row: only "|", ":", "-" and white space, with a "-" and a "|". */
function isDelimiterRow(text: string, from: number, to: number): boolean {
  let dash = false;
  let pipe = false;
  for (let i = from; i < to; i++) {
    const c = text.charCodeAt(i);
    if (c === 45) dash = true;
    else if (c === PIPE) pipe = true;
    else if (c !== 58 && !isSpace(c)) return false;
  }
  return dash && pipe;
}

// ---------------------------------------------------------------------------
// The rules. Every bound but `length` is a count that the walk over the text
// keeps, started again at the scope its rule names; the text is plain as soon
// as a count passes its bound, and the first rule passed names the verdict.
// The renderer draws a long text in stretches between blank lines ("block"),
// so what one of them holds is bounded apart from the whole text's sum.

/** Where a count starts again from zero: never, at a blank line outside code, at an inline segment, at a line. */
type Scope = "text" | "block" | "segment" | "line";

/** A bound on how often some characters occur; `runs` counts a run of one character once. */
interface CharRule {
  bound: Bound;
  scope: Scope;
  chars: string;
  runs?: boolean;
}

const CHAR_RULES: readonly CharRule[] = [
  { bound: "emphasisRuns", scope: "segment", chars: "*_~", runs: true },
  { bound: "brackets", scope: "segment", chars: "[]" },
  { bound: "backtickRuns", scope: "segment", chars: "`", runs: true },
  { bound: "linePipes", scope: "line", chars: "|" },
  { bound: "totalPipes", scope: "text", chars: "|" },
];

/** Bounds on the marks of links and addresses (`literalAt`). */
const LITERAL_RULES: readonly { bound: Bound; scope: Scope }[] = [
  { bound: "literals", scope: "text" },
  { bound: "blockLiterals", scope: "block" },
];

/** What the walk measures of a line outside code: its container markers, 1 unless it is blank, 1 when it starts a block. */
const DEPTH = 0;
const TEXT = 1;
const OPENS = 2;

/** A bound on one of a line's measures, summed over its scope ("line": the line alone). */
interface LineRule {
  bound: Bound;
  measure: typeof DEPTH | typeof TEXT | typeof OPENS;
  scope: Scope;
}

const LINE_RULES: readonly LineRule[] = [
  { bound: "lineDepth", measure: DEPTH, scope: "line" },
  { bound: "totalDepth", measure: DEPTH, scope: "text" },
  { bound: "lines", measure: TEXT, scope: "text" },
  { bound: "blockLines", measure: TEXT, scope: "block" },
  { bound: "blocks", measure: OPENS, scope: "text" },
];

// The walk reads the rules through these: the character rules as a bit per
// rule by character code (all of them are ASCII), and every rule's bound by
// its index in its table.
const CHAR_BITS = Uint8Array.from({ length: 128 }, (_, code) =>
  CHAR_RULES.reduce((bits, rule, index) => (rule.chars.includes(String.fromCharCode(code)) ? bits | (1 << index) : bits), 0),
);
const boundsOf = (rules: readonly { bound: Bound }[]) => Int32Array.from(rules, (r) => MARKDOWN_BOUNDS[r.bound]);
const inScope = (rules: readonly { scope: Scope }[], ...scopes: Scope[]) =>
  rules.flatMap((r, i) => (scopes.includes(r.scope) ? [i] : []));

/** A word holding one of these looks like a link: "@", "://" (seen at its first "/"), "w." (a "www." seen at its "."). */
const linkish = (c: number, prev: number) => c === 64 || (c === 47 && prev === 58) || (c === 46 && prev === 119);

/** A mark of a link or an address at `i`: "@", "://" at its first "/", "www." at its ".". */
function literalAt(text: string, i: number, c: number, prev: number): boolean {
  if (c === 64) return true;
  if (c === 47) return prev === 58 && text.charCodeAt(i + 1) === 47;
  return prev === 119 && (text.charCodeAt(i - 2) | 0x20) === 0x77 && (text.charCodeAt(i - 3) | 0x20) === 0x77;
}

/** The counts of one walk, by rule. */
class Tally {
  readonly chars = new Int32Array(CHAR_RULES.length);
  readonly lines = new Int32Array(LINE_RULES.length);
  readonly literals = new Int32Array(LITERAL_RULES.length);

  private readonly measures = new Int32Array(3);

  /** Applies the line rules to a line outside code: the bound it passes, or null. */
  line(depth: number, blank: boolean, opens: boolean): Bound | null {
    const m = this.measures;
    m[DEPTH] = depth;
    m[TEXT] = blank ? 0 : 1;
    m[OPENS] = opens ? 1 : 0;
    for (let i = 0; i < LINE_RULES.length; i++) {
      const rule = LINE_RULES[i]!;
      const n = m[rule.measure]!;
      const count = rule.scope === "line" ? n : (this.lines[i]! += n);
      if (count > LINE_MAX[i]!) return rule.bound;
    }
    for (const i of LINE_CHARS) this.chars[i] = 0;
    return null;
  }

  /** Starts the counts of an inline segment again. */
  segment() {
    for (const i of SEGMENT_CHARS) this.chars[i] = 0;
  }

  /** Starts the counts of a block (and so of its segment) again, after a blank line. */
  block() {
    this.segment();
    for (const i of BLOCK_LINES) this.lines[i] = 0;
    for (const i of BLOCK_LITERALS) this.literals[i] = 0;
  }

  /** Applies the character rules to the line's content [from, to): the bound it passes, or null. */
  content(text: string, from: number, to: number): Bound | null {
    let word = 0;
    let linked = false;
    let prev = -1;
    for (let i = from; i <= to; i++) {
      const c = i < to ? text.charCodeAt(i) : SP;
      if (isSpace(c)) {
        if (linked && word > MARKDOWN_BOUNDS.linkWord) return "linkWord";
        word = 0;
        linked = false;
        prev = c;
        continue;
      }
      word++;
      const bits = c < 128 ? CHAR_BITS[c]! : 0;
      if (bits !== 0) {
        for (let r = 0; r < CHAR_RULES.length; r++) {
          if ((bits & (1 << r)) === 0 || (c === prev && CHAR_RUNS[r])) continue;
          if (++this.chars[r]! > CHAR_MAX[r]!) return CHAR_RULES[r]!.bound;
        }
      } else if (linkish(c, prev)) {
        linked = true;
        if (literalAt(text, i, c, prev)) {
          for (let r = 0; r < LITERAL_RULES.length; r++) {
            if (++this.literals[r]! > LITERAL_MAX[r]!) return LITERAL_RULES[r]!.bound;
          }
        }
      }
      prev = c;
    }
    return null;
  }
}

const CHAR_MAX = boundsOf(CHAR_RULES);
const CHAR_RUNS = CHAR_RULES.map((r) => r.runs === true);
const LINE_MAX = boundsOf(LINE_RULES);
const LITERAL_MAX = boundsOf(LITERAL_RULES);
const SEGMENT_CHARS = inScope(CHAR_RULES, "segment", "block");
const LINE_CHARS = inScope(CHAR_RULES, "line");
const BLOCK_LINES = inScope(LINE_RULES, "block");
const BLOCK_LITERALS = inScope(LITERAL_RULES, "block");

/** Whether a text is shown as Markdown ("markdown") or plain, with the bound it crosses. */
export function markdownVerdict(text: string): MarkdownVerdict {
  if (text.length > MARKDOWN_BOUNDS.length) return "length";
  const tally = new Tally();
  let fence: { char: number; length: number; quotes: number; indent: number } | null = null;
  // A table's rows are inline segments of their own.
  let inTable = false;
  let prevFrom = -1;
  let prevTo = -1;
  let lineFrom = 0;
  for (; lineFrom <= text.length; lineFrom = nextLine(text, lineFrom)) {
    const lineTo = lineEnd(text, lineFrom);
    const p = prefixOf(text, lineFrom, lineTo);
    let blank = true;
    for (let i = p.start; i < lineTo && blank; i++) blank = isSpace(text.charCodeAt(i));

    if (fence) {
      // Code ends at its closing fence, or where its container ends (a line less quoted or less indented).
      const ends = !blank && (p.quotes < fence.quotes || (p.indent < fence.indent && !p.listed && p.quotes === fence.quotes));
      if (ends) fence = null;
      else {
        if (closesFence(text, p.start, lineTo, fence) && p.indent <= fence.indent + 3) fence = null;
        continue;
      }
    }

    // A fence opens only outside list-marker lines and with at most three spaces of indentation.
    const opened = blank || p.listed || p.indent > 3 ? null : fenceAt(text, p.start, lineTo);
    const table: boolean = !blank && !opened && (inTable || startsTable(text, p.start, lineTo, prevFrom, prevTo));
    const opens: boolean = !blank && (opened !== null || prevFrom < 0 || p.listed || table || opensBlock(text.charCodeAt(p.start)));
    const passed = tally.line(p.depth, blank, opens);
    if (passed) return passed;

    if (blank || opened) {
      // Spelled out: a spread here cost more than all the rest of the walk.
      if (opened) fence = { char: opened.char, length: opened.length, quotes: p.quotes, indent: p.indent };
      // code belongs to the block around it; a blank line ends the block
      if (opened) tally.segment();
      else tally.block();
      inTable = false;
      prevFrom = -1;
      continue;
    }
    inTable = table;
    if (inTable) tally.segment();
    const crossed = tally.content(text, p.start, lineTo);
    if (crossed) return crossed;
    prevFrom = p.start;
    prevTo = lineTo;
  }
  return "markdown";
}

function lineEnd(text: string, from: number): number {
  const to = text.indexOf("\n", from);
  return to < 0 ? text.length : to;
}

const nextLine = (text: string, from: number) => lineEnd(text, from) + 1;

/** A table starts at a delimiter row under a line of as many cells. */
const startsTable = (text: string, from: number, to: number, prevFrom: number, prevTo: number) =>
  prevFrom >= 0 && isDelimiterRow(text, from, to) && cellsOf(text, from, to) === cellsOf(text, prevFrom, prevTo);

/** A line's first character that makes it a block of its own after another line: a heading's "#", a rule's "-", "*" or "_". */
const opensBlock = (c: number) => c === 35 || c === 45 || c === 42 || c === 95;

/** True when the text may go to the Markdown renderer. */
export function fitsMarkdown(text: string): boolean {
  return markdownVerdict(text) === "markdown";
}
