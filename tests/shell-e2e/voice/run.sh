#!/usr/bin/env bash
# The bot settings panel's voice preview in the real shell: the real
# build/bin/tolvane (TVN_BIN) under the current display and session bus,
# against the real stand-in server with its test controls on. The window
# signs in through the local sign-in page (signin/test-browser.sh confirms
# it), opens a seeded bot's chat through a tolvane:// link, and the panel's
# "Preview" is pressed with the pointer. The server's WAV plays through the
# web view's audio without a gesture of the page's own: the button reads
# "Stop" while it sounds (two seconds for the preview's eight words) and
# "Preview" again once it has played to its end. Observed through the
# server's request log and screenshots (copies in $TVN_E2E_SHOT_DIR when set).
set -uo pipefail
source "$(dirname "$0")/../lib.sh"
need_server_and_display

use_test_browser
finish() { finish_checks "voice end-to-end" browser; }

start_test_server

key() { xdotool key --clearmodifiers "$@"; sleep 0.4; }

seeded=$(curl -sf --max-time 10 -H 'Content-Type: application/json' -X POST \
  --data '{"bots":[{"name":"Ada","voice":{"provider":"chatterbox","voice":"high"}}]}' "$base/__test/seed")
thread=$(python3 -c 'import json,sys; print(json.load(sys.stdin)["threads"][0]["id"])' <<<"$seeded")
[[ -n $thread ]] || { echo "could not seed a bot"; exit 1; }

# The panel's region, as a picture to compare (only the button changes in it).
button() { shot "$1" && convert "$work/$1.png" -crop 400x480+790+150 +repage "$work/$1-button.png" 2>/dev/null; }
# The focus ring's anti-aliased edge may differ by a few shades after the
# label changed back: "the same" allows a few dozen pixels off (the Stop label
# alone differs in hundreds).
same() { (($(compare -fuzz 15% -metric AE "$work/$1-button.png" "$work/$2-button.png" null: 2>&1 | cut -d' ' -f1) < 60)); }
click() { xdotool mousemove --window "$wid" "$1" "$2" click 1; sleep 0.6; }

wait_secs 30 eval '! main_window >/dev/null' || echo "# another Tolvane window is still on the display"
TVN_DESKTOP_SERVER=$base "$bin" >"$work/shell.out" 2>"$work/shell.err" &
shell=$!
pids+=($shell)

# Signed in through the test browser, the session's default handler of web addresses.
sign_in_window
sleep 1

# A second launch hands the link to the window, which opens the bot's chat.
TVN_DESKTOP_SERVER=$base "$bin" "tolvane://chat/$thread" >"$work/second.out" 2>&1
check "the link opens the bot's chat" wait_for 100 requested "^GET /api/threads/$thread/messages"
sleep 1
# The chat header's last button is "Bot settings"; the panel's "Voice & alerts" header.
click 1171 28
check "the panel opens and reads the bot's notes" wait_for 100 requested '^GET /api/bots/[^/]+/memory$'
# By keyboard from the search field: "voice" leaves the one section, whose
# header, provider, voice and Preview follow it in the tab order.
click 990 143
xdotool type --delay 40 "voice"
key Tab
key Return
check "the voice section reads the providers" wait_for 100 requested '^GET /api/voice$'
check "and the bot's provider's voices" wait_for 100 requested '^GET /api/voice/chatterbox/voices$'
key Tab
key Tab
key Tab
sleep 0.5
# Preview has the focus now, as it keeps it while it reads Stop.
button before
keep before voice-panel.png
# Pressed, the button reads Stop until the WAV has played to its end. The
# panel is watched until it reads Preview again; the last picture that still
# read Stop tells how long it sounded at least (the preview is two seconds).
pressed=$(date +%s%N)
xdotool key --clearmodifiers Return
stop_seen=0 stop_ms=0 back=0
end_of_watch=$((SECONDS + 20))
while ((SECONDS < end_of_watch)); do
  taken=$(date +%s%N)
  button now || continue
  if same now before; then
    ((stop_seen)) && { back=1; break; }
  else
    ((stop_seen)) || keep now voice-playing.png
    stop_seen=1 stop_ms=$(((taken - pressed) / 1000000))
  fi
  sleep 0.1
done
keep now voice-after.png
check "while the preview sounds the button reads Stop (it differs from Preview)" test "$stop_seen" -eq 1
check "it still sounds after more than a second (Stop read at $stop_ms ms)" test "$stop_ms" -ge 1000
check "the preview plays to its end, and the button reads Preview again" test "$back" -eq 1
check "Preview asked the server to speak" requested "^POST /api/voice/speak$"
check "the shell still runs" kill -0 "$shell"
kill -TERM "$shell" 2>/dev/null
finish
