#!/usr/bin/env bash
# Runs every test suite (after scripts/build.sh): shell unit and integration
# tests, the client's and the stand-in server's suites, the browser end-to-end
# tests and the shell's end-to-end tests under Xvfb. Every suite runs; the
# script fails when any of them failed.
set -uo pipefail
cd "$(dirname "$0")/.."
export TVN_ROOT=$PWD

failed=()
durations=()
suite() {
  local name=$1; shift
  echo "==> $name"
  local start=$SECONDS
  # No suite may hold the run: one still going after 20 minutes has failed.
  # (Shell functions run it too: they are exported below.)
  if timeout -k 30 1200 bash -c '"$@"' suite "$@"; then echo "<== $name: ok ($((SECONDS - start)) s)"; else echo "<== $name: FAILED ($((SECONDS - start)) s)"; failed+=("$name"); fi
  durations+=("$(printf '%5d s  %s' $((SECONDS - start)) "$name")")
}

# The shell's tests open windows, trays and notifications: give them a
# display and a session bus of their own.
headless() { dbus-run-session -- xvfb-run -a -s "-screen 0 1600x1000x24" "$@"; }
export -f headless

suite "typecheck" npm run typecheck --workspaces --if-present
suite "lint" npm run lint
suite "wire + server" npm test -w apps/server
suite "web client" npm test -w web
# The same two suites again at instants a test might stumble over (just after
# midnight, a minute before noon, late on New Year's Eve, the night Europe
# moves its clocks on), each in another time zone: a test that reads the time
# of day or the date fails here at any hour of the real clock.
at_instants() {
  local failed=0 at tz
  while read -r at tz; do
    echo "--- at $at in $tz"
    export TVN_CLOCK_AT=$at TZ=$tz NODE_OPTIONS="--import $PWD/tests/clock/shift.mjs"
    npm test -w apps/server >/tmp/tvn-clock.log 2>&1 || { cat /tmp/tvn-clock.log; failed=1; }
    npm exec -w web -- vitest run --project unit >/tmp/tvn-clock.log 2>&1 || { cat /tmp/tvn-clock.log; failed=1; }
    unset TVN_CLOCK_AT TVN_CLOCK_OFFSET TZ NODE_OPTIONS
  done <<'INSTANTS'
2027-01-15T00:30:00Z UTC
2027-06-10T11:59:00Z Pacific/Auckland
2026-12-31T22:30:00Z America/Los_Angeles
2027-03-28T00:30:00Z Europe/Berlin
INSTANTS
  return $failed
}
export -f at_instants
suite "server and client suites at four instants" at_instants
suite "shell (ctest)" headless ctest --test-dir build --output-on-failure -j "$(nproc)" --timeout 300
suite "browser end-to-end" npm run e2e -w web
suite "shell end-to-end" headless tests/shell-e2e/run.sh
suite "Linux desktop integration" headless tests/linux-package/check.sh
# The layout sweep in the shell's web view: a shell of its own (build/layout)
# whose embedded client also loads the sweep's probe.
suite "shell layout sweep" headless tests/shell-e2e/layout/run.sh

# The tray's update flow needs a shell whose release feed is a local test
# server: a second build of the shell alone, with that endpoint compiled in.
# Its releases are signed at test time with a key made for the run.
feed_port=18743
feed_shell() {
  rm -f build/feed-key.pub build/feed-key.key
  minisign -G -W -p build/feed-key.pub -s build/feed-key.key >/dev/null &&
    cmake -S . -B build/feed -DTOLVANE_BUILD_TESTS=OFF \
      -DTOLVANE_UPDATE_ENDPOINT="http://127.0.0.1:$feed_port/latest.json" \
      -DTOLVANE_UPDATER_PUBKEY="$(base64 -w0 build/feed-key.pub)" >/dev/null &&
    cmake --build build/feed -j "$(nproc)" --target tolvane >/dev/null
}
export -f feed_shell
export feed_port
suite "shell with a local release feed (build)" feed_shell
suite "shell tray, links and update flow" headless env TVN_FEED_BIN="$PWD/build/feed/bin/tolvane" \
  TVN_FEED_PORT=$feed_port TVN_FEED_KEY="$PWD/build/feed-key.key" tests/shell-e2e/features/tray-and-links.sh

echo "Durations:"
printf '%s\n' "${durations[@]}"
echo "$(printf '%5d s' "$SECONDS")  in all"

if ((${#failed[@]})); then
  echo "FAILED suites: ${failed[*]}"
  exit 1
fi
echo "all suites passed"
