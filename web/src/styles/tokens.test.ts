// The build's colour check (scripts/check-tokens.mjs) against small sources
// that hold each kind of fault, and the client's own sources, which hold none.
import { mkdtempSync, mkdirSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { afterEach, describe, expect, it } from "vitest";
// @ts-expect-error: a plain ES module of the build, without types
import { checkTokens, utilityRoot } from "../../scripts/check-tokens.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const stylesheet = path.join(here, "index.css");
const dirs: string[] = [];
afterEach(() => {
  while (dirs.length) rmSync(dirs.pop()!, { recursive: true, force: true });
});

/** Checks one source file `View.tsx` holding `text`. */
async function check(text: string): Promise<string[]> {
  const root = mkdtempSync(path.join(tmpdir(), "tvn-tokens-"));
  dirs.push(root);
  mkdirSync(path.join(root, "src"));
  writeFileSync(path.join(root, "src", "View.tsx"), text);
  return checkTokens({ srcDir: path.join(root, "src"), stylesheet });
}

describe("colour check", () => {
  it.each([
    ["a colour name the theme lacks", `<b className={on ? "bg-accent text-accent-text" : "text-muted"} />`, /"text-accent-text" is no utility/],
    ["one behind variants and an opacity step", `<b className="hover:focus-visible:bg-surface/50" />`, /"hover:focus-visible:bg-surface\/50" is no utility/],
    ["a framework colour outside the theme", `const tone = "text-red-500";`, /reads the framework colour red-500/],
    ["a colour literal", "<b className={`flex ${x} border-[#123456] p-2`} />", /"border-\[#123456\]" writes a colour literal/],
    ["an undeclared property in a utility", `<b className="text-(--nope)" />`, /var\(--nope\) is read but never declared/],
    ["an undeclared property in a style", `<b style={{ color: "var(--accent-txt)" }} />`, /View.tsx:1: var\(--accent-txt\) is read but never declared/],
  ])("finds %s", async (_what, source, fault) => {
    const faults = await check(source);
    expect(faults).toHaveLength(1);
    expect(faults[0]).toMatch(fault);
  });

  it("passes the theme's names, tokens, bot colours and the framework's named colours", async () => {
    const source = [
      `<b className="bg-accent text-accent-fg hover:bg-hover/60 border-line ring-black/10 text-white" />`,
      `<b className="text-(--bot) bg-yellow-400 text-[#edb200] [box-shadow:inset_0_0_0_1px_var(--accent)]" />`,
      `<b className="text-sm text-left border-2 shadow-lg outline-none" style={{ color: "var(--danger)" }} />`,
      "// text-not-a-class in a comment is no class",
    ].join("\n");
    expect(await check(source)).toEqual([]);
  });

  it("finds nothing in the client's own sources", async () => {
    expect(await checkTokens({ srcDir: path.resolve(here, ".."), stylesheet })).toEqual([]);
  }, 30_000);

  it.each([
    ["md:hover:bg-accent/10", "bg-accent/10"],
    ["!text-danger", "text-danger"],
    ["[&>svg]:text-muted", "text-muted"],
    ["data-[state=on]:bg-hover", "bg-hover"],
  ])("reads the utility of %s as %s", (candidate, root) => {
    expect(utilityRoot(candidate)).toBe(root);
  });
});
