#!/usr/bin/env bash
# The mission views' costs in headless Chromium. BENCH_RUNS (20) and
# BENCH_ROUNDS (5) override the defaults.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
cd "$here/../.."
node "$here/driver.mjs" --runs "${BENCH_RUNS:-20}" --rounds "${BENCH_ROUNDS:-5}"
