#!/usr/bin/env bash
# The computer panel's cost per screen frame and the delay before a committed
# reply's speech request, in headless Chromium; then the shell's speech
# recogniser on espeak-ng WAVs (speech.mjs, 10 runs). BENCH_SECONDS (60) and
# BENCH_ROUNDS (3) override the defaults of the first.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
cd "$here/../.."
node "$here/driver.mjs" --seconds "${BENCH_SECONDS:-60}" --rounds "${BENCH_ROUNDS:-3}"
node "$here/speech.mjs" --rounds 10
