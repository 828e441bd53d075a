#!/usr/bin/env bash
# The sidebar in the real shell: a bot dragged with the pointer (xdotool) onto
# another kesta, and a collapsed kesta still collapsed after the shell is
# started again. The real build/bin/tolvane (TVN_BIN) under the current
# display and session bus, against the real stand-in server with its test
# controls on. Signing in goes as in signin/run.sh (its test browser confirms
# the local sign-in page). Observed through the server's request log and
# screenshots of the sidebar (copies in $TVN_E2E_SHOT_DIR when set).
#
# The pointer positions are those of the sidebar's layout at 1200x800 with
# the seeded records below: no missions and no channels, the kesta "Research"
# holding Rex, then Lone among the bots of no kesta.
set -uo pipefail
source "$(dirname "$0")/../lib.sh"
need_server_and_display

use_test_browser
finish() { finish_checks "sidebar shell"; }

start_test_server

# The request log with each body.
request_bodies=1
bot_patches() { requests | grep -E '^PATCH /api/bots/'; }

seeded=$(curl -sf --max-time 10 -X POST -H 'content-type: application/json' \
  --data '{"bots":[{"name":"Rex","section":"Research"},{"name":"Lone","section":null}]}' "$base/__test/seed")
lone=$(python3 -c 'import json,sys; print(next(b["id"] for b in json.loads(sys.argv[1])["bots"] if b["name"] == "Lone"))' "$seeded")

# The sidebar column (320x800 at the window's corner) of a screenshot.
sidebar_shot() { shot "$1" && convert "$work/$1.png" -crop 320x800+0+0 +repage "$work/$1-sidebar.png"; }
# Share of the sidebar's pixels (0..1) that differ between two sidebar shots.
sidebar_changed() {
  compare -metric AE -fuzz 2% "$work/$1-sidebar.png" "$work/$2-sidebar.png" null: 2>&1 | awk '{ printf "%.4f", $1 / (320 * 800) }'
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
xdotool mousemove --window "$wid" 700 400
sleep 0.5
sidebar_shot before
keep before sidebar-shell-before.png

curl -sf --max-time 10 -X DELETE "$base/__test/requests" >/dev/null
drag 160 545 140 434 700 400 # Lone onto the "Research" header
check "a bot dropped on another kesta sends one patch with that kesta" \
  wait_for 50 eval '[[ $(bot_patches) == "PATCH /api/bots/$lone {\"section\":\"Research\"}" ]]'
sleep 1
sidebar_shot dropped
keep dropped sidebar-shell-dropped.png
check "the sidebar shows the move (its picture changed)" eval '! below "$(sidebar_changed before dropped)" 0.005'

# The first row under "Research" (now Lone or Rex) onto its own header.
curl -sf --max-time 10 -X DELETE "$base/__test/requests" >/dev/null
drag 170 469 140 434 700 400
sleep 1
check "a drop on the bot's own kesta sends nothing" eval '[[ -z $(bot_patches) ]]'

# Collapse "Research", then start the shell again.
xdotool mousemove --window "$wid" 140 434 click 1
sleep 0.2
xdotool mousemove --window "$wid" 700 400
sleep 1
sidebar_shot collapsed
keep collapsed sidebar-shell-collapsed.png
check "collapsing changes the sidebar" eval '! below "$(sidebar_changed dropped collapsed)" 0.005'

kill -TERM "$shell"
reap "$shell"
boots=$(count '^GET /api/bootstrap ')
launch
check "the shell starts again and loads the app, still signed in" wait_for 300 requested '^GET /api/bootstrap ' $((boots + 1))
wait_for 150 main_window "$shell" >/dev/null && wid=$(main_window "$shell")
sleep 3
xdotool mousemove --window "$wid" 700 400
sleep 0.5
sidebar_shot restarted
keep restarted sidebar-shell-restarted.png
diff_collapsed=$(sidebar_changed collapsed restarted)
diff_open=$(sidebar_changed dropped restarted)
check "the kesta is still collapsed after the restart (differs from collapsed $diff_collapsed, from open $diff_open)" \
  eval 'below "$diff_collapsed" 0.002 && ! below "$diff_open" 0.005'
kill -TERM "$shell" 2>/dev/null
finish
