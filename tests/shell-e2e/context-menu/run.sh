#!/usr/bin/env bash
# The page's context menu in the real shell (WebKitGTK): a right click on a
# plain area of the app or on one of its buttons opens no menu (the engine's
# back, forward, stop and reload have no place in the app), while a text
# field still opens its editing menu. The real build/bin/tolvane (TVN_BIN)
# under the current display and session bus, against the real stand-in
# server; a menu is seen as a pop-up window on the display (pictures of the
# window in $TVN_E2E_SHOT_DIR when set).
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

# The menus on the display: a menu is a viewable override-redirect window of
# its own, whatever the page under it draws meanwhile; a tooltip is one too,
# but only a line high.
popups() {
  local id stats n=0
  for id in $(xwininfo -root -children | awk '/^ +0x/ {print $1}'); do
    stats=$(xwininfo -id "$id" -stats 2>/dev/null) || continue
    grep -q 'Override Redirect State: yes' <<<"$stats" || continue
    grep -q 'Map State: IsViewable' <<<"$stats" || continue
    (($(awk '/Height:/ {print $2}' <<<"$stats") >= 60)) && n=$((n + 1))
  done
  echo "$n"
}
# right_click <name> <x> <y>: the pop-ups before and after a right click at
# window point (x, y), and a picture of the window after it; then Escape
# closes whatever opened.
right_click() {
  xdotool mousemove --sync $((left + $2)) $((top + $3))
  before=$(popups)
  xdotool click 3
  sleep 1.5
  after=$(popups)
  shot "$1-after"
  keep "$1-after" "context-menu-$1.png"
  xdotool key --clearmodifiers Escape
  wait_secs 10 eval '(($(popups) <= before))'
}
opened() { ((after > before)); }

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
