import { describe, expect, it } from "vitest";
import { render } from "@testing-library/react";
import { MARKDOWN_BOUNDS as B, markdownVerdict, type MarkdownVerdict } from "./markdownBounds";
import Markdown from "./Markdown";
import { HUGE_BATCH, plainPieces, RichText, runStarts, STREAM_STEP, streamBlocks } from "./RichText";

const lines = (n: number, line: string) => Array.from({ length: n }, () => line).join("\n");
/** `n` stretches of `text`, blank lines between them. */
const stretches = (n: number, text: string) => Array.from({ length: n }, () => text).join("\n\n");

describe("markdownVerdict: each bound, at it and one past it", () => {
  // [bound, text at the bound, text one past it]
  const cases: [MarkdownVerdict, string, string][] = [
    ["length", "a ".repeat(B.length / 2), "a ".repeat(B.length / 2) + "a"],
    ["lineDepth", ">".repeat(B.lineDepth) + " a", ">".repeat(B.lineDepth + 1) + " a"],
    ["lineDepth", "  ".repeat(B.lineDepth - 1) + "- a", "  ".repeat(B.lineDepth) + "- a"],
    ["totalDepth", "> a\n\n".repeat(B.totalDepth), "> a\n\n".repeat(B.totalDepth + 1)],
    ["emphasisRuns", "*a ".repeat(B.emphasisRuns), "*a ".repeat(B.emphasisRuns) + "_"],
    ["emphasisRuns", "~a\n".repeat(B.emphasisRuns), "~a\n".repeat(B.emphasisRuns) + "*"],
    ["brackets", "[a]".repeat(B.brackets / 2), "[a]".repeat(B.brackets / 2) + "["],
    ["backtickRuns", "``a".repeat(B.backtickRuns), "``a".repeat(B.backtickRuns) + "`"],
    ["linePipes", "|a".repeat(B.linePipes), "|a".repeat(B.linePipes + 1)],
    ["totalPipes", "|a|\n\n".repeat(B.totalPipes / 2), "|a|\n\n".repeat(B.totalPipes / 2) + "|"],
    ["linkWord", "www." + "a".repeat(B.linkWord - 4), "www." + "a".repeat(B.linkWord - 3)],
    ["linkWord", "a@" + "b".repeat(B.linkWord - 2), "a@" + "b".repeat(B.linkWord - 1)],
    ["lines", stretches(B.lines / 400, "a\n".repeat(400)), stretches(B.lines / 400, "a\n".repeat(400)) + "a"],
    ["blockLines", "a\n".repeat(B.blockLines), "a\n".repeat(B.blockLines) + "a"],
    ["blocks", "# a\n\n".repeat(B.blocks), "# a\n\n".repeat(B.blocks) + "# a"],
    ["literals", stretches(B.literals / 250, "x@y.z ".repeat(250)), stretches(B.literals / 250, "x@y.z ".repeat(250)) + "www.a"],
    ["blockLiterals", "http://a ".repeat(B.blockLiterals), "http://a ".repeat(B.blockLiterals) + "a@b"],
  ];
  it.each(cases)("%s", (bound, at, past) => {
    expect(markdownVerdict(at)).toBe("markdown");
    expect(markdownVerdict(past)).toBe(bound);
  });
});

