#!/usr/bin/env bash
# The page's context menu in the real shell (WebKitGTK): a right click on a
# plain area of the app or on one of its buttons opens no menu (the engine's
# back, forward, stop and reload have no place in the app), while a text
# field still opens its editing menu. The real build/bin/tolvane (TVN_BIN)
# under the current display and session bus, against the real stand-in
# server; observed through screenshots around the pointer (copies in
# $TVN_E2E_SHOT_DIR when set).
set -uo pipefail
source "$(dirname "$0")/../lib.sh"
need_server_and_display

use_test_browser
finish() { finish_checks "context menu shell"; }

start_test_server

wait_secs 30 eval '! main_window >/dev/null' || echo "# another Tolvane window is still on the display"

TVN_DESKTOP_SERVER=$base "$bin" >>"$work/shell.out" 2>>"$work/shell.err" &
shell=$!
pids+=($shell)
sign_in_window
sleep 3
eval "$(xdotool getwindowgeometry --shell "$wid")"
left=$X top=$Y

# The picture of the 260x220 area right and below of window point (x, y).
area() { convert "$work/$1.png" -crop "260x220+$((left + $2 + 4))+$((top + $3 + 4))" +repage "$work/$1-area.png"; }
# How many pixels differ between two such areas.
changed() { compare -metric AE "$work/$1-area.png" "$work/$2-area.png" null: 2>&1 | cut -d' ' -f1; }
# right_click <name> <x> <y>: the area before and after a right click at
# window point (x, y); then Escape closes whatever opened.
right_click() {
  xdotool mousemove --sync $((left + $2)) $((top + $3))
  # The area must be still before the click (the page may still be drawing
  # what the snapshot brought): two pictures half a second apart that agree.
  local _
  shot "$1-before" && area "$1-before" "$2" "$3"
  for _ in $(seq 1 20); do
    sleep 0.5
    cp "$work/$1-before-area.png" "$work/$1-still-area.png"
    shot "$1-before" && area "$1-before" "$2" "$3"
    (($(changed "$1-still" "$1-before") < 50)) && break
  done
  xdotool click 3
  sleep 1.5
  shot "$1-after" && area "$1-after" "$2" "$3"
  keep "$1-after" "context-menu-$1.png"
  xdotool key --clearmodifiers Escape
  sleep 0.5
}
opened() { (($(changed "$1-before" "$1-after") > 400)); }

# The sidebar's search field (its first text field) keeps its editing menu:
# the check that a menu, when there is one, shows in these pictures.
right_click field 130 80
check "a right click in the search field opens its editing menu" opened field
right_click plain 700 200
check "a right click on a plain area of the app opens no menu" eval '! opened plain'
# The welcome screen's "Create a bot" button.
right_click button 760 506
check "a right click on a button opens no menu" eval '! opened button'
finish
