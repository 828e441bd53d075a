import { memo, type ReactElement } from "react";
import ReactMarkdown, { type Components } from "react-markdown";
import remarkGfm from "remark-gfm";

// Raw HTML in the text comes out as literal text (no raw-HTML plugin is used),
// and the default address check empties any link or image address whose
// scheme is not http, https, irc, ircs, mailto or xmpp.
const remarkPlugins = [remarkGfm];

const components: Components = {
  a: ({ node: _node, href, ...props }) =>
    // An emptied address leaves the text without a link; in-page anchors
    // (footnotes) stay in the page; every other link opens apart from it.
    !href ? (
      <a {...props} />
    ) : href.startsWith("#") ? (
      <a href={href} {...props} />
    ) : (
      <a href={href} {...props} target="_blank" rel="noopener noreferrer" />
    ),
  // An image whose address was dropped gets no src at all (an empty one would ask for the page again).
  img: ({ node: _node, src, ...props }) => <img {...props} src={src || undefined} />,
  pre: ({ node: _node, className: _className, ...props }) => <pre {...props} className="md-pre" />,
  table: ({ node: _node, ...props }) => (
    <div className="md-table">
      <table {...props} />
    </div>
  ),
};

/**
 * Parsed texts of stored messages by a key of the caller's (the message's
 * id), each kept while its text stays the same: a thread opened again, or a
 * row the virtual list mounts again, is not parsed again.
 */
const parsed = new Map<string, { text: string; node: ReactElement }>();
const PARSED_KEPT = 3_000;

function parse(text: string): ReactElement {
  return ReactMarkdown({ children: text, remarkPlugins, components });
}

function parsedFor(key: string, text: string): ReactElement {
  const kept = parsed.get(key);
  parsed.delete(key);
  const node = kept && kept.text === text ? kept.node : parse(text);
  parsed.set(key, { text, node });
  if (parsed.size > PARSED_KEPT) parsed.delete(parsed.keys().next().value!);
  return node;
}

function MarkdownView({ text, bare = false, cacheKey }: { text: string; bare?: boolean; cacheKey?: string }) {
  const body = cacheKey === undefined ? parse(text) : parsedFor(cacheKey, text);
  return bare ? body : <div className="md">{body}</div>;
}

/**
 * Markdown (CommonMark with the GitHub extensions), parsed again only when
 * the text changes; `bare` leaves out the `md` box, for a part of a text
 * whose box is drawn around all its parts; `cacheKey` keeps the parsed text
 * (see `parsed`).
 */
export const Markdown = memo(MarkdownView);
export default Markdown;
