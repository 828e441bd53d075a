#!/usr/bin/env bash
# A call and the computer panel in the real shell, on a machine without a
# microphone: the call opens, its greeting is spoken through the server's
# voice, and the shell's recogniser logs why it cannot listen (a call that
# listens: speech/run.sh); the computer panel goes through its
# states with the stand-in server's test computer. The real build/bin/tolvane
# (TVN_BIN) under the current display and session bus, against the real
# stand-in server with its test controls on; signing in goes as in
# signin/run.sh. Observed through the server's request log and screenshots
# (copies in $TVN_E2E_SHOT_DIR when set).
#
# The pointer positions are those of the chat's layout at 1200x800: the
# header's buttons at the right end, the computer panel 416 px wide.
set -uo pipefail
source "$(dirname "$0")/../lib.sh"
need_server_and_display

use_test_browser
finish() { finish_checks "call shell"; }

start_test_server

# The request log with each body.
request_bodies=1
control() { curl -sf --max-time 10 -X POST -H 'content-type: application/json' --data "$2" "$base/__test$1"; }

seeded=$(control /seed '{"bots":[{"name":"Rex","computer":"vm"}]}')
bot=$(python3 -c 'import json,sys; print(json.loads(sys.argv[1])["bots"][0]["id"])' "$seeded")
thread=$(python3 -c 'import json,sys; print(json.loads(sys.argv[1])["threads"][0]["id"])' "$seeded")
control /computers/state "{\"botId\":\"$bot\",\"status\":\"stopped\",\"viewer\":\"http://127.0.0.1:7001/desk/\",\"startMs\":1000}" >/dev/null

click() { xdotool mousemove --window "$wid" "$1" "$2" click 1; sleep 0.3; xdotool mousemove --window "$wid" 600 700; }
# region <name> <geometry>: the part of a screenshot, for comparing.
region() { convert "$work/$1.png" -crop "$2" +repage "$work/$1-part.png"; }
# Share of the pixels (0..1) that differ between two regions of the same size.
changed() {
  compare -metric AE -fuzz 4% "$work/$1-part.png" "$work/$2-part.png" null: 2>&1 | awk -v n="$3" '{ printf "%.4f", $1 / n }'
}
above() { awk -v c="$1" -v m="$2" 'BEGIN { exit !(c > m) }'; }
# differs <name> <reference> <WxH+X+Y> <share>: takes picture <name>; its
# region differs from the reference's in more than <share> of its pixels.
# Used with wait_for, as a busy machine may draw the change late.
differs() {
  local size=${3%%+*}
  shot "$1"
  region "$1" "$3"
  above "$(changed "$2" "$1" $((${size%x*} * ${size#*x})))" "$4"
}

TVN_DESKTOP_SERVER=$base "$bin" >>"$work/shell.out" 2>>"$work/shell.err" &
shell=$!
pids+=($shell)
sign_in_window
sleep 2

# The bot's chat, through a link handed to a second launch.
TVN_DESKTOP_SERVER=$base "$bin" "tolvane://chat/$thread" >"$work/second.out" 2>&1
check "the chat loads its messages" wait_for 100 requested "^GET /api/threads/$thread/messages"
sleep 2
shot chat

# The call: the phone button, left of the computer toggle and the settings toggle.
curl -sf --max-time 10 -X DELETE "$base/__test/requests" >/dev/null
click 1092 27
check "the greeting is spoken through the server's voice" \
  wait_for 100 requested "^POST /api/voice/speak \\{\"text\":\"Hi, it's Rex. What can I do for you\\?\",\"botId\":\"$bot\"\\}"
# The middle of the chat column, where the call shows the bot, its phase and the notice.
middle=600x300+460+280
region chat $middle
check "the call covers the chat (its picture changed)" wait_for 100 differs call chat $middle 0.02
keep call call-shell.png
log=$XDG_STATE_HOME/com.tolvane.app/Tolvane.log
captures() { grep -c "audio capture failed" "$log" 2>/dev/null; }
wait_for 100 eval '(( $(captures) >= 1 ))'
check "without a microphone the recogniser logs why, once (the call shows its microphone error)" \
  eval '(( $(captures) == 1 ))'

# "End call", right of "Mute" under the two lines of the microphone error.
click 810 535
check "End call closes the overlay (the chat is back)" wait_for 100 eval "! differs ended chat $middle 0.005"

# The computer panel: its toggle, then Start, the screen, control, Stop.
click 1132 27
check "the panel asks for the computer's state and screen" wait_for 100 requested "^GET /api/bots/$bot/computer/frame"
sleep 1
shot off
keep off computer-shell-off.png
curl -sf --max-time 10 -X DELETE "$base/__test/requests" >/dev/null
click 839 387
check "Start asks the computer to start" wait_for 50 requested "^POST /api/bots/$bot/computer/start "
region off 392x245+796+72
# Past the starting state, which has a look of its own.
sleep 5
check "the stand-in's screen shows in the panel (its picture changed)" wait_for 200 differs ready off 392x245+796+72 0.2
keep ready computer-shell-ready.png
# "Take control": the third button once the computer is ready, on a row of its own under Stop and Open desktop.
click 866 433
check "Take control asks for the computer" wait_for 50 requested "^POST /api/bots/$bot/computer/control \\{\"held\":true\\}"
sleep 1
shot held
keep held computer-shell-held.png
click 839 387
check "Stop asks the computer to stop" wait_for 50 requested "^POST /api/bots/$bot/computer/stop "
sleep 1
shot stopped
keep stopped computer-shell-stopped.png
kill -TERM "$shell" 2>/dev/null
finish
