#!/usr/bin/env node
// Decodes the bundle's 32 x 32 icon into raw RGBA bytes in a C++ source, so
// the shell needs no PNG decoder at run time.
//
//   node gen-window-icon.mjs --png icons/32x32.png --out window_icon_data.cpp
import fs from "node:fs";
import path from "node:path";
import { decodePng } from "./png.mjs";

function fail(message) {
  console.error(`gen-window-icon: ${message}`);
  process.exit(1);
}

const args = {};
for (let i = 2; i < process.argv.length; i += 2) args[process.argv[i].replace(/^--/, "")] = process.argv[i + 1];
if (!args.png || !args.out) fail("usage: --png FILE --out FILE.cpp");

let image;
try {
  image = decodePng(fs.readFileSync(args.png));
} catch (e) {
  fail(`${args.png}: ${e.message}`);
}
if (image.width !== 32 || image.height !== 32) fail(`${args.png} is ${image.width}x${image.height}, not 32x32`);

const rows = [];
for (let i = 0; i < image.rgba.length; i += 32) rows.push(`    ${[...image.rgba.subarray(i, i + 32)].join(",")},`);
const text = [
  `// Generated from ${path.basename(args.png)} by tools/gen-window-icon.mjs. Do not edit.`,
  '#include "manifest/window_icon_data.h"',
  "",
  "namespace tolvane::manifest::generated {",
  "namespace {",
  `const std::uint8_t kRgba[${image.rgba.length}] = {`,
  ...rows,
  "};",
  "}  // namespace",
  "",
  `const std::uint32_t kWindowIconWidth = ${image.width};`,
  `const std::uint32_t kWindowIconHeight = ${image.height};`,
  "std::span<const std::uint8_t> window_icon_rgba() { return kRgba; }",
  "",
  "}  // namespace tolvane::manifest::generated",
  "",
].join("\n");
fs.mkdirSync(path.dirname(args.out), { recursive: true });
fs.writeFileSync(args.out, text);
