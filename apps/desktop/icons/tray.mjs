#!/usr/bin/env node
// Draws the tray glyph (the application's speech bubble with a "T" cut out
// of it) as a 44 x 44 8-bit RGBA PNG: every pixel black, the shape in the
// alpha channel alone. Writes icons/tray.png and the shell's compiled-in copy
// src/lib/tray_icon_data.cpp. The output is a pure function of this script.
//
//   node apps/desktop/icons/tray.mjs
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { encodePng } from "../tools/png.mjs";

const SIZE = 44;
const here = path.dirname(fileURLToPath(import.meta.url));

function roundedBox(x, y, cx, cy, hw, hh, r) {
  const qx = Math.abs(x - cx) - hw + r;
  const qy = Math.abs(y - cy) - hh + r;
  return Math.hypot(Math.max(qx, 0), Math.max(qy, 0)) + Math.min(Math.max(qx, qy), 0) - r;
}

function inTriangle(x, y, [ax, ay], [bx, by], [cx, cy]) {
  const d1 = (x - bx) * (ay - by) - (ax - bx) * (y - by);
  const d2 = (x - cx) * (by - cy) - (bx - cx) * (y - cy);
  const d3 = (x - ax) * (cy - ay) - (cx - ax) * (y - ay);
  return !((d1 < 0 || d2 < 0 || d3 < 0) && (d1 > 0 || d2 > 0 || d3 > 0));
}

// Whether a point in unit coordinates is inside the glyph.
function inside(x, y) {
  const bubble =
    roundedBox(x, y, 0.5, 0.44, 0.42, 0.32, 0.14) <= 0 || inTriangle(x, y, [0.22, 0.7], [0.42, 0.7], [0.18, 0.94]);
  if (!bubble) return false;
  const inT = (x >= 0.3 && x <= 0.7 && y >= 0.26 && y <= 0.36) || (x >= 0.445 && x <= 0.555 && y >= 0.26 && y <= 0.64);
  return !inT;
}

const n = 4;
const rgba = Buffer.alloc(SIZE * SIZE * 4);
for (let py = 0; py < SIZE; py++) {
  for (let px = 0; px < SIZE; px++) {
    let hits = 0;
    for (let sy = 0; sy < n; sy++)
      for (let sx = 0; sx < n; sx++) if (inside((px + (sx + 0.5) / n) / SIZE, (py + (sy + 0.5) / n) / SIZE)) hits++;
    rgba[(py * SIZE + px) * 4 + 3] = Math.round((hits * 255) / (n * n));
  }
}
const png = encodePng(SIZE, SIZE, 4, rgba);
fs.writeFileSync(path.join(here, "tray.png"), png);

const rows = [];
for (let i = 0; i < png.length; i += 24) rows.push(`    ${[...png.subarray(i, i + 24)].join(",")},`);
const cpp = [
  "// Generated from icons/tray.png by icons/tray.mjs. Do not edit.",
  '#include "lib/tray_menu.h"',
  "",
  "namespace tolvane {",
  "namespace {",
  `const unsigned char kTrayPng[${png.length}] = {`,
  ...rows,
  "};",
  "}  // namespace",
  "",
  "std::span<const unsigned char> tray_icon_png() { return kTrayPng; }",
  "",
  "}  // namespace tolvane",
  "",
].join("\n");
fs.writeFileSync(path.join(here, "..", "src", "lib", "tray_icon_data.cpp"), cpp);
