import { createElement, Fragment, memo, startTransition, useEffect, useState, type ReactElement, type ReactNode } from "react";
import { encodeUrl, parseMarkdown, safeUrl, type Token } from "./markdownParser";
import { moduleState } from "../../lib/moduleState";

// The parser's tokens become elements here, and nothing else does: only the
// tags below can appear, raw HTML in the text is text (the parser does not
// recognise it), and every address goes through `safeUrl`.

type Props = Record<string, unknown> | null;

const attr = (t: Token, name: string) => {
  const v = t.attrGet(name);
  return v === null ? null : String(v);
};

function classOf(t: Token): Props {
  const c = attr(t, "class");
  return c ? { className: c } : null;
}

/** An emptied address leaves the text without a link; in-page anchors (footnotes) stay in the page; every other link opens apart from it. */
function linkProps(href: string | undefined, title: string | null): Props {
  const props: Record<string, unknown> = href ? { href } : {};
  if (title) props.title = title;
  if (href && !href.startsWith("#")) {
    props.target = "_blank";
    props.rel = "noopener noreferrer";
  }
  return props;
}

const ALIGN: Record<string, string> = { "text-align:left": "left", "text-align:center": "center", "text-align:right": "right" };

function cellProps(t: Token): Props {
  const align = ALIGN[attr(t, "style") ?? ""];
  return align ? { style: { textAlign: align } } : null;
}

const footnoteId = (label: unknown) => encodeUrl(String(label ?? "").toLowerCase());

/**
 * A footnote reference or its way back: the note's id, its number, which
 * reference to the note it is (0 the first) and the suffix that tells the
 * later ones apart ("-2", "-3"…; none for the first).
 */
function footnoteMark(t: Token): { id: string; n: number; sub: number; again: string } {
  const sub = Number(t.meta?.subId ?? 0);
  return { id: footnoteId(t.meta?.label), n: Number(t.meta?.id ?? 0) + 1, sub, again: sub > 0 ? `-${sub + 1}` : "" };
}

/** The element a container token opens: its tag (null: its children go straight to the parent) and its props. */
function opened(t: Token): [string | null, Props] {
  switch (t.type) {
    case "paragraph_open":
      // the paragraphs of a tight list's items are not drawn
      return [t.hidden ? null : "p", null];
    case "heading_open":
      return [/^h[1-6]$/.test(t.tag) ? t.tag : "p", null];
    case "blockquote_open":
      return ["blockquote", null];
    case "bullet_list_open":
      return ["ul", classOf(t)];
    case "ordered_list_open": {
      const start = Number(t.attrGet("start") ?? 1);
      return ["ol", start === 1 ? classOf(t) : { ...classOf(t), start }];
    }
    case "list_item_open":
      return ["li", classOf(t)];
    case "table_open":
      return ["table", null];
    case "thead_open":
    case "tbody_open":
    case "tr_open":
      return [t.tag, null];
    case "th_open":
    case "td_open":
      return [t.tag, cellProps(t)];
    case "em_open":
      return ["em", null];
    case "strong_open":
      return ["strong", null];
    case "s_open":
      return ["del", null];
    case "link_open":
      return ["a", linkProps(safeUrl(attr(t, "href")), attr(t, "title"))];
    case "footnote_block_open":
      return ["section", { "data-footnotes": true, className: "footnotes" }];
    case "footnote_open":
      return ["li", { id: `user-content-fn-${footnoteId(t.meta?.label)}` }];
    default:
      return [null, null];
  }
}

interface Frame {
  tag: string | null;
  props: Props;
  outer: ReactNode[];
}

/** Pushes a text, joined to a text just before it: one text node, not one a token. */
function pushText(kids: ReactNode[], text: string) {
  const last = kids.length - 1;
  if (last >= 0 && typeof kids[last] === "string") kids[last] += text;
  else kids.push(text);
}

function build(tokens: readonly Token[], into: ReactNode[]): void {
  const stack: Frame[] = [];
  let kids = into;
  for (const t of tokens) {
    if (t.nesting === 1) {
      const [tag, props] = opened(t);
      stack.push({ tag, props, outer: kids });
      kids = [];
      if (t.type === "footnote_block_open") {
        kids.push(createElement("h2", { className: "sr-only", id: "footnote-label" }, "Footnotes"));
        stack.push({ tag: "ol", props: null, outer: kids });
        kids = [];
      }
      continue;
    }
    if (t.nesting === -1) {
      if (t.type === "footnote_block_close") close();
      close();
      continue;
    }
    leaf(t, kids);
  }
  while (stack.length > 0) close();

  function close() {
    const frame = stack.pop();
    if (!frame) return;
    const inner = kids;
    kids = frame.outer;
    if (frame.tag === null) {
      for (const k of inner) {
        if (typeof k === "string") pushText(kids, k);
        else kids.push(k);
      }
    } else if (frame.tag === "table") {
      kids.push(createElement("div", { className: "md-table" }, createElement("table", frame.props, ...inner)));
    } else {
      kids.push(createElement(frame.tag, frame.props, ...inner));
    }
  }
}

/** The text of an image's description, as its alt text. */
function plainText(tokens: readonly Token[] | null): string {
  let s = "";
  for (const t of tokens ?? []) {
    if (t.type === "text" || t.type === "code_inline") s += t.content;
    else if (t.type === "softbreak" || t.type === "hardbreak") s += "\n";
    else if (t.type === "image") s += plainText(t.children);
  }
  return s;
}

