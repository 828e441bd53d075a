#!/usr/bin/env bash
# The chat in the real shell: sign in, open a bot's conversation from a
# tolvane:// link, send "hello" and see the pending bubble, the streamed reply
# and the stored message; pick a model; stop a running turn with Escape; and
# have a reply read aloud to its end through the web view's audio element
# (ALSA's null device stands in for a sound card). The real build/bin/tolvane
# (TVN_BIN) against the real stand-in server with its test controls on,
# observed through the server's request log, its stored messages and
# screenshots (copies in $TVN_E2E_SHOT_DIR when set).
#
# Pointer positions are those of the chat header at 1200x800.
set -uo pipefail
source "$(dirname "$0")/../lib.sh"
need_server_and_display

use_test_browser
# Sound goes to ALSA's null device, which takes it faster than it would sound: heard by nobody.
printf 'pcm.!default { type null }\nctl.!default { type hw card 0 }\n' >"$HOME/.asoundrc"
finish() { finish_checks "chat shell"; }

start_test_server

# The request log with each body.
request_bodies=1
post() { curl -sf --max-time 10 -X POST -H 'content-type: application/json' --data "$2" "$base$1"; }
json() { python3 -c "import json,sys; d=json.loads(sys.argv[1]); print($2)" "$3"; }

seeded=$(post /__test/seed '{"bots":[{"name":"Ada","title":"Researcher"}]}')
bot=$(json "$seeded" 'd["bots"][0]["id"]' "$seeded")
thread=$(json "$seeded" 'd["threads"][0]["id"]' "$seeded")
# The test's own session, to read what the server stored.
jar=$work/jar
curl -sf --max-time 10 -c "$jar" -X POST "$base/__test/sign-in" >/dev/null
texts() {
  curl -sf --max-time 10 -b "$jar" "$base/api/threads/$thread/messages" |
    python3 -c 'import json,sys; print("|".join(m["role"] + ":" + m["text"] for m in json.load(sys.stdin)["messages"]))'
}

# accent_pixels <shot> <geometry>: pixels of the accent colour (#b9e21a, give or take) in a region.
accent_pixels() {
  convert "$work/$1.png" -crop "$2" +repage -fuzz 12% -fill black +opaque '#b9e21a' -fill white -opaque '#b9e21a' \
    -format '%[fx:mean*w*h]' info: 2>/dev/null | cut -d. -f1
}

# GStreamer reports the WAV it parses, which shows the sound reached the audio element.
GST_DEBUG=wavparse:4 GST_DEBUG_NO_COLOR=1 TVN_DESKTOP_SERVER=$base "$bin" >>"$work/shell.out" 2>>"$work/shell.err" &
shell=$!
pids+=($shell)
sign_in_window

# A second launch hands the link to the running shell, which opens the chat.
TVN_DESKTOP_SERVER=$base "$bin" "tolvane://chat/$thread" >>"$work/second.out" 2>&1
check "the chat loads its newest page" wait_for 150 requested "^GET /api/threads/$thread/messages "
sleep 1
xdotool windowfocus --sync "$wid" 2>/dev/null
xdotool type --delay 40 "hello"
xdotool key --clearmodifiers Return
sleep 0.15
shot sending
keep sending chat-shell-sending.png
check "the composer sends hello" wait_for 50 requested "^POST /api/threads/$thread/messages \{\"text\":\"hello\""
check "the reply is stored" wait_for 100 eval '[[ $(texts) == "user:hello|bot:Echo: hello" ]]'
sleep 1
shot replied
keep replied chat-shell-replied.png

# Pick a model: the header's picker (right-aligned), then the first model of the engine in view.
xdotool mousemove --window "$wid" 1040 28 click 1
sleep 1.5
shot picker
keep picker chat-shell-picker.png
xdotool mousemove --window "$wid" 800 67 click 1
check "a picked model is saved on the bot" \
  wait_for 50 requested "^PATCH /api/bots/$bot \{\"model\":\{\"engineId\":\"echo\",\"model\":\"echo-1\"\}\}"

# A long turn, stopped with Escape in the composer.
post /__test/turn "{\"threadId\":\"$thread\",\"botId\":\"$bot\",\"text\":\"$(printf 'word %.0s' {1..300})\",\"pieceSize\":5,\"intervalMs\":40}" >/dev/null
# Escape in the composer stops it once the window shows the turn running,
# which a busy machine may show late: pressed again until the client asks.
stop_with_escape() {
  local _
  for _ in $(seq 1 20); do
    xdotool mousemove --window "$wid" 700 760 click 1
    xdotool key --clearmodifiers Escape
    wait_for 5 requested "^POST /api/threads/$thread/interrupt " && return 0
  done
  return 1
}
sleep 1.2
check "Escape stops the running turn" stop_with_escape
check "what streamed before the stop is stored" wait_for 50 eval '[[ $(texts) == *"|bot:word word"* ]]'

# Read aloud: the bot reads new replies; this 19-word reply is a 4.75-second sound.
curl -sf --max-time 10 -b "$jar" -X PATCH -H 'content-type: application/json' --data '{"speakReplies":true}' \
  "$base/api/bots/$bot" >/dev/null
sleep 0.5
xdotool mousemove --window "$wid" 700 760 click 1
xdotool type --delay 20 "one two three four five six seven eight nine ten eleven twelve thirteen fourteen fifteen sixteen seventeen eighteen"
xdotool key --clearmodifiers Return
check "the reply is fetched as speech" wait_for 100 requested '^POST /api/voice/speak '
xdotool mousemove --window "$wid" 700 400
# The web view's media pipeline took the server's WAV in whole (4.75 s of sound).
check "the web view's audio element decodes the spoken reply" \
  wait_for 50 grep -q 'Got duration (bps) 0:00:04.75' "$work/shell.err"
sleep 6
shot read
keep read chat-shell-read.png
ended=$(accent_pixels read 880x620+320+60)
check "the reading ended by itself at the sound's end ($ended accent pixels)" test "${ended:-999}" -lt 5

kill -TERM "$shell" 2>/dev/null
finish
