import { Component, lazy, memo, Suspense, useMemo, type ReactNode } from "react";
import { fitsMarkdown } from "./markdownBounds";

// The renderer is large: it is fetched on first use, as a chunk of its own.
const Markdown = lazy(() => import("./Markdown"));

/** Pieces of a long plain text, so that a growing text redraws only its last piece. */
export const PLAIN_PIECE = 2_000;

/** Cuts a text into pieces of about `size` characters, at line breaks where there are any. */
export function plainPieces(text: string, size = PLAIN_PIECE): string[] {
  const pieces: string[] = [];
  let from = 0;
  while (text.length - from > size) {
    let cut = text.indexOf("\n", from + size);
    if (cut < 0 || cut - from > size * 2) {
      cut = from + size;
      // never between the two halves of a surrogate pair
      const c = text.charCodeAt(cut);
      if (c >= 0xdc00 && c <= 0xdfff) cut++;
    } else {
      cut++;
    }
    if (cut >= text.length) break;
    pieces.push(text.slice(from, cut));
    from = cut;
  }
  pieces.push(text.slice(from));
  return pieces;
}

const Piece = memo(function Piece({ text }: { text: string }) {
  return <span>{text}</span>;
});

function PlainText({ text }: { text: string }) {
  return (
    <div className="whitespace-pre-wrap wrap-anywhere">
      {text.length > PLAIN_PIECE ? plainPieces(text).map((p, i) => <Piece key={i} text={p} />) : text}
    </div>
  );
}

const FENCE = /^ {0,3}(`{3,}|~{3,})/;

/**
 * Splits a streaming text into blocks at blank lines outside code fences.
 * Every block but the last is settled: later text cannot change it.
 */
export function streamBlocks(text: string): string[] {
  const blocks: string[] = [];
  let start = 0;
  let fence: string | null = null;
  let at = 0;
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

const Block = memo(function Block({ text }: { text: string }) {
  return fitsMarkdown(text) ? <Markdown text={text} /> : <PlainText text={text} />;
});

function StreamingMarkdown({ text }: { text: string }) {
  const blocks = useMemo(() => streamBlocks(text), [text]);
  return blocks.map((b, i) => <Block key={i} text={b} />);
}

/**
 * A text as Markdown, shown plain until the renderer has loaded; `plain`
 * keeps it plain, and so does a text past the renderer's safe bounds.
 * `streaming` (a reply still growing) parses only its last block again.
 */
export function RichText({ text, plain = false, streaming = false }: { text: string; plain?: boolean; streaming?: boolean }) {
  const fits = useMemo(() => plain || streaming || fitsMarkdown(text), [text, plain, streaming]);
  const markdown = !plain && fits;
  if (!markdown) return <PlainText text={text} />;
  const fallback = <PlainText text={text} />;
  return (
    <PlainOnError text={text}>
      <Suspense fallback={fallback}>{streaming ? <StreamingMarkdown text={text} /> : <Markdown text={text} />}</Suspense>
    </PlainOnError>
  );
}
