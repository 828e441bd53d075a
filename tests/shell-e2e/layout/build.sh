#!/usr/bin/env bash
# Builds the layout sweep's own shell, build/layout/bin/tolvane: its embedded
# client (build/layout-web) is web/dist with probe.ts loaded as well. The
# names the probe expects are the 80-character names run.sh seeds (names.sh).
# Files that came out the same are left as they were, so that a second build
# of an unchanged client relinks nothing. scripts/test.sh runs it early, beside
# other suites; run.sh runs it again (then a quick no-op) before the sweep.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../.." && pwd)
source "$here/names.sh"

layout_web=$root/build/layout-web
fresh=$(mktemp -d)
trap 'rm -rf "$fresh"' EXIT
cp -r "$root/web/dist/." "$fresh/"
names=$(python3 -c 'import json,sys; print(json.dumps(sys.argv[1:]))' "$bot" "$mission" "$channel" "$kesta")
(cd "$root" && npx esbuild "$here/probe.ts" --bundle --format=iife --log-level=warning \
  "--define:SEEDED_NAMES=$names" --outfile="$fresh/layout-probe.js") || { echo "the probe did not build"; exit 1; }
sed -i 's|</head>|<script src="/layout-probe.js"></script></head>|' "$fresh/index.html"
if ! diff -r -q "$fresh" "$layout_web" >/dev/null 2>&1; then
  rm -rf "$layout_web" && mkdir -p "$layout_web" && cp -r "$fresh/." "$layout_web/"
fi
cmake -S "$root" -B "$root/build/layout" -DTOLVANE_BUILD_TESTS=OFF -DTOLVANE_WEB_DIST="$layout_web" >/dev/null &&
  cmake --build "$root/build/layout" -j "$(nproc)" --target tolvane >/dev/null || { echo "the layout shell did not build"; exit 1; }
