#!/usr/bin/env node
// Draws the application's mark (a speech bubble holding a "T" on a dark
// rounded tile) and writes the bundle icons beside this script:
//   32x32.png, 128x128.png, 128x128@2x.png, icon.png (512), icon.icns
// and the further sizes of the Linux icon theme (hicolor) that the bundle
// lacks: 16x16.png, 24x24.png, 48x48.png, 64x64.png.
// All PNGs are 8-bit RGBA. The colours are those of the web client's icons
// and logos (web/scripts/gen-icons.sh), which draws the same mark.
// The output is a pure function of this script: run it again after changing
// the artwork and commit the PNGs.
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { encodePng } from "../tools/png.mjs";

const TILE = [0x16, 0x1c, 0x26];
const LIME = [0xb9, 0xe2, 0x1a];

// Signed distance to a rounded box centred at (cx, cy).
function roundedBox(x, y, cx, cy, hw, hh, r) {
  const qx = Math.abs(x - cx) - hw + r;
  const qy = Math.abs(y - cy) - hh + r;
  const outside = Math.hypot(Math.max(qx, 0), Math.max(qy, 0));
  return outside + Math.min(Math.max(qx, qy), 0) - r;
}

function inTriangle(x, y, [ax, ay], [bx, by], [cx, cy]) {
  const d1 = (x - bx) * (ay - by) - (ax - bx) * (y - by);
  const d2 = (x - cx) * (by - cy) - (bx - cx) * (y - cy);
  const d3 = (x - ax) * (cy - ay) - (cx - ax) * (y - ay);
  const neg = d1 < 0 || d2 < 0 || d3 < 0;
  const pos = d1 > 0 || d2 > 0 || d3 > 0;
  return !(neg && pos);
}

// Colour of one sample in unit coordinates, or null where transparent.
// fullBleed: the tile fills the square (home-screen and maskable icons);
// scale shrinks the mark towards the centre (the maskable safe zone).
function sample(x, y, { fullBleed, scale }) {
  const inTile = fullBleed || roundedBox(x, y, 0.5, 0.5, 0.4375, 0.4375, 0.2) <= 0;
  if (!inTile) return null;
  const mx = (x - 0.5) / scale + 0.5;
  const my = (y - 0.5) / scale + 0.5;
  const bubble =
    roundedBox(mx, my, 0.5, 0.46, 0.28, 0.21, 0.1) <= 0 ||
    inTriangle(mx, my, [0.3, 0.6], [0.44, 0.6], [0.27, 0.77]);
  if (!bubble) return TILE;
  const inT =
    (mx >= 0.355 && mx <= 0.645 && my >= 0.33 && my <= 0.4) ||
    (mx >= 0.465 && mx <= 0.535 && my >= 0.33 && my <= 0.6);
  if (inT) return TILE;
  return LIME;
}

// Renders size x size pixels with 4 x 4 supersampling; returns RGBA or, with
// opaque, RGB composited on the tile colour.
function render(size, { fullBleed = false, scale = 1, opaque = false } = {}) {
  const n = 4;
  const channels = opaque ? 3 : 4;
  const out = Buffer.alloc(size * size * channels);
  for (let py = 0; py < size; py++) {
    for (let px = 0; px < size; px++) {
      let r = 0, g = 0, b = 0, a = 0;
      for (let sy = 0; sy < n; sy++) {
        for (let sx = 0; sx < n; sx++) {
          const c = sample((px + (sx + 0.5) / n) / size, (py + (sy + 0.5) / n) / size, { fullBleed, scale });
          if (!c) continue;
          r += c[0]; g += c[1]; b += c[2]; a += 1;
        }
      }
      const i = (py * size + px) * channels;
      const total = n * n;
      if (opaque) {
        const bg = total - a;
        out[i] = Math.round((r + TILE[0] * bg) / total);
        out[i + 1] = Math.round((g + TILE[1] * bg) / total);
        out[i + 2] = Math.round((b + TILE[2] * bg) / total);
      } else {
        out[i] = a ? Math.round(r / a) : 0;
        out[i + 1] = a ? Math.round(g / a) : 0;
        out[i + 2] = a ? Math.round(b / a) : 0;
        out[i + 3] = Math.round((a * 255) / total);
      }
    }
  }
  return out;
}

const png = (size, options = {}) => encodePng(size, size, options.opaque ? 3 : 4, render(size, options));

// Apple icon container: "icns", total length, then (type, length, PNG) entries.
function icns(entries) {
  const parts = entries.map(([type, data]) => {
    const head = Buffer.alloc(8);
    head.write(type, 0, "ascii");
    head.writeUInt32BE(data.length + 8, 4);
    return Buffer.concat([head, data]);
  });
  const body = Buffer.concat(parts);
  const head = Buffer.alloc(8);
  head.write("icns", 0, "ascii");
  head.writeUInt32BE(body.length + 8, 4);
  return Buffer.concat([head, body]);
}

const here = path.dirname(fileURLToPath(import.meta.url));
const write = (dir, name, data) => {
  fs.writeFileSync(path.join(dir, name), data);
  console.log(path.join(dir, name));
};

const cache = new Map();
const at = (size) => {
  if (!cache.has(size)) cache.set(size, png(size));
  return cache.get(size);
};

write(here, "32x32.png", at(32));
write(here, "128x128.png", at(128));
write(here, "128x128@2x.png", at(256));
write(here, "icon.png", at(512));
for (const size of [16, 24, 48, 64]) write(here, `${size}x${size}.png`, at(size));
write(
  here,
  "icon.icns",
  icns([
    ["ic11", at(32)], ["ic12", at(64)], ["ic07", at(128)], ["ic13", at(256)],
    ["ic08", at(256)], ["ic14", at(512)], ["ic09", at(512)], ["ic10", at(1024)],
  ]),
);
