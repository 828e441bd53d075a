#!/usr/bin/env bash
# The new-bot dialog in the real shell (WebKitGTK): opened from the command
# palette with the keyboard, a name typed at once (spaces and all) lands in
# its Name field, Escape in the model picker closes only the picker, and Enter
# creates the bot with that name. The real build/bin/tolvane (TVN_BIN)
# under the current display and session bus, against the real stand-in
# server with its test controls on; observed through the server's request log
# and a screenshot (a copy in $TVN_E2E_SHOT_DIR when set).
set -uo pipefail
source "$(dirname "$0")/../lib.sh"
need_server_and_display

use_test_browser
finish() { finish_checks "dialogs shell"; }

start_test_server
request_bodies=1
bot_creations() { requests | grep -E '^POST /api/bots '; }

wait_secs 30 eval '! main_window >/dev/null' || echo "# another Tolvane window is still on the display"

TVN_DESKTOP_SERVER=$base "$bin" >>"$work/shell.out" 2>>"$work/shell.err" &
shell=$!
pids+=($shell)
sign_in_window
sleep 3
xdotool windowfocus --sync "$wid" 2>/dev/null

# The palette, its "New bot" action, then the name at once.
xdotool key --clearmodifiers ctrl+k
sleep 0.8
xdotool type --delay 40 "New bot"
sleep 0.5
xdotool key --clearmodifiers Return
sleep 0.8
xdotool type --delay 40 "Ada Lovelace"
sleep 2
shot typed
keep typed dialogs-shell-new-bot.png

# Tab to the model picker (after Role), open it, Escape: only the picker closes.
xdotool key --clearmodifiers Tab Tab
sleep 0.3
xdotool key --clearmodifiers Return
sleep 0.8
shot picker
xdotool key --clearmodifiers Escape
sleep 2
shot after-escape
keep after-escape dialogs-shell-after-escape.png
check "nothing is created before the dialog's own Enter" eval '[[ -z $(bot_creations) ]]'

# Back in the Name field (Shift+Tab twice from the picker's trigger), Enter
# submits the form: it creates the bot only if Escape left the dialog open.
xdotool key --clearmodifiers shift+Tab shift+Tab
sleep 0.3
xdotool key --clearmodifiers Return
check "the bot is created once, with the name typed at once" \
  wait_for 100 eval '[[ $(bot_creations | wc -l) == 1 && $(bot_creations) == *"\"name\":\"Ada Lovelace\""* ]]'

kill -TERM "$shell"
reap "$shell"
finish
