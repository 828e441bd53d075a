import { Component, lazy, memo, startTransition, Suspense, useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { fitsMarkdown } from "./markdownBounds";

// The renderer is large: it is fetched on first use, as a chunk of its own.
const Markdown = lazy(() => import("./Markdown"));

/** Pieces of a long plain text, so that a growing text redraws only its last piece. */
export const PLAIN_PIECE = 2_000;

/**
 * Cuts a text into pieces of about `size` characters: at a line break where
 * one lies within twice the size, else inside the line, after a space near
 * the size if there is one.
 */
export function plainPieces(text: string, size = PLAIN_PIECE): string[] {
  const pieces: string[] = [];
  let from = 0;
  while (text.length - from > size) {
    // Looked for in a window only: a text of one long line is walked once, not once per piece.
    const near = text.slice(from + size, from + size * 2 + 1).indexOf("\n");
    let cut: number;
    if (near >= 0) {
      cut = from + size + near + 1;
    } else {
      const space = text.slice(from + size - (size >> 2), from + size).lastIndexOf(" ");
      cut = space >= 0 ? from + size - (size >> 2) + space + 1 : from + size;
      // never between the two halves of a surrogate pair
      const c = text.charCodeAt(cut);
      if (c >= 0xdc00 && c <= 0xdfff) cut++;
    }
    if (cut >= text.length) break;
    pieces.push(text.slice(from, cut));
    from = cut;
  }
  pieces.push(text.slice(from));
  return pieces;
}

/**
 * A piece of a long plain text, a block of its own, so that a growing text
 * lays out its last piece only, and no line, however long, is laid out as
 * one. A piece that has settled is laid out and painted apart and skipped
 * while off screen (see `useRunStyle`); so is every piece of a huge text,
 * and a piece of a growing text that came in settled (with much text at
 * once), at a guessed height until it is first laid out.
 */
const PlainBlock = memo(function PlainBlock({ text, settled, skip }: { text: string; settled: boolean; skip: boolean }) {
  const style = useRunStyle(settled);
  return <div style={skip && style !== SETTLED ? hugeStyle(text) : style}>{text}</div>;
});

/** Past this many characters a text shown whole is drawn in pieces skipped while off screen. */
export const HUGE_TEXT = 50_000;

/** A piece's height as laid out, guessed from its lines (about 80 characters a line, 24 px each). */
function hugeStyle(text: string) {
  let lines = 0;
  for (let at = 0; at <= text.length; ) {
    let end = text.indexOf("\n", at);
    if (end < 0) end = text.length;
    lines += Math.max(1, Math.ceil((end - at) / 80));
    at = end + 1;
  }
  return { ...RUN, contentVisibility: "auto", containIntrinsicHeight: `auto ${lines * 24}px` } as const;
}

/**
 * The box of a huge text: as wide as the bubble lets it be, found without
 * measuring its text (which the bubble, sized by its content, would ask of
 * every piece at once, laid out or not).
 */
const WIDE = { contain: "inline-size", containIntrinsicWidth: "100vw" } as const;

/**
 * Pieces of a huge text drawn at first, and drawn more in each later frame,
 * so that no frame builds and styles more than about this many.
 */
export const HUGE_BATCH = 16;

function PlainText({ text, streaming = false }: { text: string; streaming?: boolean }) {
  if (text.length <= PLAIN_PIECE) return <div className="whitespace-pre-wrap wrap-anywhere">{text}</div>;
  const pieces = plainPieces(text);
  if (!streaming && text.length > HUGE_TEXT) return <HugePlainText pieces={pieces} />;
  return (
    <div className="whitespace-pre-wrap wrap-anywhere">
      {pieces.map((p, i) => (
        <PlainBlock key={i} text={p} settled={i < pieces.length - 2} skip={streaming && i < pieces.length - 2} />
      ))}
    </div>
  );
}

/** A huge text's pieces, `HUGE_BATCH` more a frame, each skipped while off screen. */
function HugePlainText({ pieces }: { pieces: readonly string[] }) {
  const [shown, setShown] = useState(HUGE_BATCH);
  useEffect(() => {
    if (shown >= pieces.length) return;
    const frame = requestAnimationFrame(() => setShown((n) => n + HUGE_BATCH));
    return () => cancelAnimationFrame(frame);
  }, [shown, pieces.length]);
  return (
    <div className="whitespace-pre-wrap wrap-anywhere" style={WIDE}>
      {pieces.slice(0, shown).map((p, i) => (
        <PlainBlock key={i} text={p} settled={i < pieces.length - 2} skip />
      ))}
    </div>
  );
}

/**
 * Each run remembers the size it was last laid out at. A run that was the
 * growing end of the text and has settled is then laid out, styled and
 * painted apart from what follows, and skipped while off screen at that
 * size. It counts as settled one run late, so that the size it remembers
 * holds its last lines (the update that ends a run may also have grown it).
 * A run that was settled from the start has no such size and is left as it is.
 * While it grows, a run is laid out and painted apart already, as it will
 * be once settled (so settling moves none of its lines), and each update of
 * the text paints that run again, not the bubble's other runs with it.
 */
const RUN = { containIntrinsicWidth: "auto none", containIntrinsicHeight: "auto 480px" } as const;
const GROWING = { ...RUN, contain: "content" } as const;
const SETTLED = { ...RUN, contentVisibility: "auto" } as const;

/** The style of a run: `GROWING` until it settles, then `SETTLED`; a run settled from the start keeps `RUN`. */
function useRunStyle(settled: boolean) {
  const [grew] = useState(!settled);
  return !grew ? RUN : settled ? SETTLED : GROWING;
}

function sameRun(a: { pieces: readonly string[]; settled: boolean }, b: { pieces: readonly string[]; settled: boolean }) {
  return a.settled === b.settled && a.pieces.length === b.pieces.length && a.pieces.every((p, i) => p === b.pieces[i]);
}

const FENCE = /^ {0,3}(`{3,}|~{3,})/;

/**
 * Splits a streaming text into blocks at blank lines outside code fences.
 * Every block but the last is settled: later text cannot change it. Given
 * the blocks of an earlier text that this one extends, only the last of them
 * is scanned again.
 */
export function streamBlocks(text: string, before?: { text: string; blocks: readonly string[] }): string[] {
  if (before && before.blocks.length > 0 && text.startsWith(before.text)) {
    const settled = before.blocks.slice(0, -1);
    const from = before.text.length - before.blocks[before.blocks.length - 1]!.length;
    // A block starts on a line that is neither blank nor in code: the scan starts afresh there.
    return settled.concat(scanBlocks(text, from));
  }
  return scanBlocks(text, 0);
}

function scanBlocks(text: string, from: number): string[] {
  const blocks: string[] = [];
  let start = from;
  let fence: string | null = null;
  let at = from;
  let blankBefore = false;
  while (at <= text.length) {
    let end = text.indexOf("\n", at);
    if (end < 0) end = text.length;
    const line = text.slice(at, end);
    const blank = line.trim() === "";
    if (fence) {
      const m = FENCE.exec(line);
      if (m && m[1]![0] === fence[0] && m[1]!.length >= fence.length && line.slice(m[0].length).trim() === "") fence = null;
    } else if (blank) {
      blankBefore = true;
    } else {
      if (blankBefore && at > start) {
        blocks.push(text.slice(start, at));
        start = at;
      }
      blankBefore = false;
      const m = FENCE.exec(line);
      if (m) fence = m[1]!;
    }
    at = end + 1;
  }
  blocks.push(text.slice(start));
  return blocks;
}

/** Shows the plain text when the renderer cannot be loaded or fails; a new text tries again. */
class PlainOnError extends Component<
  { text: string; children: ReactNode },
  { failed: boolean; text: string }
> {
  override state = { failed: false, text: this.props.text };
  static getDerivedStateFromProps(props: { text: string }, state: { failed: boolean; text: string }) {
    return props.text === state.text ? null : { failed: false, text: props.text };
  }
  static getDerivedStateFromError() {
    return { failed: true };
  }
  override render() {
    return this.state.failed ? <PlainText text={this.props.text} /> : this.props.children;
  }
}

const Block = memo(function Block({ text, cacheKey, progressive }: { text: string; cacheKey?: string; progressive: boolean }) {
  return fitsMarkdown(text) ? <Markdown text={text} bare cacheKey={cacheKey} progressive={progressive} /> : <PlainText text={text} />;
});

/** Blocks are grouped in runs of about this many; each run is one `md` box. */
export const BLOCK_RUN = 16;

/** A run also closes once its blocks hold this many characters, so that no run costs much to draw. */
const RUN_CHARS = 4_000;

const HEADING = /^ {0,3}(#{1,6})(?:[ \t]|$)/;
const RULE = /^ {0,3}([-*_])(?:[ \t]*\1){2,}[ \t]*$/;

const firstLine = (block: string) => block.slice(0, block.indexOf("\n") >>> 0);
const alone = (block: string, line: RegExp) => {
  const t = block.trimEnd();
  return !t.includes("\n") && line.test(t);
};

// The space between two blocks as markdown.css makes it, in em of the text
// around them: the larger of the first one's bottom margin and the second
// one's top margin. Headings have 0.9em of their own size above them (1.25em,
// 1.15em and 1.05em for the first three levels), a rule 1em on either side,
// everything else 0.5em (and headings less than that below them).
const HEADING_TOP = [1.125, 1.035, 0.945, 0.9, 0.9, 0.9];
function spaceBetween(before: string, block: string): number {
  const h = HEADING.exec(firstLine(block));
  const top = h ? HEADING_TOP[h[1]!.length - 1]! : RULE.test(firstLine(block)) ? 1 : 0.5;
  return alone(before, RULE) ? Math.max(1, top) : top;
}

/**
 * Where the runs of a list of blocks start. A run closes after `BLOCK_RUN`
 * blocks or `RUN_CHARS` characters, though not after a heading alone (whose
 * bottom margin is smaller than the top margin of what follows), so that
 * `spaceBetween` gives the same space between two runs as between the blocks
 * of one `md` box. Runs depend on the blocks before them only, so the settled
 * ones keep their place.
 */
export function runStarts(blocks: readonly string[]): number[] {
  const starts = [0];
  let chars = blocks.length > 0 ? blocks[0]!.length : 0;
  for (let i = 1; i < blocks.length; i++) {
    const full = i - starts[starts.length - 1]! >= BLOCK_RUN || chars >= RUN_CHARS;
    if (full && !alone(blocks[i - 1]!, HEADING)) {
      starts.push(i);
      chars = 0;
    }
    chars += blocks[i]!.length;
  }
  return starts;
}

interface RunProps {
  blocks: readonly string[];
  settled: boolean;
  /** The block before the run's first one, if any. */
  before: string | undefined;
  /** Names the run's blocks for the renderer's store of parsed texts. */
  cacheKey?: string;
  /** Skipped while off screen from the start, at a guessed height. */
  skip?: boolean;
  /** Its long blocks parsed apart from their drawing (see `Markdown`). */
  progressive?: boolean;
}

/** A run of blocks: one `md` box; settled once the blocks after it have begun. */
const BlockRun = memo(
  function BlockRun({ blocks, settled, before, cacheKey, skip = false, progressive = false }: RunProps) {
    const grown = useRunStyle(settled);
    const style = skip ? hugeStyle(blocks.join("")) : grown;
    const margin = before === undefined ? undefined : { marginTop: `${spaceBetween(before, blocks[0]!)}em` };
    return (
      <div className="md" style={{ ...style, ...margin }}>
        {blocks.map((b, i) => (
          <Block key={i} text={b} cacheKey={cacheKey === undefined ? undefined : `${cacheKey}:${i}`} progressive={progressive} />
        ))}
      </div>
    );
  },
  (a, b) =>
    a.before === b.before &&
    a.cacheKey === b.cacheKey &&
    a.skip === b.skip &&
    a.progressive === b.progressive &&
    sameRun({ pieces: a.blocks, settled: a.settled }, { pieces: b.blocks, settled: b.settled }),
);

/** Characters of Markdown a growing text shows more per frame, at most: much text at once is parsed over several frames. */
export const STREAM_STEP = 1_500;

function StreamingMarkdown({ text: whole }: { text: string }) {
  const last = useRef<{ text: string; blocks: readonly string[] } | undefined>(undefined);
  const before = last.current?.text;
  const text = before !== undefined && whole.startsWith(before) && whole.length - before.length > STREAM_STEP
    ? whole.slice(0, before.length + STREAM_STEP)
    : before === undefined && whole.length > STREAM_STEP
      ? whole.slice(0, STREAM_STEP)
      : whole;
  const [, catchUp] = useState(0);
  useEffect(() => {
    if (text === whole) return;
    const frame = requestAnimationFrame(() => catchUp((n) => n + 1));
    return () => cancelAnimationFrame(frame);
  }, [text, whole]);
  const blocks = useMemo(() => streamBlocks(text, last.current), [text]);
  useEffect(() => {
    last.current = { text, blocks };
  }, [text, blocks]);
  const starts = runStarts(blocks);
  return starts.map((at, i) => (
    <BlockRun key={at} blocks={blocks.slice(at, starts[i + 1])} settled={i < starts.length - 2} before={blocks[at - 1]} />
  ));
}

/** Past this many characters a stored text is drawn in a box not measured from its text, its later runs skipped while off screen. */
export const LONG_MARKDOWN = 16_000;

/**
 * Characters of a stored text's runs drawn in one step, at least one run:
 * the later runs come a step a frame, so that no task parses and builds, nor
 * any frame styles and lays out, much more than this.
 */
export const RUNS_STEP = 12_000;

/** How many runs the step after the first `shown` draws: runs up to `RUNS_STEP` characters, at least one more. */
function nextStep(blocks: readonly string[], starts: readonly number[], shown: number): number {
  let chars = 0;
  let n = shown;
  while (n < starts.length && (n === shown || chars < RUNS_STEP)) {
    for (let b = starts[n]!; b < (starts[n + 1] ?? blocks.length); b++) chars += blocks[b]!.length;
    n++;
  }
  return n;
}

/**
 * A text of several runs of blocks, as a streaming one is laid out: the
 * first run at once, the others a step a frame (`RUNS_STEP`), each step a
 * transition, so no text of any size or shape holds the page for long; a
 * block too long for one step is parsed in a task apart from the one that
 * draws it (`Markdown`'s `progressive`). A long one
 * (`wide`) is drawn in a box as wide as the bubble allows, its later runs
 * skipped while off screen. Once drawn it is the whole text, every block in
 * its order.
 */
function RunsMarkdown({ blocks, id, wide }: { blocks: readonly string[]; id: string | undefined; wide: boolean }) {
  const starts = useMemo(() => runStarts(blocks), [blocks]);
  const [shown, setShown] = useState(1);
  useEffect(() => {
    if (shown >= starts.length) return;
    const frame = requestAnimationFrame(() => startTransition(() => setShown((n) => nextStep(blocks, starts, n))));
    return () => cancelAnimationFrame(frame);
  }, [shown, blocks, starts]);
  const runs = starts.slice(0, shown).map((at, i) => (
    <BlockRun
      key={at}
      blocks={blocks.slice(at, starts[i + 1])}
      settled
      skip={wide && i > 0}
      before={blocks[at - 1]}
      cacheKey={id === undefined ? undefined : `${id}:${at}`}
      progressive
    />
  ));
  return wide ? <div style={WIDE}>{runs}</div> : <div>{runs}</div>;
}

/** Blocks of a text that is drawn whole for its link or note definitions (blocks parsed apart would not see them), at most. */
const DEFINED_WHOLE = 200;

/** A line that defines a link reference or a footnote: "[label]:" or "[^note]:". */
const DEFINITION = /^ {0,3}\[[^\]\n]+\]:/m;

/**
 * The blocks of a stored text that is drawn in runs, or null for one drawn
 * whole: a short one, one of a single run, and one of few blocks that
 * defines links or notes.
 */
function runsOf(text: string): readonly string[] | null {
  if (text.length <= PLAIN_PIECE) return null;
  const blocks = streamBlocks(text);
  if (text.length > LONG_MARKDOWN) return blocks;
  if (runStarts(blocks).length === 1) return null;
  return blocks.length <= DEFINED_WHOLE && DEFINITION.test(text) ? null : blocks;
}

interface RichTextProps {
  text: string;
  plain?: boolean;
  streaming?: boolean;
  /** The stored message the text is of: its parsed text is kept while the text stays the same. */
  id?: string;
}

/**
 * A text as Markdown, shown plain until the renderer has loaded; `plain`
 * keeps it plain, and so does a text past the renderer's safe bounds.
 * `streaming` (a reply still growing) parses only its last block again.
 */
export function RichText({ text, plain = false, streaming = false, id }: RichTextProps) {
  const fits = useMemo(() => plain || streaming || fitsMarkdown(text), [text, plain, streaming]);
  const markdown = !plain && fits;
  const blocks = useMemo(() => (markdown && !streaming ? runsOf(text) : null), [markdown, streaming, text]);
  if (!markdown) return <PlainText text={text} streaming={streaming} />;
  const fallback = <PlainText text={text} streaming={streaming} />;
  const whole = blocks ? (
    <RunsMarkdown blocks={blocks} id={id} wide={text.length > LONG_MARKDOWN} />
  ) : (
    <Markdown text={text} cacheKey={id} />
  );
  return (
    <PlainOnError text={text}>
      <Suspense fallback={fallback}>{streaming ? <StreamingMarkdown text={text} /> : whole}</Suspense>
    </PlainOnError>
  );
}

/** A text shown as typed (line breaks kept, long words broken); a long one in blocks, as `PlainText` draws it. */
export function PlainBody({ text }: { text: string }) {
  return text.length <= PLAIN_PIECE ? <p className="whitespace-pre-wrap wrap-anywhere">{text}</p> : <PlainText text={text} />;
}
