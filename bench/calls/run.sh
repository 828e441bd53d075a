#!/usr/bin/env bash
# The computer panel's cost per screen frame and the delay before a committed
# reply's speech request, in headless Chromium. BENCH_SECONDS (60) and
# BENCH_ROUNDS (3) override the defaults.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
cd "$here/../.."
node "$here/driver.mjs" --seconds "${BENCH_SECONDS:-60}" --rounds "${BENCH_ROUNDS:-3}"
