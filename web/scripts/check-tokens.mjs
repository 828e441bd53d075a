#!/usr/bin/env node
// Checks that every colour the client's views use comes from the stylesheet's
// tokens: a class or style that names a custom property the theme does not
// declare draws in the inherited colour (or none) without any error, so the
// build refuses it here instead.
//
// It reads every string of the client's sources (class lists, style values)
// and the stylesheet, and reports
//   - a colour utility the framework does not know with this theme (for
//     example `text-accent-text` where the colour name is `accent-fg`): it
//     makes no CSS at all;
//   - a utility that reads a framework colour outside the theme's colour
//     names, black, white, yellow-400 and yellow-500, or that writes a colour
//     literal (`bg-[#123456]`) instead of a token;
//   - a `var(--x)` in the sources or in the built stylesheet whose property
//     nothing declares.
//
//   node scripts/check-tokens.mjs           (the client: src/, src/styles/index.css)
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import ts from "typescript";
import { __unstable__loadDesignSystem, compile } from "@tailwindcss/node";

/**
 * Framework colours the views may use beside the theme's own names, with
 * their values: a class may also write one of these values as a literal.
 */
export const FRAMEWORK_COLOURS = new Map([
  ["black", ["#000", "#000000"]],
  ["white", ["#fff", "#ffffff"]],
  ["yellow-400", ["#fac800"]],
  ["yellow-500", ["#edb200"]],
]);
const FRAMEWORK_VALUES = new Set([...FRAMEWORK_COLOURS.values()].flat());

