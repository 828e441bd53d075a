#!/usr/bin/env bash
# Runs every test suite (after scripts/build.sh): shell unit and integration
# tests, the client's and the stand-in server's suites, the browser end-to-end
# tests and the shell's end-to-end tests under Xvfb. Every suite runs; the
# script fails when any of them failed.
#
# Suites run in lanes side by side where they share no display, port or
# folder, in three steps:
#   1. the Node suites (one after another: each one already keeps every core
#      busy) beside the two extra shells' builds, which run at a lower
#      priority and take only what the Node suites leave;
#   2. the shell's ctest, alone (it runs its tests on every core);
#   3. the browser suites (headless Chromium, no display; in two lanes)
#      beside the shell's end-to-end scripts (one display and session bus
#      per script, one script at a time). They mostly wait on pages and
#      windows.
# A lane's output is printed whole when its step ends.
set -uo pipefail
cd "$(dirname "$0")/.."
export TVN_ROOT=$PWD

logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT
export results=$logs/results
: >"$results"

suite() {
  local name=$1; shift
  echo "==> $name"
  local start=$SECONDS status=ok
  # No suite may hold the run: one still going after 20 minutes has failed.
  # (Shell functions run it too: they are exported below.)
  timeout -k 30 1200 bash -c '"$@"' suite "$@" || status=FAILED
  echo "<== $name: $status ($((SECONDS - start)) s)"
  printf '%s\t%5d s  %s\n' "$status" $((SECONDS - start)) "$name" >>"$results"
}

