# The common ground of the shell's end-to-end scripts, sourced by each of
# them (after their `set -uo pipefail`):
#   root  the checkout (TVN_ROOT, else two folders above this file)
#   bin   the shell under test (TVN_BIN, else $root/build/bin/tolvane)
#   here  the folder of the script that sources this file
#   e2e   this file's folder
#   work  a fresh temporary folder, removed on exit, holding HOME and the
#         XDG state, data and cache homes and a 0700 XDG_RUNTIME_DIR
#   pids  the processes to end on exit (a script adds to it; it may also
#         redefine more_pids to print further ones)
# and the helpers below.
e2e=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=${TVN_ROOT:-$(cd "$e2e/../.." && pwd)}
bin=${TVN_BIN:-$root/build/bin/tolvane}
here=$(cd "$(dirname "$0")" && pwd)
[[ -x $bin ]] || { echo "no shell at $bin (build first)"; exit 1; }

work=$(mktemp -d)
export HOME=$work/home XDG_RUNTIME_DIR=$work/run XDG_STATE_HOME=$work/state XDG_DATA_HOME=$work/data XDG_CACHE_HOME=$work/cache
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
# The pages' console lines in the shells' output, for the checks and for
# a failure's report (the product writes only its log lines there).
export TVN_PAGE_CONSOLE=1
pids=()
more_pids() { :; }
cleanup() {
  local all=("${pids[@]}" $(more_pids)) p
  for p in "${all[@]}"; do kill "$p" 2>/dev/null; done
  # Whatever ignores the request is ended for good after a few seconds, so
  # a stuck process can never hold the run.
  for p in "${all[@]}"; do wait_for 50 eval "! kill -0 $p 2>/dev/null" || kill -KILL "$p" 2>/dev/null; done
  wait 2>/dev/null
  [[ -n ${TVN_E2E_KEEP:-} ]] || rm -rf "$work"
}
trap cleanup EXIT

# check <name> <command...>: prints "ok   - name" or "FAIL - name" with the
# seconds it took, and counts the failures in $failures.
failures=0
check() {
  local name=$1 start=$SECONDS; shift
  if "$@"; then echo "ok   - $name ($((SECONDS - start)) s)"; else echo "FAIL - $name ($((SECONDS - start)) s)"; failures=$((failures + 1)); fi
}
# wait_for <tenths of a second> <command...>
wait_for() { local n=$1; shift; for _ in $(seq 1 "$n"); do "$@" && return 0; sleep 0.1; done; return 1; }

# reap <pid> [tenths]: waits (10 s by default) for the process to end and
# sets $rc to its exit status; one still running then is killed and counts
# as a failure (rc 124).
reap() {
  if wait_for "${2:-100}" eval "! kill -0 $1 2>/dev/null"; then
    wait "$1"; rc=$?
  else
    kill -KILL "$1" 2>/dev/null; wait "$1" 2>/dev/null; rc=124
  fi
}

# shot [name]: a screenshot of the whole display in $work/<name>.png (shot.png).
shot() { import -window root "$work/${1:-shot}.png" 2>/dev/null; }
# pixel <x> <y>: the colour (#RRGGBB) of one pixel of $work/shot.png.
pixel() { convert "$work/shot.png" -crop "1x1+$1+$2" -depth 8 txt:- 2>/dev/null | grep -o '#[0-9A-F]\{6\}' | head -1; }

# start_tray_host: a stub tray host (a StatusNotifierWatcher) on the session
# bus, for a script that hides the main window: where no tray host is
# present, closing the window quits the shell instead. The items it
# registers go to $work/tray-items.
start_tray_host() {
  /usr/bin/python3 "$root/apps/desktop/tests/shell_features/stub_watcher.py" \
    --out "$work/tray-items" --ready "$work/tray.ready" & pids+=($!)
  wait_for 100 test -f "$work/tray.ready" || { echo "the stub tray host did not start"; exit 1; }
}

