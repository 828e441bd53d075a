#!/usr/bin/env bash
# A server that takes connections and never answers, in the real shell: the
# stand-in server stopped with SIGSTOP (its socket still accepts). A window
# already running shows the connection line's offline dot once the live
# stream misses two heartbeats, and its connected dot again after SIGCONT; a
# window started while the server is stopped paints the "Can't reach"
# screen (no plain background), and the app starts once the server runs
# again. The real build/bin/tolvane (TVN_BIN) under the current display and
# session bus; signing in as in signin/run.sh. Observed through screenshots
# (the dot's colour in the sidebar's foot) and the server's request log.
set -uo pipefail
source "$(dirname "$0")/../lib.sh"
need_server_and_display

use_test_browser
finish() { finish_checks "stopped server shell" browser; }

# Heartbeats every 300 ms: a stream is given up after 750 ms of silence.
TVN_HEARTBEAT_MS=300 start_test_server
server_pid=${pids[${#pids[@]}-1]}
resume_server() { kill -CONT "$server_pid" 2>/dev/null; }
trap 'resume_server; cleanup' EXIT

wait_secs 30 eval '! main_window >/dev/null' || echo "# another Tolvane window is still on the display"

launch() {
  TVN_DESKTOP_SERVER=$base "$bin" >>"$work/shell.out" 2>>"$work/shell.err" &
  shell=$!
  pids+=($shell)
}

# dot <red|green> <name>: takes a screenshot and answers whether the
# connection dot (at the sidebar's foot, left edge) has that colour.
dot() {
  shot "$2" || return 1
  convert "$work/$2.png" -crop 24x200+4+600 +repage -depth 8 txt:- 2>/dev/null | awk -v want="$1" -F'[(),]' '
    NR > 1 { r = $3; g = $4; b = $5
      if (want == "red" && r > 200 && g < 150 && b < 150) n++
      if (want == "green" && g > 150 && r < 150 && b < 170) n++ }
    END { exit !(n >= 12) }'
}

launch
sign_in_window
check "the running window shows the connected dot" wait_secs 30 dot green connected
keep connected hang-shell-connected.png

kill -STOP "$server_pid"
check "with the server stopped, the running window shows the offline dot" wait_secs 20 dot red offline
keep offline hang-shell-offline.png
resume_server
check "once it runs again, the connected dot comes back" wait_secs 30 dot green recovered

# A window started while the server is stopped.
kill -TERM "$shell"
reap "$shell"
boots=$(count '^GET /api/bootstrap( |$)')
kill -STOP "$server_pid"
launch
wid=
wait_for 150 main_window "$shell" >/dev/null && wid=$(main_window "$shell")
check "the main window is on the display" test -n "$wid"
check "the window paints the can't-reach screen, not a plain background" wait_secs 20 painted unreachable
keep unreachable hang-shell-unreachable.png
resume_server
check "once the server runs again, the app starts" wait_for 300 eval '(($(count "^GET /api/bootstrap( |$)") > boots))'
check "and shows the connected dot" wait_secs 30 dot green reopened

kill -TERM "$shell"
reap "$shell"
check "the shell ends when asked" test "$rc" -ne 124
finish
