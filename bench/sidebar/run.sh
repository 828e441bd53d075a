#!/usr/bin/env bash
# The sidebar's costs with 1,000 bots and 20,000 threads, in headless Chromium.
# BENCH_RUNS (40) and BENCH_ROUNDS (5) override the defaults.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
cd "$here/../.."
node "$here/driver.mjs" --runs "${BENCH_RUNS:-40}" --rounds "${BENCH_ROUNDS:-5}"
