#!/usr/bin/env bash
# The routines views' costs in headless Chromium, and the stand-in server's
# calendar. BENCH_RUNS (20) and BENCH_ROUNDS (5) override the defaults.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
cd "$here/../.."
node "$here/driver.mjs" --runs "${BENCH_RUNS:-20}" --rounds "${BENCH_ROUNDS:-5}"