# The stand-in server of fixture-server.mjs on a free port, $port, logging
# each request to $work/requests.log; it ends when its stdin closes.
start_fixture_server() {
  mkfifo "$work/server-in"
  node "$e2e/fixture-server.mjs" "$work/port" "$work/requests.log" <"$work/server-in" &
  pids+=($!)
  exec 9>"$work/server-in"
  wait_for 100 test -s "$work/port" || { echo "the stand-in server did not start"; exit 1; }
  port=$(cat "$work/port")
}

# wait_secs <seconds> <command...>, for checks that take a screenshot each time
wait_secs() { local end=$((SECONDS + $1)); shift; while ((SECONDS < end)); do "$@" && return 0; sleep 0.2; done; return 1; }
# keep <name> <file>: a copy of $work/<name>.png in $TVN_E2E_SHOT_DIR, when set.
keep() { [[ -n ${TVN_E2E_SHOT_DIR:-} ]] && cp "$work/$1.png" "$TVN_E2E_SHOT_DIR/$2"; return 0; }
# A shell's main window: a visible toplevel named Tolvane of at least 400x300
# (the shell's small helper windows are not), of the given process when named.
main_window() {
  local id
  for id in $(xdotool search --onlyvisible ${1:+--pid "$1"} --name '^Tolvane$' 2>/dev/null); do
    eval "$(xdotool getwindowgeometry --shell "$id")"
    ((WIDTH >= 400 && HEIGHT >= 300)) && { echo "$id"; return 0; }
  done
  return 1
}

# What the scripts that drive the real window against the real stand-in
# server need: $server (TVN_SERVER_BIN, else the build's), a display and
# xdotool.
need_server_and_display() {
  server=${TVN_SERVER_BIN:-$root/build/bin/tolvane-server}
  [[ -x $server ]] || { echo "no stand-in server at $server (build first)"; exit 1; }
  [[ -n ${DISPLAY:-} ]] || { echo "needs a display"; exit 1; }
  command -v xdotool >/dev/null || { echo "needs xdotool (scripts/setup.sh installs it)"; exit 1; }
}

# signin/test-browser.sh as the session's default handler of web addresses,
# through XDG (XDG_CONFIG_HOME=$work/config); its files in $work/browser
# (the file "go" there makes it confirm the page it is given), its process
# ended on exit.
use_test_browser() {
  export XDG_CONFIG_HOME=$work/config
  mkdir -p "$XDG_DATA_HOME/applications" "$XDG_CONFIG_HOME" "$work/browser"
  more_pids() { cat "$work/browser/pid" 2>/dev/null; }
  cat >"$XDG_DATA_HOME/applications/tolvane-test-browser.desktop" <<EOF
[Desktop Entry]
Type=Application
Name=Test browser
Exec="$e2e/signin/test-browser.sh" "$work/browser" %u
MimeType=x-scheme-handler/http;x-scheme-handler/https;
NoDisplay=true
EOF
  cat >"$XDG_CONFIG_HOME/mimeapps.list" <<EOF
[Default Applications]
x-scheme-handler/http=tolvane-test-browser.desktop
x-scheme-handler/https=tolvane-test-browser.desktop
EOF
}

# The real stand-in server ($server), its test controls on and a database of
# its own in $work/db, on a free port: $port, and $base its address. Its
# output is in $work/server.out and .err; it ends when its stdin closes.
start_test_server() {
  mkdir -p "$work/db"
  mkfifo "$work/server-in"
  TVN_PORT=0 TVN_DB="$work/db/tolvane.sqlite" TVN_TEST_CONTROL=1 "$server" <"$work/server-in" >"$work/server.out" 2>"$work/server.err" &
  pids+=($!)
  exec 9>"$work/server-in"
  wait_for 300 grep -q '^@@tolvane {"type":"ready"' "$work/server.out" ||
    { echo "the stand-in server did not start"; cat "$work/server.err"; exit 1; }
  port=$(grep -o '^@@tolvane {"type":"ready","port":[0-9]*' "$work/server.out" | grep -o '[0-9]*$')
  base=http://127.0.0.1:$port
}

