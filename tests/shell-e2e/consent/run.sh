#!/usr/bin/env bash
# Connecting an outside app in the real shell: the real build/bin/tolvane
# (TVN_BIN) under the current display and session bus, against the real
# stand-in server with its test controls on. The window signs in through the
# local sign-in page, opens the connected-apps dialog from the command palette
# (all by keyboard, through xdotool), and connects the catalogue's first app.
# The shell's URL opener must hand the server's consent page to the system
# browser, here signin/test-browser.sh, which presses its Confirm button.
# Observed through the server's request log and data, the address the browser
# was given, and screenshots (copies in $TVN_E2E_SHOT_DIR when set).
set -uo pipefail
source "$(dirname "$0")/../lib.sh"
need_server_and_display

use_test_browser
finish() { finish_checks "consent end-to-end" browser; }

start_test_server

# The server's own view, through a session of this script's.
api() { curl -sf --max-time 10 -b "$work/jar" -c "$work/jar" -H 'Content-Type: application/json' "$@"; }
curl -sf --max-time 10 -c "$work/jar" -X POST "$base/__test/sign-in" >/dev/null || { echo "no test session"; exit 1; }
api -X PUT --data '{"value":"test-key"}' "$base/api/secrets/COMPOSIO_API_KEY" >/dev/null ||
  { echo "could not set the connected-apps key"; exit 1; }
github_accounts() {
  api "$base/api/connectors" | python3 -c '
import json, sys
s = json.load(sys.stdin)
print(sum(len(x["accounts"]) for x in s["services"] if x["slug"] == "github"))'
}

key() { xdotool key --clearmodifiers "$@"; sleep 0.4; }

wait_secs 30 eval '! main_window >/dev/null' || echo "# another Tolvane window is still on the display"
TVN_DESKTOP_SERVER=$base "$bin" >"$work/shell.out" 2>"$work/shell.err" &
shell=$!
pids+=($shell)

# Signed in through the test browser, the session's default handler of web
# addresses; told to confirm then, it confirms every local page it is given.
sign_in_window
xdotool windowfocus --sync "$wid" 2>/dev/null
sleep 2

# The command palette's "Connected apps" opens the dialog, which reads the connected apps.
key ctrl+k
xdotool type --delay 40 "connected apps"
sleep 0.5
key Return
check "the connected-apps dialog reads the connected apps" wait_for 100 requested '^GET /api/connectors$'
# The picture can trail the page a little on a busy machine.
sleep 1.5
check "the dialog is painted" wait_secs 10 painted dialog
keep dialog consent-dialog.png

# Its first control is the Connected switch; the next one, Browse, shows the
# catalogue, whose search field takes the focus; the first app's Connect follows.
key Tab
key Return
check "the Browse tab reads the catalogue" wait_for 100 requested '^GET /api/connectors/catalog$'
sleep 0.5
key Tab
key Return
check "Connect asks the server for GitHub's sign-in address" wait_for 100 requested '^POST /api/connectors/github/authorize$'

# The shell's opener gives the consent page to the system browser, which confirms it.
consent_given() { grep -q '/api/plugins/oauth/start/connector?state=' "$work/browser/opened" 2>/dev/null; }
check "the system browser is given the consent page" wait_for 150 consent_given
opened=$(grep '/api/plugins/oauth/start/connector' "$work/browser/opened" 2>/dev/null | head -1)
consent_page() { [[ $opened =~ ^$base/api/plugins/oauth/start/connector\?state=[A-Za-z0-9_-]+$ ]]; }
check "the address is the server's consent page on the loopback ($opened)" consent_page
check "the browser presses Confirm on it" wait_for 150 requested '^POST /api/plugins/oauth/start/connector/confirm\?state='
check "the server holds the new GitHub account" wait_for 50 test "$(github_accounts)" -eq 1

# Reopened, the dialog reads the list afresh and shows the connected app.
reads=$(count '^GET /api/connectors$')
key Escape
key ctrl+k
xdotool type --delay 40 "connected apps"
sleep 0.5
key Return
check "the reopened dialog reads the connected apps again" wait_for 100 requested '^GET /api/connectors$' $((reads + 1))
sleep 1
shot connected
keep connected consent-connected.png
check "the shell still runs" kill -0 "$shell"
kill -TERM "$shell" 2>/dev/null
finish
