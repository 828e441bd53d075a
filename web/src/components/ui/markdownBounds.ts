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
  /** Runs of "*", "_" or "~" in one inline segment (a paragraph, or one table row). */
  emphasisRuns: 200,
  /** "[" and "]" in one inline segment. */
  brackets: 600,
  /** Runs of backticks in one inline segment. */
  backtickRuns: 400,
  /** "|" in one line. */
  linePipes: 100,
  /** "|" in the whole text. */
  totalPipes: 3_000,
  /** Characters of one word (no white space) that looks like a link or an address. */
  linkWord: 2_000,
});

export type MarkdownVerdict =
  | "markdown"
  | "length"
  | "lineDepth"
  | "totalDepth"
  | "emphasisRuns"
  | "brackets"
  | "backtickRuns"
  | "linePipes"
  | "totalPipes"
  | "linkWord";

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

/** Whether a text is shown as Markdown ("markdown") or plain, with the bound it crosses. */
export function markdownVerdict(text: string): MarkdownVerdict {
  const b = MARKDOWN_BOUNDS;
  if (text.length > b.length) return "length";
  let totalDepth = 0;
  let totalPipes = 0;
  let emphasis = 0;
  let brackets = 0;
  let backticks = 0;
  let fence: { char: number; length: number; quotes: number; indent: number } | null = null;
  // A table's rows are inline segments of their own.
  let inTable = false;
  let prevFrom = -1;
  let prevTo = -1;
  let lineFrom = 0;
  while (lineFrom <= text.length) {
    let lineTo = text.indexOf("\n", lineFrom);
    if (lineTo < 0) lineTo = text.length;
    const p = prefixOf(text, lineFrom, lineTo);
    let blank = true;
    for (let i = p.start; i < lineTo && blank; i++) blank = isSpace(text.charCodeAt(i));

    if (fence) {
      // Code ends at its closing fence, or where its container ends (a line less quoted or less indented).
      const ends = !blank && (p.quotes < fence.quotes || (p.indent < fence.indent && !p.listed && p.quotes === fence.quotes));
      if (!ends && closesFence(text, p.start, lineTo, fence) && p.indent <= fence.indent + 3) {
        fence = null;
        lineFrom = lineTo + 1;
        continue;
      }
      if (!ends) {
        lineFrom = lineTo + 1;
        continue;
      }
      fence = null;
    }

    if (p.depth > b.lineDepth) return "lineDepth";
    totalDepth += p.depth;
    if (totalDepth > b.totalDepth) return "totalDepth";

    if (blank) {
      emphasis = brackets = backticks = 0;
      inTable = false;
      prevFrom = -1;
      lineFrom = lineTo + 1;
      continue;
    }

    // A fence opens only outside list-marker lines and with at most three spaces of indentation.
    const opened = !p.listed && p.indent <= 3 ? fenceAt(text, p.start, lineTo) : null;
    if (opened) {
      // Spelled out: a spread here cost more than all the rest of the walk.
      fence = { char: opened.char, length: opened.length, quotes: p.quotes, indent: p.indent };
      emphasis = brackets = backticks = 0;
      inTable = false;
      prevFrom = -1;
      lineFrom = lineTo + 1;
      continue;
    }

    if (
      !inTable &&
      prevFrom >= 0 &&
      isDelimiterRow(text, p.start, lineTo) &&
      cellsOf(text, p.start, lineTo) === cellsOf(text, prevFrom, prevTo)
    ) {
      inTable = true;
    }
    if (inTable) emphasis = brackets = backticks = 0;

    let pipes = 0;
    let word = 0;
    let linkish = false;
    let prev = -1;
    for (let i = p.start; i <= lineTo; i++) {
      const c = i < lineTo ? text.charCodeAt(i) : SP;
      if (isSpace(c)) {
        if (linkish && word > b.linkWord) return "linkWord";
        word = 0;
        linkish = false;
        prev = c;
        continue;
      }
      word++;
      if (c === 42 || c === 95 || c === 126) {
        if (c !== prev && ++emphasis > b.emphasisRuns) return "emphasisRuns";
      } else if (c === 91 || c === 93) {
        if (++brackets > b.brackets) return "brackets";
      } else if (c === 96) {
        if (prev !== 96 && ++backticks > b.backtickRuns) return "backtickRuns";
      } else if (c === PIPE) {
        if (++pipes > b.linePipes) return "linePipes";
        if (++totalPipes > b.totalPipes) return "totalPipes";
      } else if (c === 64 || (c === 47 && prev === 58) || (c === 46 && prev === 119)) {
        // "@", "://" (seen at its first "/"), "www." (seen at the ".")
        linkish = true;
      }
      prev = c;
    }
    prevFrom = p.start;
    prevTo = lineTo;
    lineFrom = lineTo + 1;
  }
  return "markdown";
}

/** True when the text may go to the Markdown renderer. */
export function fitsMarkdown(text: string): boolean {
  return markdownVerdict(text) === "markdown";
}