# requests: the stand-in server's request log as "METHOD PATH" lines, oldest
# first; "METHOD PATH BODY" (the body as compact JSON) when the script sets
# request_bodies=1. count <pattern>: how many lines match; requested
# <pattern> [n]: whether at least n (1) do.
request_bodies=
requests() {
  curl -sf --max-time 10 "$base/__test/requests" | python3 -c '
import json, sys
bodies = sys.argv[1] == "1"
for r in json.load(sys.stdin)["requests"]:
    if bodies: print(r["method"], r["path"], json.dumps(r.get("body"), separators=(",", ":")))
    else: print(r["method"], r["path"])' "$request_bodies"
}
count() { requests | grep -c -E "$1"; }
requested() { (($(count "$1") >= ${2:-1})); }

# finish_checks <what> [browser]: ends a script that ran the shell against
# the test server. On failures it prints the shell's output, the server's last
# requests (and, with "browser", the pages the test browser was given) and
# exits 1; else 0. Scripts call it from their own finish().
finish_checks() {
  if ((failures)); then
    echo "--- shell output"; cat "$work/shell.out" "$work/shell.err" | grep -v 'was preloaded using link preload' | tail -20
    echo "--- server requests"; requests | tail -30
    if [[ ${2:-} == browser ]]; then echo "--- test browser"; tail -n +1 "$work/browser"/* 2>/dev/null | head -40; fi
    echo "$failures $1 check(s) failed"
    exit 1
  fi
  echo "all $1 checks passed"
  exit 0
}

# drag <from x> <from y> <to x> <to y> <rest x> <rest y>: in window $wid,
# press, move in small steps (the web view starts a drag only once the
# pointer has moved), release over the target, then rest the pointer.
drag() {
  local i steps=16
  xdotool mousemove --window "$wid" "$1" "$2"
  sleep 0.2
  xdotool mousedown 1
  for i in $(seq 1 $steps); do
    xdotool mousemove --window "$wid" $(($1 + ($3 - $1) * i / steps)) $(($2 + ($4 - $2) * i / steps))
    sleep 0.05
  done
  sleep 0.4
  xdotool mouseup 1
  sleep 0.2
  xdotool mousemove --window "$wid" "$5" "$6"
}

# colours <name>: how many colours $work/<name>.png shows inside the window's
# 1200x800 at the display's corner (a blank page has one or two); painted
# <name>: takes that screenshot and answers whether the page in it is drawn.
colours() { convert "$work/$1.png" -crop 1200x800+0+0 +repage -format %k info: 2>/dev/null || echo 0; }
painted() { shot "$1" && (($(colours "$1") > 20)); }

# press_sign_in: presses the sign-in screen's "Continue with Google" (its
# first focusable element) in window $wid with the keyboard, once the screen
# is painted (a busy machine may take a while).
press_sign_in() {
  wait_secs 30 painted signin-wait
  sleep 2
  xdotool windowfocus --sync "$wid" 2>/dev/null
  xdotool key --clearmodifiers Tab
  sleep 0.3
  xdotool key --clearmodifiers Return
}

# sign_in_window: for the shell just started ($shell), signed out, with the
# test browser (use_test_browser): checks that it asks whether it is signed
# in, shows its main window ($wid; without one the script's finish ends it)
# and paints the sign-in screen, signs in with the keyboard (press_sign_in),
# lets the test browser confirm the sign-in page (the file "go" stays, so it
# confirms any later local page too) and checks that the app starts.
sign_in_window() {
  check "the client asks whether it is signed in" wait_for 300 requested '^GET /api/auth/status( |$)'
  wid=
  wait_for 150 main_window "$shell" >/dev/null && wid=$(main_window "$shell")
  check "the main window is on the display" test -n "$wid"
  [[ -n $wid ]] || finish
  check "the sign-in screen is painted" wait_secs 60 painted signin
  press_sign_in
  check "the system browser is given the sign-in page" wait_for 150 test -s "$work/browser/opened"
  touch "$work/browser/go"
  check "the app starts after the sign-in" wait_for 300 requested '^GET /api/bootstrap( |$)'
}
