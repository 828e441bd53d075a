#!/usr/bin/env bash
# Start-up time and memory of the shell next to a bare WebKitGTK window
# loading the same client. Needs a display and a session bus:
#   dbus-run-session -- xvfb-run -a bench/startup/run.sh   (or: make bench)
# TVN_BIN, TVN_BENCH_WEB_DIR, BENCH_RUNS and BENCH_SETTLE_MS override the defaults.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
shell=${TVN_BIN:-$root/build/bin/tolvane}
web=${TVN_BENCH_WEB_DIR:-}
if [[ -z $web ]]; then
  if [[ -f $root/build/bin/web/index.html ]]; then web=$root/build/bin/web; else web=$root/web/dist; fi
fi
[[ -x $shell ]] || { echo "bench/startup: no shell at $shell (make build first)" >&2; exit 1; }
[[ -f $web/index.html ]] || { echo "bench/startup: no client at $web (make build first)" >&2; exit 1; }
[[ -n ${DISPLAY:-} ]] || { echo "bench/startup: needs a display (run under xvfb-run)" >&2; exit 1; }

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
cc -O2 -Wall -Wextra -o "$out/bare" "$here/bare.c" $(pkg-config --cflags --libs gtk+-3.0 webkit2gtk-4.1)
cc -O2 -Wall -Wextra -o "$out/pixelwatch" "$here/pixelwatch.c" $(pkg-config --cflags --libs x11)

node "$here/driver.mjs" --shell "$shell" --bare "$out/bare" --web "$web" --watch "$out/pixelwatch" \
  --runs "${BENCH_RUNS:-7}" --settle "${BENCH_SETTLE_MS:-3000}"
