#!/usr/bin/env bash
# A keystroke in a bot's 200,000-character note, in headless Chromium.
# BENCH_RUNS (60) and BENCH_ROUNDS (5) override the defaults.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
cd "$here/../.."
node "$here/driver.mjs" --runs "${BENCH_RUNS:-60}" --rounds "${BENCH_ROUNDS:-5}"