describe("markdownVerdict: segments and code", () => {
  const many = "[a](b) *c* ".repeat(150); // 300 emphasis runs, 300 brackets
  it.each<[string, string, MarkdownVerdict]>([
    ["paragraphs are counted apart", `${"*a ".repeat(150)}\n\n${"*a ".repeat(150)}`, "markdown"],
    ["one paragraph over several lines is one segment", `${"*a ".repeat(150)}\n${"*a ".repeat(150)}`, "emphasisRuns"],
    ["a table's rows are segments of their own", `|a|b|\n|-|-|\n${lines(300, "|**x**|[y](z)|")}`, "markdown"],
    ["without its delimiter row it is one paragraph", lines(300, "|**x**|[y](z)|"), "emphasisRuns"],
    ["a delimiter row of another width makes no table", `|a|\n|-|-|\n${lines(300, "|**x**|")}`, "emphasisRuns"],
    ["a fenced block is not counted", "```js\n" + many + "\n```\n", "markdown"],
    ["a block fenced in a quote ends with the quote", "> ```\n> " + many + "\n" + many, "emphasisRuns"],
    ["four spaces make no fence", "    ```\n" + many, "emphasisRuns"],
    ["a backtick fence's info text may not hold a backtick", "``` a`b\n" + many, "emphasisRuns"],
    ["a closing fence of fewer characters does not close", "````\n```\n" + many + "\n````", "markdown"],
  ])("%s", (_, text, verdict) => expect(markdownVerdict(text)).toBe(verdict));

  it("keeps realistic long replies as Markdown", () => {
    const section = [
      "## Setting up the project",
      "",
      "First install the **dependencies** with `npm ci`, then read [the guide](https://example.com/guide?a=1&b=2).",
      "",
      "1. Clone the repository",
      "2. Run the build:",
      "   ```bash",
      "   make build && ./run --port 8080 --flag=[on]",
      "   ```",
      "   - nested *note* with `code`",
      "",
      "| Option | Default | Meaning |",
      "|:-------|--------:|---------|",
      ...Array.from({ length: 12 }, (_, i) => `| \`opt_${i}\` | ${i} | **bold** and [link](https://x.org/${i}) |`),
      "",
      "> A quoted *remark* with a https://example.org/path_with_underscores link.",
      "",
      "```python",
      ...Array.from({ length: 40 }, (_, i) => `    data[${i}] = {"k": [${i}, ${i}], "v": f(*args, **kw)}`),
      "```",
      "",
    ].join("\n");
    const reply = section.repeat(20);
    expect(reply.length).toBeGreaterThan(40_000);
    expect(markdownVerdict(reply)).toBe("markdown");
  });
});

// Texts the server may send that cost the renderer far more than their size:
// each is shown plain, in pieces of a few thousand characters.
const WORST: [string, string][] = [
  ["addresses without a dot", "a@b ".repeat(24_997)],
  ["short lines", "a\n".repeat(49_990)],
  ["headings", "# a\n".repeat(24_990)],
  ["headings apart", "# a\n\n".repeat(19_990)],
  ["web addresses", "http://x ".repeat(11_000)],
  ["e-mail addresses", "name@example.com ".repeat(5_800)],
  ["e-mail addresses, one a line", "n@example.org\n\n".repeat(6_600)],
];

describe("the worst texts", () => {
  it.each(WORST)("shows %s plain, in pieces", async (_, text) => {
    expect(text.length).toBeLessThanOrEqual(B.length);
    expect(markdownVerdict(text)).not.toBe("markdown");
    const { container } = render(<RichText text={text} />);
    await expect.poll(() => container.firstElementChild!.textContent, { timeout: 10_000 }).toBe(text);
    const pieces = [...container.firstElementChild!.children];
    expect(pieces.length).toBeGreaterThan(20);
    expect(pieces.every((p) => p.childElementCount === 0 && p.textContent!.length <= 4_002)).toBe(true);
    expect(pieces.map((p) => p.textContent).join("")).toBe(text);
  });
});

describe("RichText", () => {
  it("shows 2,000 nested quotes plain, without throwing", async () => {
    const text = ">".repeat(2_000) + " deep";
    const { container } = render(<RichText text={text} />);
    await new Promise((r) => setTimeout(r, 50));
    expect(container.querySelector("blockquote")).toBeNull();
    expect(container.textContent).toBe(text);
  });

  it("renders Markdown within the bounds", async () => {
    const { container } = render(<RichText text={"**bold**"} />);
    await expect.poll(() => container.querySelector("strong")?.textContent, { timeout: 10_000 }).toBe("bold");
  });

  it("streams in blocks: settled blocks keep their nodes while the tail grows", async () => {
    const head = "# Title\n\nFirst paragraph.\n\n```\ncode\n\nmore code\n```\n\n";
    const { container, rerender } = render(<RichText text={head + "tail"} streaming />);
    await expect.poll(() => container.querySelector("h1")?.textContent, { timeout: 10_000 }).toBe("Title");
    const h1 = container.querySelector("h1");
    const pre = container.querySelector("pre");
    rerender(<RichText text={head + "tail **grows**"} streaming />);
    expect(container.querySelector("h1")).toBe(h1);
    expect(container.querySelector("pre")).toBe(pre);
    expect(container.querySelector("strong")?.textContent).toBe("grows");
  });
});