# lanes <name> <function> [<name> <function> ...]: runs each lane's function
# in the background with its output in a log of its own, waits for all of
# them, then prints each lane's log in turn.
lanes() {
  local names=() pids=() i
  while (($#)); do
    names+=("$1")
    "$2" >"$logs/$1.log" 2>&1 &
    pids+=($!)
    shift 2
  done
  for i in "${!pids[@]}"; do wait "${pids[$i]}"; done
  for i in "${!names[@]}"; do
    echo "======== ${names[$i]}"
    cat "$logs/${names[$i]}.log"
  done
}

# The shell's tests open windows, trays and notifications: give them a
# display and a session bus of their own.
headless() { dbus-run-session -- xvfb-run -a -s "-screen 0 1600x1000x24" "$@"; }
export -f headless

# The server's suite and the client's unit suite again at instants a test
# might stumble over (just after midnight, a minute before noon, late on New
# Year's Eve, the night Europe moves its clocks on), each in another time
# zone: a test that reads the time of day or the date fails here at any hour
# of the real clock. `at_instant <instant> <time zone>`: each instant is a
# suite of its own, so that a 2-core machine keeps every one inside the cap.
at_instant() {
  local failed=0 log
  log=$(mktemp)
  export TVN_CLOCK_AT=$1 TZ=$2 NODE_OPTIONS="--import $PWD/tests/clock/shift.mjs"
  npm test -w apps/server >"$log" 2>&1 || { cat "$log"; failed=1; }
  npm exec -w web -- vitest run --project unit >"$log" 2>&1 || { cat "$log"; failed=1; }
  rm -f "$log"
  return $failed
}
export -f at_instant

# The tray's update flow needs a shell whose release feed is a local test
# server: a second build of the shell alone, with that endpoint compiled in.
# Its releases are signed at test time with a key made for the run.
# A port free when the run starts (not a fixed one another run may hold).
feed_port=$(node -e 'const s=require("net").createServer().listen(0,"127.0.0.1",()=>{console.log(s.address().port);s.close()})')
export feed_port
feed_shell() {
  rm -f build/feed-key.pub build/feed-key.key
  minisign -G -W -p build/feed-key.pub -s build/feed-key.key >/dev/null &&
    cmake -S . -B build/feed -DTOLVANE_BUILD_TESTS=OFF \
      -DTOLVANE_UPDATE_ENDPOINT="http://127.0.0.1:$feed_port/latest.json" \
      -DTOLVANE_UPDATER_PUBKEY="$(base64 -w0 build/feed-key.pub)" >/dev/null &&
    cmake --build build/feed -j "$(nproc)" --target tolvane >/dev/null
}
export -f feed_shell

node_lane() {
  suite "typecheck" npm run typecheck --workspaces --if-present
  suite "lint" npm run lint
  suite "wire + server" npm test -w apps/server
  suite "web client" npm test -w web
  suite "server and client suites just after midnight, UTC" at_instant 2027-01-15T00:30:00Z UTC
  suite "server and client suites a minute before noon, Auckland" at_instant 2027-06-10T11:59:00Z Pacific/Auckland
  suite "server and client suites late on New Year's Eve, Los Angeles" at_instant 2026-12-31T22:30:00Z America/Los_Angeles
  suite "server and client suites the night Berlin moves its clocks" at_instant 2027-03-28T00:30:00Z Europe/Berlin
}
builds_lane() {
  # The layout sweep's shell embeds a client of its own (tests/shell-e2e/layout).
  suite "shell for the layout sweep (build)" nice -n 10 tests/shell-e2e/layout/build.sh
  suite "shell with a local release feed (build)" nice -n 10 bash -c feed_shell
}
ctest_lane() {
  suite "shell (ctest)" headless ctest --test-dir build --output-on-failure -j "$(nproc)" --timeout 300
}
# The browser suites in two lanes of about the same length: the sweeps (the
# layout sweep, the dialog table and the focus crawler) in one, every other
# suite in the other. The long ones run as several suites each (by size, by
# palette, by a share of the screens or of the files), so that every suite
# stays well inside the cap on a busy 2-core machine.
browser_sweeps_lane() {
  suite "browser end-to-end: layout sweep, phone sizes" npm run e2e -w web -- layout.test -t '(380|390)×'
  suite "browser end-to-end: layout sweep, 800×600" npm run e2e -w web -- layout.test -t '800×'
  suite "browser end-to-end: layout sweep, 1280×800" npm run e2e -w web -- layout.test -t '1280×'
  suite "browser end-to-end: dialogs" npm run e2e -w web -- dialogs.test
  suite "browser end-to-end: focus crawler, first half" env TVN_CRAWL_SHARD=1/2 npm run e2e -w web -- focus-crawl.test
  suite "browser end-to-end: focus crawler, second half" env TVN_CRAWL_SHARD=2/2 npm run e2e -w web -- focus-crawl.test
}
# The files of the chat, its cards and the live stream, apart from the rest.
chat_files=(chat.test chat-follow.test cards-calls.test live.test hang.test missions.test)
browser_lane() {
  suite "browser end-to-end: accessibility, dark palette" npm run e2e -w web -- a11y.test -t 'dark palette|allowed violations'
  suite "browser end-to-end: accessibility, light palette" npm run e2e -w web -- a11y.test -t 'light palette|allowed violations'
  suite "browser end-to-end: focus and gates" npm run e2e -w web -- focus.test gates.test
  suite "browser end-to-end: chat, cards, live stream and missions" npm run e2e -w web -- "${chat_files[@]}"
  local exclude=() f
  for f in layout dialogs a11y focus gates focus-crawl "${chat_files[@]%.test}"; do exclude+=(--exclude "**/$f.test.ts"); done
  suite "browser end-to-end: the other suites" npm run e2e -w web -- "${exclude[@]}"
}
shell_lane() {
  local part
  for part in 1 2 3 4; do suite "shell end-to-end, part $part of 4" headless tests/shell-e2e/run.sh $part; done
  suite "Linux desktop integration" headless tests/linux-package/check.sh
  # The layout sweep in the shell's web view, in the shell built above.
  suite "shell layout sweep" headless tests/shell-e2e/layout/run.sh
  suite "shell tray, links and update flow" headless env TVN_FEED_BIN="$PWD/build/feed/bin/tolvane" \
    TVN_FEED_PORT=$feed_port TVN_FEED_KEY="$PWD/build/feed-key.key" tests/shell-e2e/features/tray-and-links.sh
}

lanes "Node suites" node_lane "extra shell builds" builds_lane
lanes "shell tests" ctest_lane
lanes "browser sweeps" browser_sweeps_lane "browser suites" browser_lane "shell end to end" shell_lane

echo "Durations:"
cut -f2- "$results"
echo "$(printf '%5d s' "$SECONDS")  in all"

failed=$(grep -c '^FAILED' "$results")
if ((failed)); then
  echo "FAILED suites: $(grep '^FAILED' "$results" | sed 's/^FAILED\t *[0-9]* s  //' | paste -sd, | sed 's/,/, /g')"
  exit 1
fi
echo "all suites passed"
