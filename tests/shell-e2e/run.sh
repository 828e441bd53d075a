#!/usr/bin/env bash
# The shell's end-to-end checks: the real build/bin/tolvane under the current
# display and session bus (scripts/test.sh provides both), against a small
# stand-in server named by TVN_DESKTOP_SERVER.
set -uo pipefail
root=${TOLVANE_ROOT:-$(cd "$(dirname "$0")/../.." && pwd)}
bin=${TOLVANE_BIN:-$root/build/bin/tolvane}
here=$(cd "$(dirname "$0")" && pwd)
[[ -x $bin ]] || { echo "no shell at $bin (build first)"; exit 1; }

work=$(mktemp -d)
export HOME=$work/home XDG_RUNTIME_DIR=$work/run XDG_STATE_HOME=$work/state XDG_DATA_HOME=$work/data XDG_CACHE_HOME=$work/cache
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done; wait 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT

failures=0
check() { local name=$1; shift; if "$@"; then echo "ok   - $name"; else echo "FAIL - $name"; failures=$((failures + 1)); fi; }
# wait_for <tenths of a second> <command...>
wait_for() { local n=$1; shift; for _ in $(seq 1 "$n"); do "$@" && return 0; sleep 0.1; done; return 1; }
app_origin_request() { grep -q '"origin":"app://localhost"' "$work/requests.log" 2>/dev/null; }
foreign_request() { grep -v '"origin":"app://localhost"' "$work/requests.log" 2>/dev/null | grep -q .; }
# The colour of one pixel of the screenshot.
pixel() { convert "$work/shot.png" -crop "1x1+$1+$2" -depth 8 txt:- 2>/dev/null | grep -o '#[0-9A-F]\{6\}' | head -1; }

# The stand-in server; it ends when its stdin closes.
mkfifo "$work/server-in"
node "$here/fixture-server.mjs" "$work/port" "$work/requests.log" <"$work/server-in" &
pids+=($!)
exec 9>"$work/server-in"
wait_for 100 test -s "$work/port" || { echo "the stand-in server did not start"; exit 1; }
port=$(cat "$work/port")

TVN_DESKTOP_SERVER="http://127.0.0.1:$port///" "$bin" >"$work/shell.out" 2>"$work/shell.err" &
shell=$!
pids+=($shell)

log=$XDG_STATE_HOME/com.tolvane.app/Tolvane.log
check "the client reaches the server named by TVN_DESKTOP_SERVER, from the app origin" wait_for 300 app_origin_request
check "no request comes from another origin" eval '! foreign_request'
check "the log file is begun" wait_for 100 test -f "$log"

# A second launch hands over and ends with 0, leaving the first's log alone.
before=$(stat -c '%s %Y' "$log" 2>/dev/null)
TVN_DESKTOP_SERVER="http://127.0.0.1:$port" "$bin" "tolvane://settings" >"$work/second.out" 2>&1
rc=$?
after=$(stat -c '%s %Y' "$log" 2>/dev/null)
check "a second launch exits 0" test "$rc" -eq 0
check "a second launch leaves the log file untouched" test "$after" == "$before"
check "the first instance still runs" kill -0 "$shell"

# The window opens at the display's corner, 1200 by 800, over the black root.
sleep 1
import -window root "$work/shot.png" 2>/dev/null
[[ -n ${TVN_E2E_SHOT_DIR:-} ]] && cp "$work/shot.png" "$TVN_E2E_SHOT_DIR/shell-e2e.png"
inside=$(pixel 1195 795) outside_right=$(pixel 1205 400) outside_below=$(pixel 600 805)
check "the main window covers 1200 by 800 (inside $inside, beside $outside_right, below $outside_below)" \
  test "$inside" != "#000000" -a "$outside_right" == "#000000" -a "$outside_below" == "#000000"

kill -TERM "$shell"
check "the desktop sign-in, end to end (signin/run.sh)" "$here/signin/run.sh"
if ((failures)); then
  echo "--- shell stderr"; tail -20 "$work/shell.err"
  echo "--- requests"; head -20 "$work/requests.log"
  echo "$failures check(s) failed"
  exit 1
fi
echo "all shell end-to-end checks passed"