describe("RichText while streaming", () => {
  const para = (i: number) => `Paragraph ${i} with **bold** and \`code\`.`;
  // More than two runs of blocks: headings, rules, lists, code with blank lines, a table.
  const reply = Array.from({ length: 40 }, (_, i) =>
    [para(i), `## Heading ${i}`, "- one\n- two", "---", "```\ncode\n\nmore\n```", "| a | b |\n|---|---|\n| 1 | 2 |"][i % 6],
  ).join("\n\n");
  const shape = (root: Element) =>
    [...root.children].map((e) => `${e.tagName} ${e.className} ${e.textContent}`);
  /** The runs of a streaming text, once the renderer has loaded. */
  async function runsOf(text: string): Promise<HTMLElement[]> {
    const { container } = render(<RichText text={text} streaming />);
    await expect.poll(() => container.querySelector(".md"), { timeout: 10_000 }).not.toBeNull();
    return [...container.children] as HTMLElement[];
  }

  it("grows in runs that keep their nodes and, whole, show what the committed text shows", async () => {
    const { container, rerender } = render(<RichText text={reply.slice(0, 40)} streaming />);
    await expect.poll(() => container.querySelector("strong"), { timeout: 10_000 }).not.toBeNull();
    const first = container.querySelector("p");
    for (let n = 60; n < reply.length; n += 37) rerender(<RichText text={reply.slice(0, n)} streaming />);
    rerender(<RichText text={reply} streaming />);
    expect(container.querySelector("p")).toBe(first);
    const runs = [...container.children];
    expect(runs.length).toBeGreaterThan(2);
    expect(runs.every((r) => r.className === "md")).toBe(true);

    const committed = render(<RichText text={reply} />).container;
    await expect.poll(() => committed.querySelector(".md")).not.toBeNull();
    expect(runs.flatMap(shape)).toEqual(shape(committed.querySelector(".md")!));
  });

  // Sixteen paragraphs fill the first run; the space above the second one is the
  // larger of the margins that meet there, as in one Markdown box.
  it.each([
    ["a paragraph", para(99), "0.5em"],
    ["a first-level heading", "# Next", "1.125em"],
    ["a second-level heading", "## Next", "1.035em"],
    ["a fourth-level heading", "#### Next", "0.9em"],
    ["a word after a hash", "#hashtag", "0.5em"],
    ["a rule", "***", "1em"],
  ])("puts the margin of %s above a run", async (_name, block, margin) => {
    const runs = await runsOf([...Array.from({ length: 16 }, (_, i) => para(i)), block, para(100)].join("\n\n"));
    expect(runs[1]!.style.marginTop).toBe(margin);
  });

  it("shows much text that comes at once a step a frame, until it shows it all", async () => {
    const long = Array.from({ length: 400 }, (_, i) => para(i)).join("\n\n");
    const { container, rerender } = render(<RichText text={long.slice(0, 100)} streaming />);
    await expect.poll(() => container.querySelector("strong"), { timeout: 10_000 }).not.toBeNull();
    rerender(<RichText text={long} streaming />);
    const shown = container.textContent!.length;
    expect(shown).toBeLessThan(STREAM_STEP + 200);
    await expect.poll(() => container.querySelectorAll("p").length, { timeout: 20_000 }).toBe(400);
    expect(container.textContent).toBe(long.replace(/\*\*|`/g, "").replace(/\n\n/g, ""));
  });

  it("closes no run after a heading alone, and keeps a rule's margin below it", async () => {
    const text = (last: string) => [...Array.from({ length: 15 }, (_, i) => para(i)), last, para(100), para(101)].join("\n\n");
    const heading = await runsOf(text("### Alone"));
    expect(heading[0]!.textContent).toContain("Alone");
    expect(heading[1]!.textContent).toBe(para(101).replace(/\*\*|`/g, ""));
    expect(heading[1]!.style.marginTop).toBe("0.5em");
    const rule = await runsOf(text("---"));
    expect(rule[1]!.style.marginTop).toBe("1em");
  });
});

