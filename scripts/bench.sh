#!/usr/bin/env bash
set -euo pipefail
cd "$(dirname "$0")/.."
for b in bench/*/run.sh; do [[ -x $b ]] && dbus-run-session -- xvfb-run -a "$b"; done
