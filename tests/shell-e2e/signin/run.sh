#!/usr/bin/env bash
# The desktop sign-in end to end: the real build/bin/tolvane under the current
# display and session bus (scripts/test.sh's headless() provides both), against
# the real stand-in server (build/bin/tolvane-server, its test controls on, a
# database of its own) named by TVN_DESKTOP_SERVER. The system browser is
# test-browser.sh, registered through XDG as the default http/https handler, so
# the shell's URL opener (GIO) hands it the sign-in address; it confirms the
# local sign-in page as a person would. "Continue with Google" is pressed with
# the keyboard through xdotool. Observed through the server's request log
# (/__test/requests), the client's console lines and screenshots (copies in
# $TVN_E2E_SHOT_DIR when set).
set -uo pipefail
source "$(dirname "$0")/../lib.sh"
need_server_and_display
use_test_browser

finish() { finish_checks "sign-in end-to-end" browser; }

start_test_server

# Whether the log holds lines matching each pattern, in the order given.
in_order() {
  requests | python3 -c '
import re, sys
lines, at = sys.stdin.read().splitlines(), -1
for p in sys.argv[1:]:
    at = next((i for i in range(at + 1, len(lines)) if re.search(p, lines[i])), None)
    if at is None: sys.exit(1)' "$@"
}
# The client's console lines reach the shell's output.
console() { cat "$work/shell.out" "$work/shell.err" | grep -F -q "$1"; }

# Share of pixels (0..1) that differ between two screenshots' window areas.
changed() {
  compare -metric AE -fuzz 2% "$work/$1.png[1200x800+0+0]" "$work/$2.png[1200x800+0+0]" null: 2>&1 |
    awk '{ printf "%.3f", $1 / (1200 * 800) }'
}

# Another shell's window (an earlier test's, closing) would cover this one.
wait_secs 30 eval '! main_window >/dev/null' || echo "# another Tolvane window is still on the display"

TVN_DESKTOP_SERVER=$base "$bin" >"$work/shell.out" 2>"$work/shell.err" &
shell=$!
pids+=($shell)

# Signed out: the start sequence ends on the sign-in screen.
check "the client asks the server whether it is signed in" wait_for 300 requested '^GET /api/auth/status$'
check "the sign-in screen is painted" wait_secs 30 painted signin
keep signin signin-screen.png
check "a signed-out window opens no event stream and loads no snapshot" eval '! requested "^GET /api/(events|bootstrap)"'
wid=
wait_for 100 main_window "$shell" >/dev/null && wid=$(main_window "$shell")
check "the main window is on the display" test -n "$wid"
[[ -n $wid ]] || finish

# "Continue with Google", pressed with the keyboard.
press_sign_in
check "pressing the button starts a sign-in (POST /api/auth/start)" wait_for 150 requested '^POST /api/auth/start$'

# The shell's opener hands the server's sign-in page to the system browser.
check "the system browser is given an address" wait_for 150 test -s "$work/browser/opened"
opened=$(head -1 "$work/browser/opened" 2>/dev/null)
signin_page() { [[ $opened == "$base/api/plugins/oauth/start/tolvane-signin?state="* && $opened != *'&'* ]]; }
check "the address is the server's sign-in page ($opened)" signin_page
check "the client reports the address opened and polls" wait_for 100 console '[tvn sign-in] opened; polling /api/auth/session'
check "the browser loads the sign-in page (200)" wait_for 100 grep -qs '^200$' "$work/browser/page.status"
check "the page offers a Confirm form" eval 'python3 "$here/form_action.py" Confirm "$opened" <"$work/browser/page.html" >/dev/null'

# Before the person confirms, the window waits and keeps polling through the
# server's "pending" answers.
check "the window keeps polling while the sign-in is pending" wait_for 150 requested '^POST /api/auth/session$' 2
check "nothing of the app starts while the sign-in is pending" eval '! requested "^GET /api/(events|bootstrap)"'
# Share of the window that changed between two screenshots is above a bound.
differ() { awk -v c="$(changed "$1" "$2")" -v m="$3" 'BEGIN { exit !(c > m) }'; }
waiting_shown() { shot waiting && differ signin waiting 0.002; }
check "the window shows the waiting state (its picture changed)" wait_secs 30 waiting_shown
keep waiting signin-waiting.png

# The person confirms in the browser.
touch "$work/browser/go"
check "the confirm form is answered 200" wait_for 150 grep -qs '^200$' "$work/browser/confirm.status"
check "the browser's page says signed in" wait_for 10 grep -qs '<title>Signed in</title>' "$work/browser/confirm.html"

# The next poll claims the session, and the app frame starts its live channel.
check "the window's poll completes and the app starts: confirm, then session, then events and bootstrap" \
  wait_for 200 in_order '^POST /api/plugins/oauth/start/tolvane-signin/confirm\?state=' '^POST /api/auth/session$' \
  '^GET /api/events' '^GET /api/bootstrap'
sessions=$(count '^POST /api/auth/session$')

# Welcome: painted, and different from both sign-in pictures.
welcome_shown() { painted welcome && differ signin welcome 0.005 && differ waiting welcome 0.005; }
check "the window shows the app frame instead of the sign-in screen" wait_secs 30 welcome_shown
sleep 1
shot welcome
keep welcome signin-welcome.png

# The poll ended with the sign-in (no session claims over three more periods),
# and no answer sent the page back to the start sequence.
sleep 5
check "the poll stopped at the successful answer" test "$(count '^POST /api/auth/session$')" -eq "$sessions"
check "the page is not reloaded back to the sign-in check" test "$(count '^GET /api/auth/status$')" -eq 1
check "the browser was given exactly one address" test "$(wc -l <"$work/browser/opened")" -eq 1
check "the shell still runs" kill -0 "$shell"
kill -TERM "$shell" 2>/dev/null
reap "$shell"

# A link that starts the application: the shell started again (signed in:
# the session cookie stays in its data folder) with tolvane://routines
# among its arguments opens on the routines view, not on the start page.
# The link never reaches a listener as an event; the client asks the shell
# for the links it was started with once it listens.
wait_secs 30 eval '! main_window >/dev/null'
snapshots=$(count '^GET /api/bootstrap')
TVN_DESKTOP_SERVER=$base "$bin" "tolvane://routines" >"$work/shell.out" 2>"$work/shell.err" &
shell=$!
pids+=($shell)
check "the shell started with a link starts the app, signed in" wait_for 300 requested '^GET /api/bootstrap' $((snapshots + 1))
sleep 2
shot linked
keep linked cold-start-link.png
check "the window shows the linked view instead of the start page" differ welcome linked 0.005
check "the shell started with a link still runs" kill -0 "$shell"
kill -TERM "$shell" 2>/dev/null
finish