describe("a stored text of many blocks", () => {
  it("closes a run at its count of blocks or of characters, and draws the runs as the whole text", async () => {
    const long = (i: number) => `Paragraph ${i}: ${"words and *more* words ".repeat(60)}`;
    const blocks = Array.from({ length: 12 }, (_, i) => `${long(i)}\n\n`);
    // three blocks of about 1,400 characters pass the characters a run holds
    expect(runStarts(blocks)).toEqual([0, 3, 6, 9]);
    expect(runStarts(Array.from({ length: 40 }, () => "a\n\n"))).toEqual([0, 16, 32]);

    const text = blocks.join("");
    const { container } = render(<RichText text={text} />);
    await expect.poll(() => container.querySelectorAll(".md").length, { timeout: 10_000 }).toBe(4);
    const whole = render(<Markdown text={text} />).container;
    const shape = (root: Element) => [...root.querySelectorAll(".md > *")].map((e) => `${e.tagName} ${e.textContent}`);
    expect(shape(container)).toEqual(shape(whole));
  });

  it("draws one that defines links or notes whole, so that they resolve", async () => {
    const text = `${Array.from({ length: 20 }, (_, i) => `Point ${i} ${"in words ".repeat(20)}`).join("\n\n")}\n\nSee [the guide][g] and a note[^n].\n\n[g]: https://example.com/guide\n[^n]: The note.`;
    const { container } = render(<RichText text={text} />);
    await expect.poll(() => container.querySelector("a[href='https://example.com/guide']"), { timeout: 10_000 }).not.toBeNull();
    expect(container.querySelectorAll(".md").length).toBe(1);
    expect(container.querySelector("sup a")).not.toBeNull();
  });
});

describe("a long stored text drawn in steps", () => {
  it("ends with every block, row and item of the text, in order, as the text drawn at once", async () => {
    const row = (cells: (c: number) => string) => `|${Array.from({ length: 40 }, (_, c) => cells(c)).join("|")}|`;
    const text = [
      // one paragraph past what is parsed with the rest of its step
      `*One* ${lines(120, "line of the one long paragraph, with `code` and &amp; &lt;tags&gt; <b>as text</b>.")}`,
      // a table and a list, each parsed apart
      [row((c) => `head ${c}`), row(() => "---"), ...Array.from({ length: 25 }, (_, r) => row((c) => `cell ${r}.${c}`))].join("\n"),
      Array.from({ length: 150 }, (_, i) => `${i + 1}. item \`${i}\``).join("\n"),
      // and runs enough for several steps
      ...Array.from({ length: 60 }, (_, i) => `Paragraph ${i}: ${"words and *more* words ".repeat(20)}`),
    ].join("\n\n");
    const whole = render(<Markdown text={text} />).container;
    const { container } = render(<RichText text={text} id="drawn-in-steps" />);
    const drawn = () => [...container.querySelectorAll(".md > *")].map((e) => e.outerHTML);
    const all = [...whole.querySelectorAll(".md > *")].map((e) => e.outerHTML);
    // not all at once: the long blocks and the later runs come in later tasks
    expect(container.querySelectorAll("tr").length).toBeLessThan(whole.querySelectorAll("tr").length);
    await expect.poll(drawn, { timeout: 15_000 }).toEqual(all);
    expect(container.querySelectorAll("tbody tr").length).toBe(25);
    expect([...container.querySelectorAll("ol > li")].map((li) => li.textContent)).toEqual(Array.from({ length: 150 }, (_, i) => `item ${i}`));
  });
});