// The utilities whose value is a colour (after any variants and "!").
const COLOUR_UTILITY =
  /^(?:bg|text|border(?:-[xytrblse])?|ring|ring-offset|outline|fill|stroke|decoration|divide|placeholder|caret|accent|shadow|inset-shadow|inset-ring|from|via|to)-(?:[a-z[(#]|\d)/;
const COLOUR_LITERAL = /#[0-9a-f]{3,8}\b|\b(?:rgba?|hsla?|oklch|oklab|lab|lch|hwb)\(/gi;
// The framework's own properties: its internal ones (declared by its
// @property rules where needed) and the optional "--default-*" hooks its
// base styles read with a fallback.
const INTERNAL = /^--(?:tw(?:-|$)|default-)/;

/** The utility part of a candidate: without variants, "!" and an opacity step. */
export function utilityRoot(candidate) {
  let depth = 0;
  let start = 0;
  for (let i = 0; i < candidate.length; i++) {
    const c = candidate[i];
    if (c === "[" || c === "(") depth++;
    else if (c === "]" || c === ")") depth--;
    else if (c === ":" && depth === 0) start = i + 1;
  }
  return candidate.slice(start).replace(/^!|!$/g, "").replace(/^-/, "");
}

/** Every string in a TypeScript or TSX source: literals, template pieces, JSX attribute values. */
export function stringsOf(fileName, text) {
  const source = ts.createSourceFile(fileName, text, ts.ScriptTarget.Latest, true, fileName.endsWith(".tsx") ? ts.ScriptKind.TSX : ts.ScriptKind.TS);
  const out = [];
  const visit = (node) => {
    if (ts.isStringLiteral(node) || ts.isNoSubstitutionTemplateLiteral(node)) out.push({ text: node.text, at: node.getStart() });
    else if (ts.isTemplateHead(node) || ts.isTemplateMiddle(node) || ts.isTemplateTail(node)) {
      // An expression goes in after a head or middle, and before a middle or tail.
      out.push({ text: node.text, at: node.getStart(), joinsBefore: !ts.isTemplateHead(node), joinsAfter: !ts.isTemplateTail(node) });
    }
    ts.forEachChild(node, visit);
  };
  visit(source);
  return out.map((s) => ({ ...s, line: source.getLineAndCharacterOfPosition(s.at).line + 1 }));
}

const varRefs = (css) => [...css.matchAll(/var\(\s*(--[\w-]+)/g)].map((m) => m[1]);
const declaredIn = (css) => new Set([...css.matchAll(/(?:^|[{;\s])(--[\w-]+)\s*:/g), ...css.matchAll(/@property\s+(--[\w-]+)/g)].map((m) => m[1]));

function sourceFiles(dir) {
  const out = [];
  for (const entry of fs.readdirSync(dir, { withFileTypes: true })) {
    const full = path.join(dir, entry.name);
    if (entry.isDirectory()) out.push(...sourceFiles(full));
    else if (/\.(tsx?)$/.test(entry.name) && !/\.test\.tsx?$/.test(entry.name) && !entry.name.endsWith(".d.ts")) out.push(full);
  }
  return out.sort();
}

/**
 * Checks the sources under `srcDir` against the stylesheet `stylesheet`;
 * answers the faults found, each as "file:line: text".
 */
export async function checkTokens({ srcDir, stylesheet }) {
  const css = fs.readFileSync(stylesheet, "utf8");
  const base = path.dirname(stylesheet);
  const design = await __unstable__loadDesignSystem(css, { base });
  const faults = [];
  const utilities = new Set();
  const sourceVars = [];

  for (const file of sourceFiles(srcDir)) {
    const rel = path.relative(path.dirname(srcDir), file);
    for (const s of stringsOf(file, fs.readFileSync(file, "utf8"))) {
      for (const v of varRefs(s.text)) sourceVars.push({ name: v, where: `${rel}:${s.line}` });
      const tokens = s.text.split(/\s+/).filter(Boolean);
      // A word that touches an expression of a template is only part of a name.
      if (s.joinsBefore && /^\S/.test(s.text)) tokens.shift();
      if (s.joinsAfter && /\S$/.test(s.text)) tokens.pop();
      for (const token of tokens) {
        const root = utilityRoot(token);
        if (!COLOUR_UTILITY.test(root)) continue;
        const [out] = design.candidatesToCss([token]);
        if (!out) {
          faults.push(`${rel}:${s.line}: "${token}" is no utility of the theme (no colour name or token by that name)`);
          continue;
        }
        utilities.add(token);
        for (const v of varRefs(out)) {
          const name = v.match(/^--color-(.+)$/)?.[1];
          if (name && !FRAMEWORK_COLOURS.has(name)) faults.push(`${rel}:${s.line}: "${token}" reads the framework colour ${name}, not a colour name of the theme`);
        }
        const literals = /\[[^\]]*\]/.test(root) ? (root.match(COLOUR_LITERAL) ?? []) : [];
        if (literals.some((l) => !FRAMEWORK_VALUES.has(l.toLowerCase()))) {
          faults.push(`${rel}:${s.line}: "${token}" writes a colour literal instead of a token`);
        }
      }
    }
  }

  // The stylesheet as the build makes it from these utilities: what it
  // declares, and the properties it reads.
  const compiler = await compile(css, { base, onDependency: () => {} });
  const built = compiler.build([...utilities]);
  const declared = declaredIn(built);
  for (const v of new Set(varRefs(built))) {
    if (!declared.has(v) && !INTERNAL.test(v)) faults.push(`${path.relative(path.dirname(srcDir), stylesheet)}: var(${v}) is read but never declared`);
  }
  for (const { name, where } of sourceVars) {
    if (!declared.has(name) && !INTERNAL.test(name)) faults.push(`${where}: var(${name}) is read but never declared`);
  }
  return faults;
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const web = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "..");
  const faults = await checkTokens({ srcDir: path.join(web, "src"), stylesheet: path.join(web, "src/styles/index.css") });
  if (faults.length) {
    console.error(`check-tokens: ${faults.length} colour(s) that the theme does not define:`);
    for (const f of faults) console.error(`  ${f}`);
    process.exit(1);
  }
  console.log("check-tokens: every colour class and custom property the views use is defined");
}
