#!/usr/bin/env bash
# End-to-end checks of the tray, its update flow, second launches and quit:
# the real build/bin/tolvane under the current display and session bus
# (scripts/test.sh's headless() provides both), with a stub tray host
# (StatusNotifierWatcher) and a stub notification server on that bus, and
# the stand-in server of ../fixture-server.mjs named by TVN_DESKTOP_SERVER.
#
# Optional: TOLVANE_FEED_BIN, a shell built with
# -DTOLVANE_UPDATE_ENDPOINT=http://127.0.0.1:$TOLVANE_FEED_PORT/latest.json,
# adds the "up to date" check against a local feed at the running version
# (TOLVANE_FEED_VERSION, default the project version).
set -uo pipefail
root=${TOLVANE_ROOT:-$(cd "$(dirname "$0")/../../.." && pwd)}
bin=${TOLVANE_BIN:-$root/build/bin/tolvane}
here=$(cd "$(dirname "$0")" && pwd)
stubs=$root/apps/desktop/tests/shell_features
py=/usr/bin/python3
[[ -x $bin ]] || { echo "no shell at $bin (build first)"; exit 1; }
[[ -n ${DBUS_SESSION_BUS_ADDRESS:-} && -n ${DISPLAY:-} ]] || { echo "needs a display and a session bus"; exit 1; }

work=$(mktemp -d)
export HOME=$work/home XDG_RUNTIME_DIR=$work/run XDG_STATE_HOME=$work/state XDG_DATA_HOME=$work/data XDG_CACHE_HOME=$work/cache
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done; wait 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT

failures=0
check() { local name=$1; shift; if "$@"; then echo "ok   - $name"; else echo "FAIL - $name"; failures=$((failures + 1)); fi; }
wait_for() { local n=$1; shift; for _ in $(seq 1 "$n"); do "$@" && return 0; sleep 0.1; done; return 1; }
notified() { grep -F -q "$1" "$work/notes" 2>/dev/null; }
pixel() { import -window root "$work/shot.png" 2>/dev/null && convert "$work/shot.png" -crop "1x1+$1+$2" -depth 8 txt:- 2>/dev/null | grep -o '#[0-9A-F]\{6\}' | head -1; }
window_shown() { [[ $(pixel 600 400) != "#000000" ]]; }
window_hidden() { [[ $(pixel 600 400) == "#000000" ]]; }
click() { "$py" "$stubs/tray_click.py" --items "$work/items" --label "$1" >/dev/null; }

# The stub tray host and notification server, before the shell starts.
"$py" "$stubs/stub_watcher.py" --out "$work/items" --ready "$work/watcher.ready" & pids+=($!)
"$py" "$stubs/stub_notifications.py" --out "$work/notes" --ready "$work/notes.ready" & pids+=($!)
wait_for 100 test -f "$work/watcher.ready" && wait_for 100 test -f "$work/notes.ready" || { echo "the stubs did not start"; exit 1; }

mkfifo "$work/server-in"
node "$root/tests/shell-e2e/fixture-server.mjs" "$work/port" "$work/requests.log" <"$work/server-in" & pids+=($!)
exec 9>"$work/server-in"
wait_for 100 test -s "$work/port" || { echo "the stand-in server did not start"; exit 1; }
export TVN_DESKTOP_SERVER="http://127.0.0.1:$(cat "$work/port")"

start_shell() {
  "$1" >"$work/shell.out" 2>"$work/shell.err" &
  shell=$!
  pids+=($shell)
}

start_shell "$bin"
check "the tray icon registers with the tray host" wait_for 300 test -s "$work/items"
check "the main window is shown" wait_for 100 window_shown

# Closing the window hides it; a second launch without a link raises it.
"$py" "$here/x11_close.py" --title Tolvane
check "a close request hides the main window" wait_for 50 window_hidden
"$bin" >"$work/second.out" 2>&1
check "a second launch without a link exits 0" test $? -eq 0
check "a second launch without a link raises the main window" wait_for 50 window_shown

# A second launch with a link hands it over and ends with 0.
"$py" "$here/x11_close.py" --title Tolvane && wait_for 50 window_hidden
"$bin" 'tolvane://chat/a"b\c' >"$work/second.out" 2>&1
check "a second launch with a tolvane:// link exits 0" test $? -eq 0
check "a second launch with a link raises the main window" wait_for 50 window_shown

# The tray's update check reports through a notification. The build's feed
# is not reachable from here, so it fails with the HTTP client's text.
check "choosing Check for Updates… in the tray menu" click "Check for Updates…"
check "the update check reports \"Couldn't check for updates\"" wait_for 300 notified '"summary": "Couldn'"'"'t check for updates"'
check "the failure notification carries the error's text" eval "! grep -F '\"summary\": \"Couldn'\"'\"'t check for updates\", \"body\": \"\"' '$work/notes' >/dev/null"

# Quit from the tray: the process ends with 0.
check "choosing Quit Tolvane in the tray menu" click "Quit Tolvane"
wait_for 100 eval '! kill -0 $shell 2>/dev/null'
wait "$shell"; rc=$?
check "Quit Tolvane ends the shell with exit code 0" test "$rc" -eq 0

# With a shell built against a local feed: "Tolvane is up to date".
if [[ -n ${TOLVANE_FEED_BIN:-} && -n ${TOLVANE_FEED_PORT:-} ]]; then
  version=${TOLVANE_FEED_VERSION:-$(sed -n 's/^project(tolvane VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")}
  mkdir -p "$work/feed"
  printf '{"version":"%s","notes":"same","url":"http://127.0.0.1:%s/pkg.tar.gz","signature":"x"}' \
    "$version" "$TOLVANE_FEED_PORT" >"$work/feed/latest.json"
  "$py" -m http.server "$TOLVANE_FEED_PORT" --bind 127.0.0.1 --directory "$work/feed" >/dev/null 2>&1 & pids+=($!)
  : >"$work/notes"; : >"$work/items"
  start_shell "$TOLVANE_FEED_BIN"
  wait_for 300 test -s "$work/items"
  click "Check for Updates…"
  check "a feed at the running version: \"Tolvane is up to date\"" \
    wait_for 300 notified '"summary": "Tolvane is up to date", "body": "You have the latest version."'
  click "Quit Tolvane"
fi

if ((failures)); then
  echo "--- shell stderr"; tail -20 "$work/shell.err"
  echo "--- notifications"; cat "$work/notes" 2>/dev/null
  echo "$failures check(s) failed"
  exit 1
fi
echo "all tray and link checks passed"