describe("streamBlocks", () => {
  it("given the blocks of a text it extends, gives what a whole scan gives", () => {
    const text = [
      "# T", "", "para", "   ", "", "```js", "a", "", "b", "```", "", "~~~~", "```", "", "~~~", "still code", "~~~~",
      "", "- x", "", "  - y", "", "", "````", "unclosed", "", "fence",
    ].join("\n");
    for (const step of [1, 5, 20]) {
      let before: { text: string; blocks: string[] } | undefined;
      for (let n = step; n < text.length + step; n += step) {
        const t = text.slice(0, n);
        const blocks = streamBlocks(t, before);
        expect(blocks).toEqual(streamBlocks(t));
        before = { text: t, blocks };
      }
    }
    // A text that does not extend the earlier one is scanned whole.
    expect(streamBlocks("x\n\ny", { text: "a\n\nb", blocks: ["a\n\n", "b"] })).toEqual(["x\n\n", "y"]);
  });

  it.each([
    ["a\n\nb", ["a\n\n", "b"]],
    ["a\n\n\n\nb\nc\n\n", ["a\n\n\n\n", "b\nc\n\n"]],
    ["```\nx\n\ny\n```\n\nz", ["```\nx\n\ny\n```\n\n", "z"]],
    ["~~~~\n```\n\n~~~~\nq", ["~~~~\n```\n\n~~~~\nq"]],
    ["", [""]],
  ])("%j", (text, blocks) => {
    expect(streamBlocks(text)).toEqual(blocks);
    expect(streamBlocks(text).join("")).toBe(text);
  });
});

describe("plain text in blocks", () => {
  it("cuts a long text into blocks at line breaks, and a line longer than a block inside it", () => {
    const text = ("a".repeat(1_500) + "\n").repeat(4) + "b".repeat(9_000) + "\n\n" + "c".repeat(100);
    const { container } = render(<RichText text={text} plain />);
    const blocks = [...container.firstElementChild!.children];
    expect(blocks.map((r) => r.textContent).join("")).toBe(text);
    expect(blocks.every((b) => b.textContent!.length <= 4_002)).toBe(true);
    expect(blocks.filter((b) => b.textContent!.startsWith("b")).length).toBe(4);
  });

  it("skips the pieces of a huge text while off screen, at a height guessed from their lines", async () => {
    const text = "word ".repeat(30_000);
    const { container } = render(<RichText text={text} />);
    await expect.poll(() => container.firstElementChild!.textContent, { timeout: 10_000 }).toBe(text);
    const blocks = [...container.firstElementChild!.children] as HTMLElement[];
    expect(blocks.length).toBeGreaterThan(60);
    expect(blocks.map((b) => b.textContent).join("")).toBe(text);
    for (const b of blocks) expect(b.style.contentVisibility).toBe("auto");
    // a piece of about 2,000 characters: some 25 lines of 24 px
    expect(blocks[0]!.style.containIntrinsicHeight).toMatch(/^auto (5\d\d|6[0-2]\d)px$/);
  });

  it("draws the pieces of a text past a message's size a batch a frame, until it shows them all", async () => {
    const text = "x".repeat(1_000_000);
    const { container } = render(<RichText text={text} />);
    const root = container.firstElementChild!;
    expect(root.children.length).toBe(HUGE_BATCH);
    await expect.poll(() => root.children.length, { timeout: 10_000 }).toBe(plainPieces(text).length);
    expect(root.textContent).toBe(text);
  });
});

describe("plainPieces", () => {
  it("cuts at line breaks near the piece size, and hard when a line runs on", () => {
    const text = ("x".repeat(1_500) + "\n").repeat(10);
    const pieces = plainPieces(text, 2_000);
    expect(pieces.join("")).toBe(text);
    expect(pieces.slice(0, -1).every((p) => p.endsWith("\n") && p.length <= 4_002)).toBe(true);
    const line = "y".repeat(9_999) + "😀";
    const hard = plainPieces(line, 2_000);
    expect(hard.join("")).toBe(line);
    expect(hard.length).toBe(5);
    // inside a line of words, after a space near the size
    const words = "abcdefgh ".repeat(1_000);
    const cut = plainPieces(words, 2_000);
    expect(cut.join("")).toBe(words);
    expect(cut.slice(0, -1).every((p) => p.endsWith(" ") && p.length > 1_500 && p.length <= 2_000)).toBe(true);
  });
});
