#!/usr/bin/env bash
# The shell's end-to-end checks: the real build/bin/tolvane under the current
# display and session bus (scripts/test.sh provides both), against a small
# stand-in server named by TVN_DESKTOP_SERVER.
set -uo pipefail
source "$(dirname "$0")/lib.sh"

# The checks come in four parts of about the same length, so that each runs
# as a suite of its own well inside the test run's cap per suite on a busy
# 2-core machine: `run.sh 1` runs the window's own checks and the first
# feature scripts, `run.sh 2` to `run.sh 4` the next ones, and `run.sh` all
# of them.
part=${1:-all}
in_part() { [[ $part == all || $part == "$1" ]]; }

app_origin_request() { grep -q '"origin":"app://localhost"' "$work/requests.log" 2>/dev/null; }
foreign_request() { grep -v '"origin":"app://localhost"' "$work/requests.log" 2>/dev/null | grep -q .; }

if in_part 1; then
  start_fixture_server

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
  shot
  [[ -n ${TVN_E2E_SHOT_DIR:-} ]] && cp "$work/shot.png" "$TVN_E2E_SHOT_DIR/shell-e2e.png"
  inside=$(pixel 1195 795) outside_right=$(pixel 1205 400) outside_below=$(pixel 600 805)
  check "the main window covers 1200 by 800 (inside $inside, beside $outside_right, below $outside_below)" \
    test "$inside" != "#000000" -a "$outside_right" == "#000000" -a "$outside_below" == "#000000"

  kill -TERM "$shell"
fi

in_part 1 && check "the desktop sign-in, end to end (signin/run.sh)" "$here/signin/run.sh"
in_part 1 && check "a team file downloaded in the shell (download/run.sh)" "$here/download/run.sh"
in_part 1 && check "connecting an app through the consent page, end to end (consent/run.sh)" "$here/consent/run.sh"
in_part 2 && check "dragging a bot to another kesta and a collapsed kesta over a restart (sidebar/run.sh)" "$here/sidebar/run.sh"
in_part 2 && check "a stopped server: the running window goes offline and back, a window opened meanwhile says so (hang/run.sh)" "$here/hang/run.sh"
in_part 2 && check "the new-bot dialog from the keyboard: typed name, Escape for the picker only (dialogs/run.sh)" "$here/dialogs/run.sh"
in_part 2 && check "no engine menu on the app's page, the editing menu in a text field (context-menu/run.sh)" "$here/context-menu/run.sh"
in_part 2 && check "dragging a task card to another column of a mission's board (missions/run.sh)" "$here/missions/run.sh"
in_part 3 && check "sending, streaming, stopping, a model pick and a reply read aloud in the chat (chat/run.sh)" "$here/chat/run.sh"
in_part 4 && check "a call without a microphone and the computer panel's states (calls/run.sh)" "$here/calls/run.sh"
in_part 3 && check "a call that listens: spoken answers and messages, mute and release (speech/run.sh)" "$here/speech/run.sh"
in_part 4 && check "thin tinted scroll bars in the shell's web view (scrollbars/run.sh)" "$here/scrollbars/run.sh"
in_part 4 && check "the bot panel's voice preview plays to its end (voice/run.sh)" "$here/voice/run.sh"
in_part 4 && check "a reply notification carries its bot's name and text as typed (notifications/run.sh)" "$here/notifications/run.sh"
in_part 4 && check "Ctrl+Q and a close without a tray host quit; a launch too long to hand over fails (quit/run.sh)" "$here/quit/run.sh"
if ((failures)); then
  if in_part 1; then
    echo "--- shell stderr"; tail -20 "$work/shell.err"
    echo "--- requests"; head -20 "$work/requests.log"
  fi
  echo "$failures check(s) failed"
  exit 1
fi
echo "all shell end-to-end checks passed"
