#!/usr/bin/env node
// Compiles a folder of web files (the client's build output) into a C++
// source: every file Brotli-compressed and keyed by its URL path, the
// script-src sources of the script files, and the per-page hash lists.
//
//   node gen-assets.mjs --dir web/dist --out web_assets.cpp
//
// A missing folder yields an empty table and a warning. Entries whose name
// begins with "." are not embedded.
import crypto from "node:crypto";
import fs from "node:fs";
import path from "node:path";
import zlib from "node:zlib";

function fail(message) {
  console.error(`gen-assets: ${message}`);
  process.exit(1);
}

const args = {};
for (let i = 2; i < process.argv.length; i += 2) args[process.argv[i].replace(/^--/, "")] = process.argv[i + 1];
if (!args.dir || !args.out) fail("usage: --dir FOLDER --out FILE.cpp");

const TEXT = /\.(html|js|mjs|css|json|map|webmanifest|svg|txt|xml)$/i;
const SCRIPT = /\.(js|mjs)$/;

function walk(dir, prefix, out) {
  for (const entry of fs.readdirSync(dir, { withFileTypes: true }).sort((a, b) => (a.name < b.name ? -1 : 1))) {
    if (entry.name.startsWith(".")) continue;
    const full = path.join(dir, entry.name);
    const key = `${prefix}/${entry.name}`;
    const stat = fs.statSync(full);
    if (stat.isDirectory()) walk(full, key, out);
    else if (stat.isFile()) out.push({ key, full });
  }
  return out;
}

let files = [];
if (fs.existsSync(args.dir) && fs.statSync(args.dir).isDirectory()) {
  files = walk(args.dir, "", []);
} else {
  console.warn(`gen-assets: warning: ${args.dir} does not exist; embedding an empty web asset table`);
}

// A C++ string literal for any bytes: printable ASCII as is, the rest as
// three-digit octal escapes (which, unlike \x, never swallow what follows).
function literal(text) {
  let out = '"';
  for (const byte of Buffer.from(text, "utf8")) {
    if (byte >= 0x20 && byte < 0x7f && byte !== 0x22 && byte !== 0x5c && byte !== 0x3f) out += String.fromCharCode(byte);
    else out += "\\" + byte.toString(8).padStart(3, "0");
  }
  return out + '"';
}

function byteRows(bytes) {
  const rows = [];
  for (let i = 0; i < bytes.length; i += 40) rows.push([...bytes.subarray(i, i + 40)].join(","));
  return rows.join(",\n");
}

const lines = [
  `// Generated from ${files.length} files of ${path.basename(args.dir)} by tools/gen-assets.mjs. Do not edit.`,
  '#include "assets/assets.h"',
  "",
  "namespace {",
  "using tolvane::assets::EmbeddedFile;",
  "using tolvane::assets::PageHashes;",
];

const entries = [];
const scripts = [];
const pages = [];
files.forEach(({ key, full }, index) => {
  const raw = fs.readFileSync(full);
  const compressed = zlib.brotliCompressSync(raw, {
    params: {
      [zlib.constants.BROTLI_PARAM_QUALITY]: 11,
      [zlib.constants.BROTLI_PARAM_MODE]: TEXT.test(key) ? zlib.constants.BROTLI_MODE_TEXT : zlib.constants.BROTLI_MODE_GENERIC,
      [zlib.constants.BROTLI_PARAM_SIZE_HINT]: raw.length,
    },
  });
  lines.push(`const unsigned char kData${index}[] = {`, byteRows(compressed), "};");
  entries.push(`    {${literal(key)}, kData${index}, sizeof kData${index}, ${raw.length}},`);
  if (SCRIPT.test(key)) scripts.push({ key, hash: `'sha256-${crypto.createHash("sha256").update(raw).digest("base64")}'` });
  if (key.endsWith(".html")) pages.push(key);
});

// The chunks in a fixed order, the service worker last.
scripts.sort((a, b) => {
  const aw = a.key === "/sw.js", bw = b.key === "/sw.js";
  if (aw !== bw) return aw ? 1 : -1;
  return a.key < b.key ? -1 : a.key > b.key ? 1 : 0;
});

if (entries.length) lines.push("const EmbeddedFile kFiles[] = {", ...entries, "};");
if (scripts.length) {
  lines.push("const std::string_view kScriptHashes[] = {", ...scripts.map((s) => `    ${literal(s.hash)},  // ${s.key.replace(/[^\x20-\x7e]/g, "?")}`), "};");
}
// The client's pages carry no inline script or style: each page's own list is empty.
if (pages.length) lines.push("const PageHashes kPages[] = {", ...pages.map((p) => `    {${literal(p)}, {}},`), "};");
lines.push(
  "}  // namespace",
  "",
  "const tolvane::assets::WebAssetTable& tolvane::assets::embedded_web_assets() {",
  `  static const WebAssetTable table(${entries.length ? "kFiles" : "{}"}, ${scripts.length ? "kScriptHashes" : "{}"}, ${pages.length ? "kPages" : "{}"});`,
  "  return table;",
  "}",
  "",
);

const text = lines.join("\n");
fs.mkdirSync(path.dirname(args.out), { recursive: true });
fs.writeFileSync(args.out, text);
