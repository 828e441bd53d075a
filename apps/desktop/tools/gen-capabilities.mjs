#!/usr/bin/env node
// Resolves the capability file against the services' permission sets into a
// C++ source with the allowed commands and the URL opener's scope.
//
//   node gen-capabilities.mjs --capability FILE --permissions FILE --out FILE.cpp
//        [--var NAME=VALUE ...]
//
// "${NAME}" in an address pattern is replaced by the --var of that name; each
// value must be a lower-case host name (optionally with a port), so that a
// setting can never widen a pattern. Any unknown set, unknown variable or
// malformed entry fails the build.
import fs from "node:fs";
import path from "node:path";

function fail(message) {
  console.error(`gen-capabilities: ${message}`);
  process.exit(1);
}

const args = { var: [] };
for (let i = 2; i < process.argv.length; i += 2) {
  const key = process.argv[i].replace(/^--/, "");
  const value = process.argv[i + 1];
  if (value === undefined) fail(`missing value for ${process.argv[i]}`);
  if (key === "var") args.var.push(value);
  else args[key] = value;
}
for (const key of ["capability", "permissions", "out"]) if (!args[key]) fail(`--${key} is required`);

const readJson = (file) => {
  try {
    return JSON.parse(fs.readFileSync(file, "utf8"));
  } catch (e) {
    fail(`${file}: ${e.message}`);
  }
};

const HOST = /^[a-z0-9](?:[a-z0-9-]*[a-z0-9])?(?:\.[a-z0-9](?:[a-z0-9-]*[a-z0-9])?)*(?::[0-9]{1,5})?$/;
const vars = new Map();
for (const entry of args.var) {
  const eq = entry.indexOf("=");
  if (eq <= 0) fail(`bad --var ${entry}`);
  const name = entry.slice(0, eq), value = entry.slice(eq + 1);
  if (!HOST.test(value)) fail(`${name} must be a lower-case host name, got "${value}"`);
  vars.set(name, value);
}

// Everything written into the C++ source is printable ASCII, so that a JSON
// string literal is also a valid C++ string literal.
const PRINTABLE = /^[\x20-\x7e]*$/;
const literal = (text) => {
  if (!PRINTABLE.test(text)) fail(`non-printable character in "${text}"`);
  return JSON.stringify(text);
};

const capability = readJson(args.capability);
const { sets } = readJson(args.permissions);
if (!sets || typeof sets !== "object") fail(`${args.permissions}: no "sets" object`);

const windows = capability.windows;
if (!Array.isArray(windows) || windows.length === 0 || !windows.every((w) => typeof w === "string" && w)) {
  fail("the capability needs a non-empty list of window patterns");
}
if (capability.local !== true) fail('the capability must be limited to local pages ("local": true)');
if (capability.remote !== undefined) fail("remote pages are never admitted");

const commands = new Map();  // full name -> scoped
const scope = { allow: [], deny: [] };

function expand(id, seen = []) {
  const set = sets[id];
  if (!set) fail(`unknown permission set "${id}"`);
  if (seen.includes(id)) fail(`permission sets loop: ${[...seen, id].join(" -> ")}`);
  for (const inner of set.sets ?? []) expand(inner, [...seen, id]);
  if (set.commands) {
    if (typeof set.service !== "string" || !set.service) fail(`set "${id}" lists commands without a service`);
    for (const command of set.commands) {
      const name = `plugin:${set.service}|${command}`;
      commands.set(name, (commands.get(name) ?? false) || set.scoped === true);
    }
  }
}

function substitute(pattern) {
  if (typeof pattern !== "string" || !pattern) fail("a scope entry needs a non-empty \"url\"");
  return pattern.replace(/\$\{([A-Z_]+)\}/g, (_, name) => {
    if (!vars.has(name)) fail(`no value given for \${${name}}`);
    return vars.get(name);
  });
}

for (const permission of capability.permissions ?? []) {
  if (typeof permission === "string") {
    expand(permission);
    continue;
  }
  if (!permission || typeof permission.identifier !== "string") fail("a permission entry needs an identifier");
  const set = sets[permission.identifier];
  if (!set || set.scoped !== true) fail(`"${permission.identifier}" takes no scope`);
  expand(permission.identifier);
  for (const entry of permission.allow ?? []) scope.allow.push(substitute(entry?.url));
  for (const entry of permission.deny ?? []) scope.deny.push(substitute(entry?.url));
}

const names = [...commands.keys()].sort();
if (names.length === 0) fail("the capability grants no command");
const lines = [
  `// Generated from ${path.basename(args.capability)} and ${path.basename(args.permissions)} by`,
  "// tools/gen-capabilities.mjs. Do not edit.",
  '#include "manifest/capabilities_data.h"',
  "",
  "namespace tolvane::manifest::generated {",
  "namespace {",
  "const GeneratedCommand kCommands[] = {",
  ...names.map((name) => `    {${literal(name)}, ${commands.get(name) ? "true" : "false"}},`),
  "};",
  `const std::string_view kWindows[] = {${windows.map(literal).join(", ")}};`,
  ...(scope.allow.length ? [`const std::string_view kAllow[] = {${scope.allow.map(literal).join(", ")}};`] : []),
  ...(scope.deny.length ? [`const std::string_view kDeny[] = {${scope.deny.map(literal).join(", ")}};`] : []),
  "}  // namespace",
  "",
  "std::span<const GeneratedCommand> commands() { return kCommands; }",
  "std::span<const std::string_view> window_patterns() { return kWindows; }",
  `std::span<const std::string_view> open_url_allow() { return ${scope.allow.length ? "kAllow" : "{}"}; }`,
  `std::span<const std::string_view> open_url_deny() { return ${scope.deny.length ? "kDeny" : "{}"}; }`,
  "",
  "}  // namespace tolvane::manifest::generated",
  "",
];
const text = lines.join("\n");
fs.mkdirSync(path.dirname(args.out), { recursive: true });
fs.writeFileSync(args.out, text);
