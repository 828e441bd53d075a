#!/usr/bin/env bash
# The sidebar's costs in headless Chromium and, under a display, in WebKitGTK
# (a bare window from bench/startup/bare.c). Needs a display for the WebKitGTK
# half:
#   dbus-run-session -- xvfb-run -a bench/sidebar/run.sh   (or: make bench)
# BENCH_RUNS (40), BENCH_ROUNDS (5), BENCH_ENGINES (chromium,webkit),
# BENCH_SCENES (store,roster,app) and BENCH_BURST_SECONDS (20) override the defaults.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
cd "$here/../.."
source bench/lib/bare.sh
node "$here/driver.mjs" --runs "${BENCH_RUNS:-40}" --rounds "${BENCH_ROUNDS:-5}" --engines "${BENCH_ENGINES:-chromium,webkit}" \
  --scenes "${BENCH_SCENES:-store,roster,app}" --burst-seconds "${BENCH_BURST_SECONDS:-20}" "${bare[@]}"
