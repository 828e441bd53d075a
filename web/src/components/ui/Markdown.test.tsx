import { describe, expect, it } from "vitest";
import { render } from "@testing-library/react";
import { Markdown } from "./Markdown";

function html(text: string): HTMLElement {
  const { container } = render(<Markdown text={text} />);
  return container.querySelector(".md") as HTMLElement;
}

describe("Markdown safety", () => {
  it.each([
    ["a script tag", "<script>window.__pwned = 1</script>", "script"],
    ["an image with an error handler", 'before <img src=x onerror="window.__pwned=1"> after', "img"],
    ["an inline frame", "<iframe src=\"https://example.com\"></iframe>", "iframe"],
    ["a block of HTML", "<div onclick=\"x()\">\n\n**bold**\n\n</div>", "div[onclick]"],
  ])("shows %s as text", (_name, text, selector) => {
    const root = html(text);
    expect(root.querySelector(selector)).toBeNull();
    expect(root.querySelector("[onerror], [onclick]")).toBeNull();
    // The markup itself is what the reader sees.
    expect(root.textContent).toContain(text.match(/<[a-z]+/)![0]);
  });

  it.each([
    ["[x](javascript:alert(1))"],
    ["[x](JaVaScRiPt:alert(1))"],
    ["[x](data:text/html;base64,PHNjcmlwdD5hbGVydCgxKTwvc2NyaXB0Pg==)"],
    ["[x](vbscript:msgbox(1))"],
    ["<javascript:alert(1)>"],
  ])("drops the address of %s", (text) => {
    const root = html(text);
    for (const a of root.querySelectorAll("a")) {
      expect(a.hasAttribute("href")).toBe(false);
      expect(a.hasAttribute("target")).toBe(false);
    }
  });

  it("drops an unsafe image address and keeps a safe one", () => {
    const root = html("![a](javascript:alert(1)) ![b](https://example.com/b.png)");
    const [bad, good] = [...root.querySelectorAll("img")];
    expect(bad!.getAttribute("src") ?? "").toBe("");
    expect(good!.getAttribute("src")).toBe("https://example.com/b.png");
  });

  it("opens web links apart from the page, with no opener and no referrer", () => {
    const root = html("[site](https://example.com/a?b=1) and mail <mailto:a@b.c> and [rel](./here)");
    const [web, mail, rel] = [...root.querySelectorAll("a")];
    expect(web!.getAttribute("href")).toBe("https://example.com/a?b=1");
    expect(web!.getAttribute("target")).toBe("_blank");
    expect(web!.getAttribute("rel")).toBe("noopener noreferrer");
    expect(mail!.getAttribute("href")).toBe("mailto:a@b.c");
    expect(rel!.getAttribute("href")).toBe("./here");
  });
});

describe("Markdown rendering", () => {
  it("renders GitHub tables inside a scrolling frame", () => {
    const root = html("| a | b |\n|---|---|\n| 1 | 2 |");
    const table = root.querySelector(".md-table > table");
    expect(table).not.toBeNull();
    expect([...table!.querySelectorAll("th")].map((c) => c.textContent)).toEqual(["a", "b"]);
    expect([...table!.querySelectorAll("td")].map((c) => c.textContent)).toEqual(["1", "2"]);
  });

  it("renders task lists, strikethrough, autolinks and code blocks", () => {
    const root = html("- [x] done\n- [ ] open\n\n~~gone~~ www.example.com\n\n```ts\nconst a = 1;\n```");
    const boxes = [...root.querySelectorAll<HTMLInputElement>("li input[type=checkbox]")];
    expect(boxes.map((b) => b.checked)).toEqual([true, false]);
    expect(root.querySelector("del")?.textContent).toBe("gone");
    expect(root.querySelector("a[href='http://www.example.com']")).not.toBeNull();
    const pre = root.querySelector("pre");
    expect(pre?.className).toBe("md-pre");
    expect(pre?.textContent).toBe("const a = 1;\n");
  });

  it("renders footnotes whose links stay in the page", () => {
    const root = html("Claim[^1].\n\n[^1]: The source.");
    const ref = root.querySelector("sup a")!;
    const target = ref.getAttribute("href")!;
    expect(target.startsWith("#")).toBe(true);
    expect(ref.getAttribute("target")).toBeNull();
    expect(root.querySelector(`[id='${target.slice(1)}']`)?.textContent).toContain("The source.");
  });
});

describe("parsed texts kept by message", () => {
  it("shows a kept text as parsed, and parses a changed one again", () => {
    const first = render(<Markdown text="**one** <b>raw</b>" cacheKey="m1" />);
    expect(first.container.querySelector("strong")?.textContent).toBe("one");
    first.unmount();
    // mounted again (a thread opened again): the same rendering, still inert
    const again = render(<Markdown text="**one** <b>raw</b>" cacheKey="m1" />);
    expect(again.container.querySelector("strong")?.textContent).toBe("one");
    expect(again.container.querySelector("b")).toBeNull();
    again.rerender(<Markdown text="*two*" cacheKey="m1" />);
    expect(again.container.querySelector("strong")).toBeNull();
    expect(again.container.querySelector("em")?.textContent).toBe("two");
  });
});