function leaf(t: Token, kids: ReactNode[]): void {
  switch (t.type) {
    case "inline":
      build(t.children ?? [], kids);
      return;
    case "text":
    case "text_special":
      pushText(kids, t.content);
      return;
    case "softbreak":
      pushText(kids, "\n");
      return;
    case "hardbreak":
      kids.push(createElement("br"), "\n");
      return;
    case "code_inline":
      kids.push(createElement("code", null, t.content));
      return;
    case "fence":
    case "code_block": {
      const lang = t.type === "fence" ? t.info.trim().split(/\s+/)[0] : "";
      kids.push(createElement("pre", { className: "md-pre" }, createElement("code", lang ? { className: `language-${lang}` } : null, t.content)));
      return;
    }
    case "hr":
      kids.push(createElement("hr"));
      return;
    case "image": {
      const title = attr(t, "title");
      // An image whose address was dropped gets no src at all (an empty one would ask for the page again).
      kids.push(createElement("img", { alt: plainText(t.children), title: title || undefined, src: safeUrl(attr(t, "src")) }));
      return;
    }
    case "task_checkbox":
      kids.push(createElement("input", { type: "checkbox", disabled: true, checked: t.meta?.checked === true }));
      return;
    case "footnote_ref": {
      const { id, n, again } = footnoteMark(t);
      kids.push(
        createElement(
          "sup",
          null,
          createElement(
            "a",
            {
              href: `#user-content-fn-${id}`,
              id: `user-content-fnref-${id}${again}`,
              "data-footnote-ref": true,
              "aria-describedby": "footnote-label",
            },
            String(n),
          ),
        ),
      );
      return;
    }
    case "footnote_anchor": {
      const { id, n, sub, again } = footnoteMark(t);
      kids.push(
        " ",
        createElement(
          "a",
          {
            href: `#user-content-fnref-${id}${again}`,
            "data-footnote-backref": "",
            "aria-label": `Back to reference ${n}${again}`,
            className: "data-footnote-backref",
          },
          "↩",
          sub > 0 ? createElement("sup", null, String(sub + 1)) : null,
        ),
      );
      return;
    }
    default:
      // Anything else the parser may yield (raw HTML, were it enabled) shows as its text.
      if (t.content) pushText(kids, t.content);
  }
}

/**
 * Parsed texts of stored messages by a key of the caller's (the message's
 * id), each kept while its text stays the same: a thread opened again, or a
 * row the virtual list mounts again, is not parsed again.
 */
const state = moduleState(() => ({ parsed: new Map<string, { text: string; node: ReactElement }>() }));
const PARSED_KEPT = 3_000;

function parse(text: string): ReactElement {
  const nodes: ReactNode[] = [];
  build(parseMarkdown(text), nodes);
  return createElement(Fragment, null, ...nodes);
}

function kept(key: string, text: string): ReactElement | null {
  const entry = state.parsed.get(key);
  return entry && entry.text === text ? entry.node : null;
}

function keep(key: string, text: string, node: ReactElement) {
  state.parsed.delete(key);
  state.parsed.set(key, { text, node });
  if (state.parsed.size > PARSED_KEPT) state.parsed.delete(state.parsed.keys().next().value!);
}

function parsedFor(key: string, text: string): ReactElement {
  const node = kept(key, text) ?? parse(text);
  keep(key, text, node);
  return node;
}

/** Past this many characters a text drawn `progressive` is parsed in a task of its own, before the one that draws it. */
export const PARSE_APART = 8_000;

/**
 * The elements of a text: parsed now, or (`apart`) in a task of its own
 * after this render, which draws nothing of the text until they are ready.
 */
function useParsed(text: string, cacheKey: string | undefined, apart: boolean): ReactElement | null {
  const ready = cacheKey === undefined ? null : kept(cacheKey, text);
  const [later, setLater] = useState<{ text: string; node: ReactElement } | null>(null);
  const now = !apart || ready !== null || later?.text === text;
  useEffect(() => {
    if (now) return;
    const timer = setTimeout(() => {
      const node = parse(text);
      if (cacheKey !== undefined) keep(cacheKey, text, node);
      startTransition(() => setLater({ text, node }));
    }, 0);
    return () => clearTimeout(timer);
  }, [now, text, cacheKey]);
  if (ready !== null) return parsedFor(cacheKey!, text);
  if (later?.text === text) return later.node;
  if (!now) return null;
  return cacheKey === undefined ? parse(text) : parsedFor(cacheKey, text);
}

interface MarkdownProps {
  text: string;
  bare?: boolean;
  cacheKey?: string;
  progressive?: boolean;
}

function MarkdownView({ text, bare = false, cacheKey, progressive = false }: MarkdownProps) {
  const body = useParsed(text, cacheKey, progressive && text.length > PARSE_APART);
  if (body === null) return bare ? null : <div className="md" />;
  return bare ? body : <div className="md">{body}</div>;
}

/**
 * Markdown (CommonMark with the GitHub extensions), parsed again only when
 * the text changes; `bare` leaves out the `md` box, for a part of a text
 * whose box is drawn around all its parts; `cacheKey` keeps the parsed text
 * (see `parsed`). `progressive` parses a text of more than `PARSE_APART`
 * characters in a task of its own, and draws it in the next: neither holds
 * the page as long as both. Once drawn it is the same as drawn at once.
 */
export const Markdown = memo(MarkdownView);
export default Markdown;
