#!/usr/bin/env bash
# A mission's board in the real shell: a task card dragged with the pointer
# (xdotool) from "To do" to "In progress" sends one status change, and the
# card moves. The real shell (TVN_BIN, which must embed a client with the
# mission views) under the current display and session bus, against the real
# stand-in server with its test controls on. Signing in goes as in
# signin/run.sh. Observed through the server's request log and screenshots
# (copies in $TVN_E2E_SHOT_DIR when set).
#
# The pointer positions are those of the mission screen at 1200x800: the
# sidebar's 320 pixels, then the board's columns of 13rem from x 336 with
# gaps of 12, the first card of a column at about y 265.
set -uo pipefail
source "$(dirname "$0")/../lib.sh"
need_server_and_display

use_test_browser
finish() { finish_checks "mission shell"; }

start_test_server

# The request log with each body.
request_bodies=1
bot_patches() { requests | grep -E '^PATCH /api/bots/'; }

# A mission with one task in "To do", made through the API with a session of its own.
jar=$work/jar
curl -sf --max-time 10 -c "$jar" -X POST "$base/__test/sign-in" >/dev/null
api() { curl -sf --max-time 10 -b "$jar" -X "$1" -H 'content-type: application/json' ${3:+--data "$3"} "$base$2"; }
bot=$(api POST /api/bots '{"name":"Rex"}' | python3 -c 'import json,sys; print(json.load(sys.stdin)["bot"]["id"])')
mission=$(api POST /api/missions "{\"name\":\"Launch\",\"description\":\"\",\"goal\":\"Ship it\",\"folder\":\"/tmp\",\"bots\":[\"$bot\"],\"commanderModel\":{\"engineId\":\"echo\",\"model\":\"echo-1\"},\"timezone\":\"UTC\",\"autoContinue\":false,\"evalSchedule\":null,\"maxRunsPerDay\":12}" |
  python3 -c 'import json,sys; print(json.load(sys.stdin)["mission"]["id"])')
task=$(api POST "/api/missions/$mission/tasks" '{"title":"Write the notes","description":"","status":"todo","assigneeId":null}' |
  python3 -c 'import json,sys; print(json.load(sys.stdin)["task"]["id"])')
task_patches() { requests | grep -E '^PATCH /api/missions/[^/]+/tasks/'; }
screen_shot() { shot "$1"; keep "$1" "missions-shell-$1.png"; }

# Share of the pixels (0..1) of a column of the board (208x560 from x, y 204) that differ between two shots.
column_changed() {
  convert "$work/$1.png" -crop "208x560+$3+204" +repage "$work/$1-$3.png"
  convert "$work/$2.png" -crop "208x560+$3+204" +repage "$work/$2-$3.png"
  compare -metric AE -fuzz 2% "$work/$1-$3.png" "$work/$2-$3.png" null: 2>&1 | awk '{ printf "%.4f", $1 / (208 * 560) }'
}
below() { awk -v c="$1" -v m="$2" 'BEGIN { exit !(c < m) }'; }

wait_secs 30 eval '! main_window >/dev/null' || echo "# another Tolvane window is still on the display"

launch() {
  TVN_DESKTOP_SERVER=$base "$bin" >>"$work/shell.out" 2>>"$work/shell.err" &
  shell=$!
  pids+=($shell)
}
launch
sign_in_window
sleep 3
# Open the mission from the sidebar's missions list (its first row).
xdotool mousemove --window "$wid" 120 162 click 1
sleep 3
xdotool mousemove --window "$wid" 700 600
sleep 0.5
screen_shot before

curl -sf --max-time 10 -X DELETE "$base/__test/requests" >/dev/null
drag 660 265 880 450 700 600 # the card from "To do" into "In progress"
check "a card dropped on another column sends one status change" \
  wait_for 50 eval '[[ $(task_patches) == "PATCH /api/missions/$mission/tasks/$task {\"status\":\"in_progress\"}" ]]'
sleep 1
screen_shot dropped
check "the card left \"To do\" (its column changed)" eval '! below "$(column_changed before dropped 556)" 0.01'
check "the card is in \"In progress\" (its column changed)" eval '! below "$(column_changed before dropped 776)" 0.01'
kill -TERM "$shell" 2>/dev/null
finish
